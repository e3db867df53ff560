/*
 * Keeps the one installed list behind a mutex; GetInstalled returns a shared_ptr copy, so a list
 * in use outlives its replacement.
 */
#include "Interface/IBrowserList.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& InstalledMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

std::shared_ptr<IBrowserList>& Installed()
{
    static std::shared_ptr<IBrowserList> s_list;
    return s_list;
}

} // namespace

void IBrowserList::Install(std::shared_ptr<IBrowserList> list)
{
    // Declared before the lock and so destroyed after the unlock: the old list's destructor may
    // call GetInstalled without deadlock.
    std::shared_ptr<IBrowserList> previous;
    const std::lock_guard lock(InstalledMutex());
    previous = std::exchange(Installed(), std::move(list));
}

std::shared_ptr<IBrowserList> IBrowserList::GetInstalled()
{
    const std::lock_guard lock(InstalledMutex());
    return Installed();
}
