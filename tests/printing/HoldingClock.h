#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace printing_test {

// A printing clock that holds a job's sending thread at one point: the first wait of the given
// length made while the job sends (CPrintConfig::m_bSendIsRuning) runs hold on the waiting thread
// before it waits on the inner clock. The lengths meant are the sending thread's own
// (CPrinterJobSink::kEmptyPassWait for a printer without room, kAllSentWait once every record is
// sent); a test that holds on them has no other thread wait that long while the job sends.
class HoldingClock final : public ILinkClock {
public:
    static constexpr std::chrono::milliseconds kAllSentWait{100};

    HoldingClock(ILinkClock& inner, std::chrono::milliseconds wait, std::function<void()> hold);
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
