/*
 * Holds the process-wide clock, exit signal and scene that printing uses, and supplies the system
 * clock or the program's exit semaphore where none is installed. The three are stored one by one,
 * so a thread reading during Install could see a mix of old and new.
 */
#include "printing/PrintingEnvironment.h"

#include "base/AppSemaphores.h"
#include "slicer/PrintModel.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<ILinkClock*> g_clock{nullptr};
std::atomic<CSemaphore*> g_exitSignal{nullptr};
std::atomic<IPrintScene*> g_scene{nullptr};

} // namespace

void PrintingEnvironment::Install(const PrintingEnvironment& environment)
{
    g_clock.store(environment.pClock);
    g_exitSignal.store(environment.pExitSignal);
    g_scene.store(environment.pScene);
    SetPrintModelClock(environment.pClock);
}

ILinkClock& PrintingEnvironment::Clock()
{
    ILinkClock* clock = g_clock.load();
    return clock != nullptr ? *clock : ILinkClock::System();
}

CSemaphore& PrintingEnvironment::ExitSignal()
{
    CSemaphore* signal = g_exitSignal.load();
    return signal != nullptr ? *signal : g_sem_app_exit;
}

IPrintScene* PrintingEnvironment::Scene()
{
    return g_scene.load();
}

bool PrintingEnvironment::WaitAppExit(std::chrono::milliseconds pause)
{
    CSemaphore& signal = ExitSignal();
    ILinkClock& clock = Clock();
    // Only the system clock's time matches a real wait on the semaphore. pause must not be
    // negative: the cast would turn -1 into 4294967295.
    if (&clock == &ILinkClock::System())
        return WaitForHandle(signal, static_cast<std::uint32_t>(pause.count())) == kWaitObtained;
    if (signal.IsOpen())
        return true;
    clock.Sleep(pause);
    return signal.IsOpen();
}
