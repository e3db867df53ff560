/*
 * Stands in for the print-job driver's clock and runs a callback once, inside a chosen wait.
 */
#include "HoldingClock.h"

#include "printing/CPrintConfig.h"
#include "slicer/PrintModel.h"

namespace printing_test {

HoldingClock::HoldingClock(ILinkClock& inner, std::chrono::milliseconds wait, std::function<void()> hold)
    : m_inner(inner), m_wait(wait), m_hold(std::move(hold))
{
    SetPrintModelClock(this);
}

HoldingClock::~HoldingClock()
{
    SetPrintModelClock(&m_inner);
}

std::chrono::steady_clock::time_point HoldingClock::Now()
{
    return m_inner.Now();
}

void HoldingClock::Sleep(std::chrono::milliseconds duration)
{
    // The exchange comes last, so waits of another length or outside sending do not use up the
    // single hold.
    if (duration == m_wait && CPrintConfig::Instance()->m_bSendIsRuning && !m_bHeld.exchange(true))
        m_hold();
    m_inner.Sleep(duration);
}

} // namespace printing_test
