#include "printing/PrinterCtrl.h"

#include "printerlink/PrinterApi.h"

PrinterCtrl::PrinterCtrl(ILinkClock& clock) : m_clock(clock) {}

PrinterCtrl& PrinterCtrl::Instance()
{
    // Never destroyed: worker threads may still pass through the gate while the program ends.
    static PrinterCtrl* pGate = new PrinterCtrl();
    return *pGate;
}

bool PrinterCtrl::Take(std::chrono::milliseconds retry)
{
    for (int i = 0; i < kAttempts; ++i) {
        if ((m_nBusy.fetch_or(1u, std::memory_order_acquire) & 1u) == 0)
            return true;
        m_clock.Sleep(retry);
    }
    return false;
}

void PrinterCtrl::Unlock()
{
    m_nBusy.store(0, std::memory_order_release);
}

bool PrinterCtrl::TryLock()
{
    return Take(kLockRetry);
}

int PrinterCtrl::GetSystemVar(int nIndex, int& nValue)
{
    return Call(0, [&] { return ::GetSystemVar(nIndex, nValue); });
}

int PrinterCtrl::SetSystemVar(int nIndex, int nValue)
{
    return Call(0, [&] { return ::SetSystemVar(nIndex, nValue); });
}

int PrinterCtrl::IsSystemIdle(int* pIdle)
{
    return Call(0, [&] { return ::IsSystemIdle(pIdle); });
}

bool PrinterCtrl::IsIdle()
{
    if (!TryLock())
        return false;
    int nIdle = 0;
    const int nResult = ::IsSystemIdle(&nIdle);
    Unlock();
    return nResult != 0 && nIdle != 0;
}

bool PrinterCtrl::WaitUntilIdle(int nTimeoutSeconds)
{
    const auto start = m_clock.Now();
    for (;;) {
        int nIdle = 0;
        if (IsSystemIdle(&nIdle) == 0)
            return false;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_clock.Now() - start);
        if (elapsed.count() > nTimeoutSeconds)
            return false;
        m_clock.Sleep(kIdlePoll);
        if (nIdle != 0)
            return true;
    }
}
