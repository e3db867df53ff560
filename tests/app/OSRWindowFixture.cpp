/*
 * Puts the program's page windows into a test main window and shows a page in each. SetUp makes
 * the main window; the two Show methods each add a page window, register it with the client
 * handler and only then create its browser, which draws through that handler. TearDown takes this
 * apart in the opposite order, browsers before the main window.
 */
#include "OSRWindowFixture.h"

#include "Interface/ImgBrowserProvider.h"
#include "Interface/MainBrowserProvider.h"
#include "app/ClientHandler.h"
#include "platform/cef/CefBrowserHost.h"
#include "workspace/CModelProcess.h"

#include "tests/support/ScriptEvaluation.h"

namespace app_test {

namespace {

const char* const kEventLogScript = R"(<script>
  window.log = [];
  for (const type of ['mousedown', 'wheel'])
    document.addEventListener(type, e => log.push(type + ':' + e.clientX + ',' + e.clientY));
</script></body></html>)";

} // namespace

void OSRWindowFixture::SetUp()
{
    BrowserStandInTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the outcome has to be
    // checked here.
    if (IsSkipped() || HasFatalFailure())
        return;
    m_main.emplace([](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
    CModelProcess::Instance()->m_hWnd = m_main->Window();
}

void OSRWindowFixture::TearDown()
{
    // Empty when SetUp stopped early; then there is nothing to close.
    if (m_main) {
        GetClientHandler()->CloseAllBrowsers(true);
        // The browsers may go only while events are handled, so the main window has to stand until
        // both providers are empty.
        gtktest::PumpUntilForView([] {
            return !MainBrowserProvider::Shared().GetBrowser() && !ImgBrowserProvider::Shared().GetBrowser();
        });
        m_main.reset();
    }
    BrowserStandInTest::TearDown();
}

void OSRWindowFixture::ShowMainPage(const char* page, const CefRect& rect)
{
    m_osr = OSRWindow::Create();
    ASSERT_TRUE(m_osr->CreateChildWindow(m_main->Fixed(), rect));
    GetClientHandler()->SetOSRHandler(m_osr.get());
    ShowPage(m_osr->GetWindowHandle(), page);
}

void OSRWindowFixture::ShowReliefPage(const char* page, const CefRect& rect)
{
    m_image = ImageWindow::Create();
    ASSERT_TRUE(m_image->CreateChildWindow(m_main->Fixed(), rect));
    GetClientHandler()->SetImageOSRHandler(m_image.get());
    ShowPage(m_image->GetWindowHandle(), page);
}

std::string OSRWindowFixture::EventLog(CefRefPtr<CefBrowser> browser)
{
    return webtest::EvaluateScriptText(browser->GetHost()->GetWebView(), "log.join(' ')",
                                       gtktest::PumpUntilForView);
}

void OSRWindowFixture::ShowPage(GtkWidget* window, const char* page)
{
    CefWindowInfo info;
    info.SetAsWindowless(window, true);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, GetClientHandler(),
                                              DataUrl((std::string(page) + kEventLogScript).c_str()),
                                              CefBrowserSettings(), nullptr));
}

} // namespace app_test
