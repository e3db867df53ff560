/*
 * Defines the process-wide semaphores and a wait on them that answers with a status code.
 */
#include "base/AppSemaphores.h"

// Latching: one release leaves it open for every waiter.
CSemaphore g_sem_app_exit(0, 50, true);
CSemaphore g_sem_status_cancel(0, 1);
CSemaphore g_sem_printer_changed(0, 1);
CSemaphore g_sem_config(1, 1);
CSemaphore g_sem_model_loaded(0, 1);

std::uint32_t WaitForHandle(CSemaphore& semaphore, std::uint32_t milliseconds)
{
    if (milliseconds == kWaitInfinite) {
        semaphore.Wait();
        return kWaitObtained;
    }
    return semaphore.Wait(std::chrono::milliseconds(milliseconds)) ? kWaitObtained : kWaitTimeout;
}
