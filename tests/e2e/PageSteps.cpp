/*
 * Works the page through ProgramDriver: scripts read what it shows, and X server clicks press its
 * controls. A click returns before the page has reacted to it, so the steps that change something
 * wait for the page to show the result before going on. The readers wait for no particular state;
 * they answer with what the page holds at that moment.
 */
#include "PageSteps.h"

#include <gtest/gtest.h>

namespace {

// A selector or text as a script's string literal (the suite's selectors hold no quote).
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

std::string PageSteps::Text(ProgramDriver& driver, const std::string& strSelector)
{
    return driver.Evaluate("(function () { var el = document.querySelector(" + Quoted(strSelector) +
                           "); return el ? el.textContent : '<none>'; })()");
}

int PageSteps::SummaryCount(ProgramDriver& driver)
{
    return std::stoi(driver.Evaluate("String(document.querySelectorAll('.popup-success').length)"));
}

std::string PageSteps::Popups(ProgramDriver& driver)
{
    return driver.Evaluate("Array.prototype.map.call(document.querySelectorAll('.popup-text'),"
                           " function (el) { return el.textContent; }).join(' | ')");
}

void PageSteps::ChooseLayerAndPress(ProgramDriver& driver, const std::string& strButton)
{
    // An open panel is left as it is. A failed ASSERT returns from this function alone, so the
    // caller has to check for a fatal failure before it goes on.
    if (driver.Evaluate("String(document.getElementById('pp-panel').hidden)") == "true") {
        ASSERT_TRUE(driver.Click("#pp-open"));
        ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pp-panel').hidden)", "false"))
            << "the print panel did not open";
    }
    // Compares numbers, not text, so a chip with the value "0.2" or "0.20" matches. The answer is
    // the id of the input's parent element, which is what gets clicked, or an empty string while
    // no such chip exists.
    const std::string chip = "(function () { var inputs = document.querySelectorAll('#pp-layer input');"
                             " for (var i = 0; i < inputs.length; ++i) {"
                             " if (parseFloat(inputs[i].value) === 0.2) { return inputs[i].parentNode.id; } }"
                             " return ''; })()";
    ASSERT_TRUE(driver.WaitUntil([&] { return !driver.Evaluate(chip).empty(); }))
        << "the print panel offers no 0.2 mm layer";
    const std::string id = driver.Evaluate(chip);
    ASSERT_TRUE(driver.Click("#" + id));
    ASSERT_TRUE(driver.WaitForScript("String(document.querySelector('#" + id + " input').checked)", "true"));
    ASSERT_TRUE(
        driver.WaitForScript("String(document.querySelector(" + Quoted(strButton) + ").disabled)", "false"))
        << strButton << " stays disabled";
    ASSERT_TRUE(driver.Click(strButton));
}
