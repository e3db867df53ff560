#include "BrowserStandInTest.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefProcess.h"

namespace app_test {

void BrowserStandInTest::SetUp()
{
    if (!gtktest::Init())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    // Static storage keeps argv valid after SetUp returns.
    static char arg0[] = "app_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), new CefApp, nullptr));
    m_bInitialized = true;
}

void BrowserStandInTest::TearDown()
{
    // GoogleTest runs TearDown even after SetUp has skipped the test.
    if (m_bInitialized)
        CefShutdown();
}

std::string BrowserStandInTest::DataUrl(const char* page)
{
    // Escaping turns a # in the page into %23; left bare, it would start the URL's fragment and
    // cut the page short.
    gchar* escaped = g_uri_escape_string(page, nullptr, FALSE);
    const std::string url = std::string("data:text/html,") + escaped;
    g_free(escaped);
    return url;
}

} // namespace app_test
