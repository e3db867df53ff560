#include "Interface/BrowserObservers.h"
#include "Interface/ChromeBrowserCallback.h"
#include "app/AppShutdown.h"
#include "app/CKestruneApp.h"
#include "app/MainWindow.h"
#include "app/SchemeRegistration.h"
#include "app/SingleInstance.h"
#include "app/StartupArguments.h"
#include "platform/cef/CefMainArgs.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefSettings.h"

// The program: one instance per user; a later start raises the running one and ends with 0.
// The process ends when its main window has closed and both browsers with it.
int main(int argc, char* argv[])
{
    // The program's own arguments are read before the browser takes its switches from them.
    StartupArguments::Parse(argc, argv).Apply();

    CefRefPtr<CKestruneApp> app = new CKestruneApp;
    const CefMainArgs args(argc, argv);
    const int nSubProcessCode = CefExecuteProcess(args, app.get(), nullptr);
    if (nSubProcessCode >= 0)
        return nSubProcessCode;

    InstallCloseSignals();
    SingleInstance instance;
    if (!instance.CheckSingleInstance())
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
