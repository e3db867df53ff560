#include "PageTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageBootTest : public PageTest {};

TEST_F(PageBootTest, MainPageAsksLanguageSendsTenRegionsOpensStatusThenSaysLoaded)
{
    ASSERT_TRUE(OpenMain());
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
    const std::vector<Call> regions = CallsOf("async_set_mouse_block_region");
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_EQ(regions[i].params, "{\"index\":\"" + std::to_string(i) +
                                         "\",\"x\":\"0\",\"y\":\"0\",\"width\":\"0\",\"height\":\"0\"}");
        EXPECT_FALSE(regions[i].bPersistent);
    }
    EXPECT_TRUE(CallsOf("async_read_printer_status")[0].bPersistent);
    // A boot whose answers are all as expected leaves no note.
    Pump(200);
    EXPECT_EQ(Console(), std::vector<std::string>{});
}

} // namespace
