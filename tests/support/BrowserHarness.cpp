#include "BrowserHarness.h"

#include "HarnessPages.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/CefSchemeRegistrar.h"

#include <glib.h>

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

} // namespace

bool BrowserHarness::Start()
{
    static const bool bStarted = [] {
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
