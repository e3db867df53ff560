#include "BrowserHarness.h"

#include "HarnessPages.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/CefSchemeRegistrar.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

namespace {

class HarnessApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        pRegistrar->AddCustomScheme("kestrune-test", true, false, false);
    }
};

CefRefPtr<HarnessPages>& Pages()
{
    static CefRefPtr<HarnessPages> pages = new HarnessPages;
    return pages;
}

// Opens the display for the stand-in. With many test processes connecting to one X server at
// once a connection is sometimes refused, so a display that is set is tried again for a while.
bool OpenDisplay()
{
    // The accessibility bridge would reach out to a session bus the tests do not need.
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gtk_init_check(nullptr, nullptr)) {
        if (g_getenv("DISPLAY") == nullptr || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_usleep(100000);
    }
    return true;
}

} // namespace

bool BrowserHarness::Start()
{
    static const bool bStarted = [] {
        if (!OpenDisplay()) {
            return false;
        }
        static char arg0[] = "browser_harness";
        static char* argv[] = {arg0, nullptr};
        if (!CefInitialize(CefMainArgs(1, argv), CefSettings(), new HarnessApp, nullptr) ||
            !CefRegisterSchemeHandlerFactory("kestrune-test", "pages", Pages())) {
            return false;
        }
        std::atexit([] { CefShutdown(); });
        return true;
    }();
    return bStarted;
}

void BrowserHarness::AddPage(const std::string& strPath, std::string strBody, std::string strMime)
{
    Pages()->Add(strPath, std::move(strBody), std::move(strMime));
}

bool BrowserHarness::PumpUntil(const std::function<bool()>& done, int nSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(1000);
        }
    }
    return true;
}
