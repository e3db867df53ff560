/*
 * Supplies one clock for the whole process, created on first use, whose steady time keeps measured
 * waits independent of system time changes.
 */
#include "printerlink/ILinkClock.h"

#include <thread>

namespace {

class CSystemLinkClock final : public ILinkClock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

ILinkClock& ILinkClock::System()
{
    static CSystemLinkClock clock;
    return clock;
}
