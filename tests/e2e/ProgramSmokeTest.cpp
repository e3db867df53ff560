#include "ProgramHost.h"

#include "app/AppShutdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool ContainsIgnoringCase(std::string text, std::string part)
{
    const auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(text);
    lower(part);
    return text.find(part) != std::string::npos;
}

// The program starts, shows its page, takes a user's clicks and keys in it and ends cleanly
// through the caption's close.
TEST(EndToEndHost, PageTakesClicksAndKeysAndTheCaptionClosesTheProgramCleanly)
{
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    ProgramHost host;
    const std::string panelHidden = "String(document.getElementById('mv-panel-body').hidden)";
    fs::file_time_type closedAt;
    const int code = host.Run([&](ProgramDriver& driver) {
        ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";
        ASSERT_EQ(driver.Evaluate(panelHidden), "false");
        ASSERT_TRUE(driver.Click("#mv-panel-toggle"));
        ASSERT_TRUE(driver.WaitForScript(panelHidden, "true")) << "the click did not close the model panel";
        // The clicked toggle keeps the focus: the keyboard's Return presses it again.
        ASSERT_TRUE(driver.KeyChord({"Return"}));
        ASSERT_TRUE(driver.WaitForScript(panelHidden, "false")) << "the key did not open the model panel";
        closedAt = fs::file_time_type::clock::now();
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
    ASSERT_TRUE(fs::exists(host.SettingsFile()));
    EXPECT_GE(fs::last_write_time(host.SettingsFile()), closedAt) << "the settings were not saved at the end";
    const std::string log = host.LogText();
    EXPECT_FALSE(log.empty());
    EXPECT_FALSE(ContainsIgnoringCase(log, "not implemented")) << log;
}

} // namespace
