#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace printing_test {

// The clock of the print-job driver (and of nothing else) while it lives, in place of inner: it
// holds a job's sending thread at one point. The first wait of the given length made while the job
// sends (CPrintConfig::m_bSendIsRuning) runs hold on that thread before it waits on the inner
// clock: CPrinterJobSink::kEmptyPassWait, say, for a printer without room, or kAllSentWait once
// every record of a one-block or streamed job is sent. Made after the rig's last UseClock (which
// gives the driver the rig's clock again); on its end the driver has inner.
class HoldingClock final : public ILinkClock {
public:
    static constexpr std::chrono::milliseconds kAllSentWait{100};

    HoldingClock(ILinkClock& inner, std::chrono::milliseconds wait, std::function<void()> hold);
    ~HoldingClock() override;
    HoldingClock(const HoldingClock&) = delete;
    HoldingClock& operator=(const HoldingClock&) = delete;

    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds duration) override;

private:
    ILinkClock& m_inner;
    const std::chrono::milliseconds m_wait;
    const std::function<void()> m_hold;
    std::atomic<bool> m_bHeld{false};
};

} // namespace printing_test
