/*
 * Passes messages from other code to the one installed main-window receiver, on the thread of its
 * window. Send and Post wrap the message in a dispatch item for that window, and the item looks
 * the receiver up again when it runs. The mutex guards only the stored entry and is not held while
 * a receiver runs, so a receiver may send messages or replace itself.
 */
#include "base/MainWindowMessages.h"

#include <memory>
#include <mutex>

namespace {

struct Entry {
    utils::win::WindowHandle window = nullptr;
    std::shared_ptr<const MainWindowReceiver> receiver;
};

std::mutex g_mutex;
Entry g_entry;

Entry Current()
{
    std::lock_guard lock(g_mutex);
    return g_entry;
}

// The work that delivers one message: it asks for the receiver when it runs, so a receiver
// removed in the meantime is not called.
std::function<void()> Delivery(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                               std::shared_ptr<std::intptr_t> answer)
{
    return [message, wParam, lParam, answer] {
        // This copy shares ownership, so the receiver stays alive through the call even if it is
        // removed meanwhile.
        const Entry entry = Current();
        if (entry.receiver != nullptr)
            *answer = (*entry.receiver)(message, wParam, lParam);
    };
}

} // namespace

void InstallMainWindowReceiver(utils::win::WindowHandle window, MainWindowReceiver receiver)
{
    std::lock_guard lock(g_mutex);
    if (!receiver) {
        g_entry = {};
        return;
    }
    g_entry.window = window;
    g_entry.receiver = std::make_shared<const MainWindowReceiver>(std::move(receiver));
}

utils::win::WindowHandle MainWindowHandle()
{
    return Current().window;
}

bool SendMainWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::intptr_t* result)
{
    const Entry entry = Current();
    if (entry.receiver == nullptr)
        return false;
    // Stays 0 when the receiver is removed before delivery; the send then still counts as done.
    auto answer = std::make_shared<std::intptr_t>(0);
    if (!utils::win::MakeUIDispatch(Delivery(message, wParam, lParam, answer))->Send(entry.window))
        return false;
    if (result != nullptr)
        *result = *answer;
    return true;
}

bool PostMainWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const Entry entry = Current();
    if (entry.receiver == nullptr)
        return false;
    // Nobody reads the answer of a posted message; Delivery just needs a place to put it.
    return utils::win::MakeUIDispatch(Delivery(message, wParam, lParam, std::make_shared<std::intptr_t>(0)))
        ->Post(entry.window);
}
