#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/VirtualKeyMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

class OptionPopupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BrowserHarness::Start()); }

    void TearDown() override
    {
        if (m_browser) {
            m_browser->Close();
        }
    }

    // A page with the <select> #s at (50, top), 150 x 24, holding options, whose changes the
    // page keeps in window.changes.
    void Open(const std::string& strPath, int nTop, const std::string& strOptions)
    {
        BrowserHarness::AddPage(strPath,
                                "<html><body style='margin:0'><select id='s' style='position:absolute;"
                                "left:50px;top:" +
                                    std::to_string(nTop) + "px;width:150px;height:24px'>" + strOptions +
                                    "</select><script>window.changes = [];"
                                    " s.addEventListener('change', () => changes.push(s.value));"
                                    "</script></body></html>");
        m_browser = HarnessBrowser::Open(BrowserHarness::Url(strPath));
        ASSERT_TRUE(m_browser);
    }

    void OpenThree(const std::string& strPath)
    {
        Open(strPath, 40, "<option>one</option><option>two</option><option>three</option>");
    }

    // Clicks the <select> and waits for its list.
    bool ShowList()
    {
        const std::size_t nSizes = m_browser->PopupSizes().size();
        return m_browser->ClickElement("#s") && BrowserHarness::PumpUntil([&] {
                   return m_browser->IsPopupShown() && m_browser->PopupSizes().size() > nSizes &&
                          !m_browser->PopupPaints().empty();
               });
    }

    bool WaitHidden()
    {
        return BrowserHarness::PumpUntil([&] { return !m_browser->IsPopupShown(); });
    }

    const CefRect& List() const { return m_browser->PopupSizes().back(); }

    // Whether row nRow of nRows of the last list paint holds dark (text) pixels.
    bool RowHasText(int nRow, int nRows) const
    {
        const int nRowHeight = List().height / nRows;
        for (int y = nRow * nRowHeight + 1; y < (nRow + 1) * nRowHeight - 1; ++y) {
            for (int x = 2; x < List().width - 2; ++x) {
                if (m_browser->PopupPixel(x, y)[1] < 100) {
                    return true;
                }
            }
        }
        return false;
    }

    CefRefPtr<HarnessBrowser> m_browser;
};

TEST_F(OptionPopupTest, ClickShowsTheListBelowAndAClickedRowIsChosen)
{
    OpenThree("/select-click.html");
    ASSERT_TRUE(ShowList());
    ASSERT_EQ(m_browser->PopupSizes().size(), 1u);
    EXPECT_EQ(List().x, 50);
    EXPECT_EQ(List().y, 64);
    EXPECT_GE(List().width, 150);
    EXPECT_EQ(List().height % 3, 0);
    // The view may repaint in between (the pressed control), and the list again; the popup's
    // first calls come in this order.
    std::vector<std::string> popupCalls;
    std::copy_if(m_browser->PopupLog().begin(), m_browser->PopupLog().end(), std::back_inserter(popupCalls),
                 [](const std::string& call) { return call != "view"; });
    popupCalls.resize(std::min<std::size_t>(popupCalls.size(), 3));
    EXPECT_EQ(popupCalls, (std::vector<std::string>{"size", "show", "popup"}));
    EXPECT_EQ(m_browser->PopupPaints().back().nWidth, List().width);
    EXPECT_EQ(m_browser->PopupPaints().back().nHeight, List().height);
    EXPECT_TRUE(RowHasText(1, 3));

    // The page's value is only asked for after the list is known to be closed.
    m_browser->Click(List().x + 20, List().y + List().height * 5 / 6);
    ASSERT_TRUE(WaitHidden());
    const auto hide = std::find(m_browser->PopupLog().begin(), m_browser->PopupLog().end(), "hide");
    ASSERT_NE(hide, m_browser->PopupLog().end());
    EXPECT_NE(std::find(hide, m_browser->PopupLog().end(), "view"), m_browser->PopupLog().end());
    EXPECT_TRUE(m_browser->WaitForValue("changes.join(' ')", "three"));
}

TEST_F(OptionPopupTest, KeysActOnTheOpenList)
{
    OpenThree("/select-keys.html");
    ASSERT_TRUE(ShowList());
    m_browser->PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitHidden());
    EXPECT_EQ(m_browser->Evaluate("s.value + ':' + changes.length"), "one:0");

    ASSERT_TRUE(ShowList());
    m_browser->PressKey(VK_DOWN);
    m_browser->PressKey(VK_DOWN);
    m_browser->PressKey(VK_RETURN);
    ASSERT_TRUE(WaitHidden());
    EXPECT_TRUE(m_browser->WaitForValue("changes.join(' ')", "three"));

    // Losing the focus closes the list without a choice.
    ASSERT_TRUE(ShowList());
    m_browser->PressKey(VK_HOME);
    m_browser->GetHost()->SendFocusEvent(false);
    ASSERT_TRUE(WaitHidden());
    EXPECT_EQ(m_browser->Evaluate("s.value + ':' + changes.length"), "three:1");
}

TEST_F(OptionPopupTest, DisabledItemsAndGroupLabelsCannotBeChosen)
{
    Open("/select-disabled.html", 40,
         "<option>one</option><option disabled>two</option><optgroup label='group'><option>three</option>"
         "</optgroup>");
    ASSERT_TRUE(ShowList());
    EXPECT_EQ(List().height % 4, 0);
    // The disabled row is greyed; the group's label is not.
    EXPECT_FALSE(RowHasText(1, 4));
    EXPECT_TRUE(RowHasText(2, 4));
    const std::size_t nPaints = m_browser->PopupPaints().size();
    m_browser->Click(List().x + 20, List().y + List().height * 3 / 8);
    // Down skips the disabled row and the group's label: the click left the list open, and
    // Return picks the third option.
    m_browser->PressKey(VK_DOWN);
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->PopupPaints().size() > nPaints; }));
    EXPECT_TRUE(m_browser->IsPopupShown());
    m_browser->PressKey(VK_RETURN);
    ASSERT_TRUE(WaitHidden());
    EXPECT_TRUE(m_browser->WaitForValue("changes.join(' ')", "three"));
}

TEST_F(OptionPopupTest, ListStaysInsideTheView)
{
    struct Case {
        const char* pName;
        int nTop;
        int nItems;
    };
    for (const Case& c : {Case{"bottom edge opens upward", 560, 3}, Case{"hundred items scroll", 280, 100}}) {
        std::string strOptions;
        for (int i = 0; i < c.nItems; ++i) {
            strOptions += "<option>item" + std::to_string(i) + "</option>";
        }
        Open(std::string("/select-") + std::to_string(c.nItems) + ".html", c.nTop, strOptions);
        ASSERT_TRUE(ShowList()) << c.pName;
        EXPECT_GE(List().y, 0) << c.pName;
        EXPECT_LE(List().y + List().height, 600) << c.pName;
        if (c.nItems == 3) {
            EXPECT_EQ(List().y + List().height, c.nTop) << c.pName;
        } else {
            // More room below (296 pixels) than above (280): as many rows as fit there.
            EXPECT_EQ(List().y, c.nTop + 24) << c.pName;
            EXPECT_GT(List().height, 296 / 2) << c.pName;
        }
        // The last item is reachable whether the list scrolls or not.
        m_browser->PressKey(VK_END);
        m_browser->PressKey(VK_RETURN);
        ASSERT_TRUE(WaitHidden()) << c.pName;
        EXPECT_TRUE(m_browser->WaitForValue("changes.join(' ')", "item" + std::to_string(c.nItems - 1)))
            << c.pName;
        m_browser->Close();
        m_browser = nullptr;
    }
}

TEST_F(OptionPopupTest, EmptySelectOpensNothingAndInvalidateRepaintsTheList)
{
    BrowserHarness::AddPage("/select-empty.html",
                            "<html><body style='margin:0'><select id='e' style='position:absolute;left:300px;"
                            "top:40px;width:100px;height:24px'></select><select id='s' style='position:"
                            "absolute;left:50px;top:40px;width:150px;height:24px'><option>one</option>"
                            "</select></body></html>");
    m_browser = HarnessBrowser::Open(BrowserHarness::Url("/select-empty.html"));
    ASSERT_TRUE(m_browser);
    ASSERT_TRUE(m_browser->ClickElement("#e"));
    // Input reaches the page in order: when the second list shows, the first request was made.
    ASSERT_TRUE(ShowList());
    EXPECT_EQ(m_browser->PopupSizes().size(), 1u);
    EXPECT_EQ(List().x, 50);

    const std::size_t nPaints = m_browser->PopupPaints().size();
    m_browser->GetHost()->Invalidate(PET_POPUP);
    EXPECT_EQ(m_browser->PopupPaints().size(), nPaints + 1);
    // A click outside closes the list.
    m_browser->Click(600, 400);
    ASSERT_TRUE(WaitHidden());
    EXPECT_EQ(m_browser->Evaluate("s.value"), "one");
}

} // namespace
