#pragma once

#include "tests/support/GtkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace app_test {

// A test of windows that show pages in real browsers: GTK on the test command's display (the test
// is skipped without one) and the browser stand-in, started before the test and shut down after
// it. The test holds the screen lock meanwhile.
class BrowserStandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Shuts the stand-in down: a test closes its browsers and destroys its windows first.
    void TearDown() override;

    // A data: URL that loads the HTML text page.
    static std::string DataUrl(const char* page);

    const gtktest::ScreenLock m_screen;

private:
    bool m_bInitialized = false;
};

} // namespace app_test
