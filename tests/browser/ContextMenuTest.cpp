/*
 * Drives context menus through a live browser: a page is served, a right click is sent at view
 * coordinates, and the test pumps until the request or the menu has come. The entries set before
 * the click decide what the menu holds, and without them no menu shows. A shown menu ends either
 * in a reported command or in a counted dismissal, and the tests check that the other did not
 * happen.
 */
#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "tests/support/GtkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

const Entries kDevToolsEntries = {
    {26500, "&Show DevTools"}, {26501, "Close DevTools"}, {-1, ""}, {26502, "Inspect Element"}};

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BrowserHarness::Start());
        BrowserHarness::AddPage("/menu.html", "<html><body style='margin:0'><a id='l' href='/target.html' "
                                              "style='position:absolute;left:400px;top:300px'>link</a>"
                                              "</body></html>");
        m_browser = HarnessBrowser::Open(BrowserHarness::Url("/menu.html"));
        ASSERT_TRUE(m_browser);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when no browser may exist.
        if (m_browser) {
            m_browser->Close();
        }
    }

    // Counts requests, not menus, so it also returns for a click that shows no menu.
    bool WaitForRequest(std::size_t nCount)
    {
        return BrowserHarness::PumpUntil([&] { return m_browser->MenuRequests().size() >= nCount; });
    }

    bool WaitForMenu()
    {
        return BrowserHarness::PumpUntil([&] { return m_browser->GetHost()->GetContextMenu() != nullptr; });
    }

    bool WaitForNoMenu()
    {
        return BrowserHarness::PumpUntil([&] { return m_browser->GetHost()->GetContextMenu() == nullptr; });
    }

    // The menu takes the pointer and the keyboard of the X server the tests share.
    gtktest::ScreenLock m_screen;
    CefRefPtr<HarnessBrowser> m_browser;
};

TEST_F(ContextMenuTest, ClientEntriesShowInOrderAndTheChoiceIsReported)
{
    m_browser->SetContextMenuEntries(kDevToolsEntries);
    m_browser->RightClick(300, 200);
    ASSERT_TRUE(WaitForMenu());
    // The client marks a mnemonic with & and the shown label with _, and the separator reads as id
    // -1 with no text.
    EXPECT_EQ(
        m_browser->ShownMenuEntries(),
        (Entries{
            {26500, "_Show DevTools"}, {26501, "Close DevTools"}, {-1, ""}, {26502, "Inspect Element"}}));

    ASSERT_TRUE(m_browser->ActivateMenuItem(26502));
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return !m_browser->MenuCommands().empty(); }));
    ASSERT_EQ(m_browser->MenuCommands().size(), 1u);
    const auto& [nCommandId, params] = m_browser->MenuCommands().front();
    EXPECT_EQ(nCommandId, 26502);
    EXPECT_EQ(params->GetXCoord(), 300);
    EXPECT_EQ(params->GetYCoord(), 200);
    EXPECT_EQ(params->GetTypeFlags(), CM_TYPEFLAG_PAGE);
    EXPECT_EQ(params->GetPageUrl().ToString(), BrowserHarness::Url("/menu.html"));
    EXPECT_EQ(m_browser->MenuDismissals(), 0);
    EXPECT_EQ(m_browser->GetHost()->GetContextMenu(), nullptr);
}

TEST_F(ContextMenuTest, EscapeDismissesAndUnknownIdsAreIgnored)
{
    m_browser->SetContextMenuEntries({{7, "Save && _Quit"}, {8, "&Open"}});
    m_browser->RightClick(300, 200);
    ASSERT_TRUE(WaitForMenu());
    // A doubled && stands for one literal ampersand, while a literal underscore is doubled so that
    // GTK does not take it for a mnemonic.
    EXPECT_EQ(m_browser->ShownMenuEntries(), (Entries{{7, "Save & __Quit"}, {8, "_Open"}}));
    EXPECT_FALSE(m_browser->ActivateMenuItem(26502));
    EXPECT_FALSE(m_browser->ActivateMenuItem(-1));
    ASSERT_TRUE(m_browser->DismissMenu());
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->MenuDismissals() == 1; }));
    EXPECT_TRUE(m_browser->MenuCommands().empty());
    EXPECT_TRUE(WaitForNoMenu());
}

TEST_F(ContextMenuTest, EmptyModelShowsNothing)
{
    m_browser->RightClick(300, 200);
    // Without this wait a missing menu could just mean that the click had not arrived yet.
    ASSERT_TRUE(WaitForRequest(1));
    EXPECT_EQ(m_browser->GetHost()->GetContextMenu(), nullptr);
    EXPECT_FALSE(m_browser->ActivateMenuItem(26502));
    EXPECT_EQ(m_browser->MenuDismissals(), 0);
}

TEST_F(ContextMenuTest, LinkIsReportedWithItsAddress)
{
    // Makes sure the link starts at (400, 300), so that the click 5 pixels in lands on it; a moved
    // layout fails here and not as a wrong flag below.
    ASSERT_EQ(m_browser->Evaluate("(() => { const r = l.getBoundingClientRect();"
                                  " return Math.round(r.left + 5) + ',' + Math.round(r.top + 5); })()"),
              "405,305");
    m_browser->RightClick(405, 305);
    ASSERT_TRUE(WaitForRequest(1));
    CefRefPtr<CefContextMenuParams> params = m_browser->MenuRequests().front();
    // A link adds its flag to the page's flag and does not replace it.
    EXPECT_EQ(params->GetTypeFlags(), CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK);
    EXPECT_EQ(params->GetLinkUrl().ToString(), BrowserHarness::Url("/target.html"));
    EXPECT_EQ(params->GetFrameUrl().ToString(), BrowserHarness::Url("/menu.html"));
}

} // namespace
