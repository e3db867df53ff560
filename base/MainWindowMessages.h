#pragma once

#include "base/IUIDispatch.h"

#include <cstdint>
#include <functional>

// The main window's message entry: how other windows and worker threads ask the main window to
// do something. Messages are run on the main window's thread (the thread its dispatch context
// belongs to) by the receiver that the main window installs.
namespace MainWindowMessage {
constexpr std::uint32_t Size = 0x0005;              // re-arrange the panes over the client area
constexpr std::uint32_t Close = 0x0010;             // close the main window
constexpr std::uint32_t ShowCaption = 0x0400 + 1;   // slide the caption overlay in (1025)
constexpr std::uint32_t HideCaption = 0x0400 + 2;   // slide it out (1026)
constexpr std::uint32_t Minimize = 0x0400 + 3;      // minimise (1027)
constexpr std::uint32_t MinimizeClose = 0x0400 + 4; // minimise, then close (1028)
constexpr std::uint32_t Raise = 0x0400 + 16;        // bring the window to the front
// Show the window maximised and give it the focus: the page has loaded, or the start-up's
// time for it has run out.
constexpr std::uint32_t ShowMaximized = 0x0400 + 17;
} // namespace MainWindowMessage

// What the main window does with a message; its answer is the message's result.
using MainWindowReceiver =
    std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

// Installs receiver for the main window window, whose thread must have a dispatch context bound
// to window (DispatchContext::Bind). Replaces an earlier receiver; an empty receiver removes it.
void InstallMainWindowReceiver(utils::win::WindowHandle window, MainWindowReceiver receiver);

// The window the receiver was installed for; null when there is none.
utils::win::WindowHandle MainWindowHandle();

// Runs the message on the main window's thread and waits for it: inline when called on that
// thread. False, with result untouched, when no receiver is installed or the main window's
// thread no longer runs dispatches. result (may be null) receives the receiver's answer.
bool SendMainWindowMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                           std::intptr_t* result = nullptr);

// Queues the message for the main window's thread and returns at once; false when it could not
// be queued. A message whose receiver has gone by the time it runs is dropped.
bool PostMainWindowMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
