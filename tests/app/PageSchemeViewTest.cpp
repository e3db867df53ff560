/*
 * Loads an enciphered page through the kestrune scheme in a windowless browser and checks that its
 * script and style sheet arrive and work. The page files are written first, then the browser
 * library is started with PageSchemeApp, which registers the scheme, and the handlers are added.
 * PageClient collects titles and load results while the test pumps the main loop, and the browser
 * has to be closed before the library is shut down.
 */
#include "AppTestSupport.h"
#include "tests/support/GtkTestSupport.h"
#include "PageSchemeTestSupport.h"

#include "app/SchemeRegistration.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefProcess.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using app_test::WriteBytes;

namespace {

class PageSchemeApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        m_cookieSchemes = {"http", "https"};
        // The call adds the program's own scheme to the list: two names go in and three come out,
        // which the test checks after the start.
        RegisterCustomSchemes(pRegistrar, m_cookieSchemes);
    }
    std::vector<CefString> m_cookieSchemes;
};

// Keeps the browsers, the page titles and the status of each finished load.
class PageClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefDisplayHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { m_bClosed = true; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int nHttpStatusCode) override
    {
        // Called per frame and not per file, so the page with its script and style sheet gives one
        // entry.
        m_loads.push_back(nHttpStatusCode);
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override
    {
        m_strTitle = title.ToString();
    }

    CefRefPtr<CefBrowser> m_browser;
    bool m_bClosed = false;
    std::vector<int> m_loads;
    std::string m_strTitle;
};

TEST(PageSchemeView, EncipheredPageWithRelativeScriptAndStyleRuns)
{
    const app_test::ScopedAppData data;
    WriteBytes(data.Path() / "Kestrune/printerconfig",
               "{\"Global\":{\"ServiceURL\":\"https://127.0.0.1:9\"}}");
    const app_test::ScopedBuiltPageFolder folder;
    // Both links are relative, so the browser has to resolve them against the scheme's address and
    // fetch them from the same folder.
    WriteBytes(folder.Path() / "index.html",
               app_test::PageFile("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/page.css\">"
                                  "<script src=\"page.js\"></script></head><body><p>page</p></body></html>"));
    WriteBytes(folder.Path() / "css/page.css", app_test::PageFile("body { color: rgb(0, 128, 255); }"));
    WriteBytes(folder.Path() / "page.js",
               app_test::PageFile("window.addEventListener('load', function () {\n"
                                  "  document.title = 'ran ' + getComputedStyle(document.body).color;\n"
                                  "});\n"));

    ASSERT_TRUE(gtktest::Init());
    // Static, so that the argument strings outlive the call that hands them over.
    static char arg0[] = "app_tests";
    static char* argv[] = {arg0, nullptr};
    CefRefPtr<PageSchemeApp> app = new PageSchemeApp;
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), app, nullptr));
    EXPECT_EQ(app->m_cookieSchemes, (std::vector<CefString>{"http", "https", "kestrune"}));
    RegisterSchemeHandlers();

    CefRefPtr<PageClient> client = new PageClient;
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(windowInfo, client, folder.Url("index.html"),
                                              CefBrowserSettings(), nullptr));
    // The title needs all three files: the page loads the script, the script waits for the load
    // event, and the colour it reads comes from the style sheet.
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return client->m_strTitle == "ran rgb(0, 128, 255)"; }))
        << client->m_strTitle;
    EXPECT_EQ(client->m_loads, std::vector<int>{200});

    // A missing page answers with the scheme's text, not with a failed load.
    client->m_browser->GetMainFrame()->LoadURL(folder.Url("missing.html"));
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return client->m_loads.size() == 2; }));
    EXPECT_EQ(client->m_loads, (std::vector<int>{200, 200}));

    // Closing takes turns of the main loop, so the test waits for OnBeforeClose before
    // CefShutdown.
    client->m_browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return client->m_bClosed; }));
    CefShutdown();
}

} // namespace
