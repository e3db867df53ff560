#include "Interface/BrowserObservers.h"
#include "Interface/ChromeBrowserCallback.h"
#include "app/AppShutdown.h"
#include "app/CKestruneApp.h"
#include "app/MainWindow.h"
#include "app/SchemeRegistration.h"
#include "app/SingleInstance.h"
#include "app/StartupArguments.h"
#include "base/FileUtils.h"
#include "platform/cef/CefMainArgs.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefSettings.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Why no display could be opened, for the one line the program prints before it ends.
std::string DisplayProblem()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
        return "no display is set (DISPLAY, WAYLAND_DISPLAY)";
    std::string names;
    for (const char* name : {x11, wayland})
        if (name != nullptr && *name != '\0')
            names += (names.empty() ? "" : ", ") + std::string(name);
    return "cannot open the display " + names;
}

} // namespace

// The program: one instance per user; a later start raises the running one, hands it the model
// files it was started with, and ends with 0.
// Without a display it says so in one line on standard error and ends with 1.
// The process ends when its main window has closed and both browsers with it.
int main(int argc, char* argv[])
{
    // The program's own arguments are read before the browser takes its switches from them.
    const StartupArguments arguments = StartupArguments::Parse(argc, argv);
    arguments.Apply();

    CefRefPtr<CKestruneApp> app = new CKestruneApp;
    const CefMainArgs args(argc, argv);
    const int nSubProcessCode = CefExecuteProcess(args, app.get(), nullptr);
    if (nSubProcessCode >= 0)
        return nSubProcessCode;

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Kestrune needs a graphical display: %s\n", DisplayProblem().c_str());
        return 1;
    }

    InstallCloseSignals();
    SingleInstance instance;
    std::vector<std::filesystem::path> files;
    for (const std::wstring& file : arguments.vecModelFiles)
        files.push_back(WidePath(file));
    if (!instance.CheckSingleInstance(files))
        return 0;

    CefRefPtr<BrowserObservers> observers = BrowserObservers::Get();
    auto* callback = new ChromeBrowserCallback;
    callback->RegisterCommands();
    observers->Add(callback);

    CefInitialize(args, CefSettings(), app.get(), nullptr);
    RegisterSchemeHandlers();

    RegisterMainWindowClass();
    if (CreateMainWindow()) {
        CefRunMessageLoop();
        ShutdownShell();
    }
    return 0;
}
