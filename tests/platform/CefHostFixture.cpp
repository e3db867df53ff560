/*
 * Starts and stops the library around each test and runs GLib's default main context while a test
 * waits. SetUp initialises with an app that declares the test scheme, then registers the page
 * factory for it. Create, WaitFor and Evaluate all wait through PumpUntil, so callbacks get their
 * turn there.
 */
#include "CefHostFixture.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefProcess.h"
#include "tests/support/GtkTestSupport.h"
#include "tests/support/ScriptEvaluation.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <utility>

namespace {

class TestApp : public CefApp {
public:
    explicit TestApp(CefRefPtr<CefRenderProcessHandler> renderHandler)
        : m_renderHandler(std::move(renderHandler))
    {
    }
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        pRegistrar->AddCustomScheme("kestrune-test", true, false, false);
    }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return m_renderHandler; }

private:
    CefRefPtr<CefRenderProcessHandler> m_renderHandler;
};

} // namespace

void CefHostFixture::SetUp()
{
    static char arg0[] = "platform_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gtktest::Init()) << "no display (the test suite runs under Xvfb)";
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), new TestApp(m_renderHandler), nullptr));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("kestrune-test", "host", m_factory));
}

void CefHostFixture::TearDown()
{
    CefShutdown();
}

bool CefHostFixture::PumpUntil(const std::function<bool()>& done, int nSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // bound.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // The iteration does not block, since a blocking one could sleep past the bound when no
        // event comes. The 1 ms pause keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(1000);
        }
    }
    return true;
}

CefRefPtr<CefBrowser> CefHostFixture::Create(const std::string& strUrl)
{
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    // The list may already hold browsers, so growth past this count marks the new one, which is
    // then the last entry.
    const std::size_t nBefore = m_client->m_browsers.size();
    if (!CefBrowserHost::CreateBrowser(windowInfo, m_client, strUrl, CefBrowserSettings(), nullptr) ||
        !PumpUntil([&] { return m_client->m_browsers.size() > nBefore; })) {
        return nullptr;
    }
    return m_client->m_browsers.back();
}

bool CefHostFixture::WaitFor(const std::string& strPrefix, int nCount)
{
    return PumpUntil([&] { return m_client->Count(strPrefix) >= nCount; });
}

std::string CefHostFixture::Evaluate(CefRefPtr<CefBrowser> browser, const std::string& strScript)
{
    return webtest::EvaluateScriptText(browser->GetHost()->GetWebView(), strScript,
                                       [](const std::function<bool()>& done) { return PumpUntil(done); });
}
