/*
 * Checks the start of the main page as one exact sequence of calls: language first, then ten
 * regions, the status subscription, and the loaded message last.
 */
#include "PageTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageBootTest : public PageTest {};

TEST_F(PageBootTest, MainPageAsksLanguageSendsTenRegionsOpensStatusThenSaysLoaded)
{
    ASSERT_TRUE(OpenMain());
    // The loaded message ends the sequence, so once it is here the full list can be compared.
    ASSERT_TRUE(WaitForCalls("async_web_load_finished", 1));
    std::vector<std::string> methods;
    for (const Call& call : Calls()) {
        methods.push_back(call.method);
    }
    std::vector<std::string> expected{"async_get_language"};
    expected.insert(expected.end(), 10, "async_set_mouse_block_region");
    expected.push_back("async_read_printer_status");
    expected.push_back("async_web_load_finished");
    EXPECT_EQ(methods, expected);
    // All ten, in order, as the page's panels lie (the screens' panels; unused ones 0,0,0,0).
    const std::vector<Call> regions = CallsOf("async_set_mouse_block_region");
    // Builds the expected text in the page with the same key order and string values as the calls,
    // so plain string comparison also proves the index order.
    const std::string strSent = Evaluate(
        "Regions.current().map((r, i) => JSON.stringify({index: String(i), x: String(r.x), y: String(r.y),"
        " width: String(r.width), height: String(r.height)})).join('|')");
    std::string strParams;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        strParams += (i == 0 ? "" : "|") + regions[i].params;
        EXPECT_FALSE(regions[i].bPersistent);
    }
    EXPECT_EQ(strParams, strSent);
    EXPECT_TRUE(CallsOf("async_read_printer_status")[0].bPersistent);
    // A boot whose answers are all as expected leaves no note.
    Pump(200);
    EXPECT_EQ(Console(), std::vector<std::string>{});
}

} // namespace
