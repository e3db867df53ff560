#pragma once

#include "ProgramDriver.h"

#include <string>

// The page as every end-to-end test reads and works it, on the driver thread.
class PageSteps {
public:
    // The text of the first element matching a selector ("<none>" without one).
    static std::string Text(ProgramDriver& driver, const std::string& strSelector);
    // How many success toasts (a job's summary among them) the page has shown.
    static int SummaryCount(ProgramDriver& driver);
    // The texts of the page's toasts, joined, for a failure's message.
    static std::string Popups(ProgramDriver& driver);
    // Print panel: opens it when it is closed, chooses 0.2 mm and presses the button (a selector:
    // "#pp-print", "#pp-preview"). Fails the test fatally when the panel does not let the user:
    // call it through ASSERT_NO_FATAL_FAILURE.
    static void ChooseLayerAndPress(ProgramDriver& driver, const std::string& strButton);
};
