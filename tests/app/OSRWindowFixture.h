#pragma once

#include "BrowserStandInTest.h"
#include "TestMainWindow.h"

#include "workspace/ImageWindow.h"
#include "workspace/OSRWindow.h"

#include <optional>
#include <string>

namespace app_test {

// The program's page windows in a test main window, each showing a page through the process-wide
// browser client as the main window sets them up. The main window is the view's window until the
// main page's window is made. Each page logs the mousedown and wheel events it sees.
class OSRWindowFixture : public BrowserStandInTest {
protected:
    void SetUp() override;
    // Closes the browsers and destroys the windows, then the stand-in.
    void TearDown() override;

    // The main page's window at rect, showing page: HTML left open at the end of its body, where
    // the event log's script goes.
    void ShowMainPage(const char* page, const CefRect& rect);
    // The relief page's window at rect, showing page as ShowMainPage does.
    void ShowReliefPage(const char* page, const CefRect& rect);

    // The events the page of browser has logged, in order: "type:x,y" each (client coordinates),
    // separated by spaces.
    static std::string EventLog(CefRefPtr<CefBrowser> browser);

    std::optional<TestMainWindow> m_main;
    CefRefPtr<OSRWindow> m_osr;
    CefRefPtr<ImageWindow> m_image;

private:
    static void ShowPage(GtkWidget* window, const char* page);
};

} // namespace app_test
