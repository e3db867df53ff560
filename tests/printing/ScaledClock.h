#pragma once

#include "printerlink/ILinkClock.h"

#include <chrono>
#include <functional>

namespace printing_test {

// A printing clock that runs a hundred times fast: a sleep lasts a hundredth of its duration and
// Now() advances a hundred times as fast as the real clock, from the moment the clock was made.
// Waits of seconds take tens of milliseconds while other threads really run beside them, so the
// order of events between threads stays as in the program.
class ScaledClock final : public ILinkClock {
public:
    static constexpr int kFactor = 100;

    ScaledClock() = default;
    ScaledClock(const ScaledClock&) = delete;
    ScaledClock& operator=(const ScaledClock&) = delete;

    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds duration) override;

    // Run at the start of every sleep: a test whose peer must have answered before the waiting
    // side looks again (a simulated printer on loopback, say) waits for it here, so a loaded
    // machine cannot make the fast clock outrun the peer. Set before any thread sleeps.
    void SetPacer(std::function<void()> pacer) { m_pacer = std::move(pacer); }

private:
    std::function<void()> m_pacer;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace printing_test
