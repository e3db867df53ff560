/*
 * Two runs of the whole program, each driven by a lambda of user steps. ProgramHost::Run keeps the
 * test's main thread for the program while the lambda works on the driver thread, so what the
 * steps learn leaves them through captured locals such as closedAt and title. Page state comes
 * back from scripts as text, hence the comparisons with "true" and "false". A failed fatal
 * assertion leaves only the lambda; the checks after Run are still made.
 */
#include "ProgramHost.h"

#include "app/AppShutdown.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program starts, shows its page, takes a user's clicks and keys in it and ends cleanly
// through the caption's close.
TEST(EndToEndHost, PageTakesClicksAndKeysAndTheCaptionClosesTheProgramCleanly)
{
    // Skipping returns from the test body before a host exists, so the environment stays unchanged
    // and the screen lock is not taken.
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    ProgramHost host;
    const std::string panelHidden = "String(document.getElementById('mv-panel-body').hidden)";
    fs::file_time_type closedAt;
    const int code = host.Run([&](ProgramDriver& driver) {
        ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";
        ASSERT_EQ(driver.Evaluate(panelHidden), "false");
        const std::optional<ProgramDriver::ScreenPoint> panel = driver.ElementCentre("#mv-panel-body");
        ASSERT_TRUE(panel.has_value());
        // The corner lies 20 pixels left of and above the panel's centre: a centre of (300, 200)
        // gives (280, 180), and the 40 by 40 square spans x 280 to 319.
        const ProgramDriver::ScreenPoint corner{panel->x - 20, panel->y - 20};
        const std::vector<std::uint32_t> shown = driver.ReadScreen(corner, 40, 40).rgb;
        // 40 * 40 pixels; a short or empty reading would make the later "differs from shown" check
        // pass without any change on screen.
        ASSERT_EQ(shown.size(), 1600u);
        ASSERT_TRUE(driver.Click("#mv-panel-toggle"));
        ASSERT_TRUE(driver.WaitForScript(panelHidden, "true")) << "the click did not close the model panel";
        // The page's hidden flag can change before the window is redrawn, so the pixels are polled
        // instead of read once.
        EXPECT_TRUE(driver.WaitUntil([&] { return driver.ReadScreen(corner, 40, 40).rgb != shown; }))
            << "the screen still shows the closed panel";
        // The clicked toggle keeps the focus: the keyboard's Return presses it again.
        ASSERT_TRUE(driver.KeyChord({"Return"}));
        ASSERT_TRUE(driver.WaitForScript(panelHidden, "false")) << "the key did not open the model panel";
        // Taken before the close, so that only a settings file written from here on satisfies
        // ExpectCleanEnd.
        closedAt = fs::file_time_type::clock::now();
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(host, code, closedAt);
}

// The program's file dialog, opened from the page, is answered by the window driver from the
// driver thread; text typed into the page's field arrives as typed, and Escape closes the page's
// dialog.
TEST(EndToEndHost, WindowDriverAnswersTheFileDialogAndTypedTextArrives)
{
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    ProgramHost host;
    const std::string settingsHidden = "String(document.getElementById('sd-dialog').hidden)";
    const std::string openDisabled = "String(document.getElementById('sd-dir-open').disabled)";
    const int code = host.Run([&](ProgramDriver& driver) {
        ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";
        ASSERT_TRUE(driver.Click("#sd-open"));
        ASSERT_TRUE(driver.WaitForScript(settingsHidden, "false")) << "the settings did not open";
        ASSERT_TRUE(driver.Click("#sd-tab-files"));
        ASSERT_TRUE(driver.WaitForScript(openDisabled, "false")) << "the program folder was not shown";

        std::string title;
        // The driver has to be in place before the click that opens the dialog. It writes to title
        // by reference, so title is declared first and outlives it.
        const gtktest::WindowDriver chooser(gtktest::IsFileChooser, [&title](GtkWidget* dialog) {
            title = gtk_window_get_title(GTK_WINDOW(dialog));
            return gtktest::ClickWidget(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
        });
        ASSERT_TRUE(driver.Click("#sd-dir-open"));
        // Waiting for the answer comes first: "no file chooser is shown" already holds before the
        // dialog has opened.
        ASSERT_TRUE(driver.WaitUntil([&chooser] { return chooser.Acted(); })) << "no file dialog came";
        ASSERT_TRUE(driver.WaitUntil([&driver] { return !driver.IsWindowShown(gtktest::IsFileChooser); }))
            << "the file dialog stayed";
        EXPECT_TRUE(driver.WaitForScript(openDisabled, "false")) << "the page's control stayed busy";

        // The click gives the field the focus, which decides where the typed keys go.
        ASSERT_TRUE(driver.Click("#sd-file-path"));
        ASSERT_TRUE(driver.TypeText("Cube_1.stl"));
        EXPECT_TRUE(driver.WaitForScript("document.getElementById('sd-file-path').value", "Cube_1.stl"))
            << "the typed text did not reach the page's field";

        ASSERT_TRUE(driver.KeyChord({"Escape"}));
        ASSERT_TRUE(driver.WaitForScript(settingsHidden, "true")) << "Escape did not close the settings";
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
        EXPECT_EQ(title, "Select models");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
    const std::string log = host.LogText();
    EXPECT_FALSE(ContainsIgnoringCase(log, "not implemented")) << log;
}

} // namespace
