/*
 * Operates the program's page through clicks, typed text and evaluated scripts, and waits until
 * the page or the print job reaches the state a step should lead to. Steps are chained so that the
 * first one to fail ends the chain and the helper answers false. Popups can be read back only
 * after RecordPopups has run in the page, since the list is filled by the wrapper it installs.
 */
#include "FaultRoad.h"

#include "printing/CPrintModel.h"

#include <sstream>

namespace fault_road {

namespace {

// The page's value of a script that answers "true" or "false".
bool PageSays(ProgramDriver& driver, const std::string& script)
{
    return driver.Evaluate("String(" + script + ")") == "true";
}

bool ClickWhenEnabled(ProgramDriver& driver, const std::string& selector)
{
    // The selector goes between single quotes in the script, so it must not contain one itself. An
    // element that does not exist yet counts as not enabled, so this also waits for rows the page
    // adds later.
    const std::string enabled = "(function(){var e=document.querySelector('" + selector +
                                "');return !!e && !e.disabled;})()";
    return driver.WaitUntil([&] { return PageSays(driver, enabled); }) && driver.Click(selector);
}

bool OpenPrinterPanel(ProgramDriver& driver)
{
    if (PageSays(driver, "document.getElementById('pr-open').hidden"))
        return true;
    return driver.Click("#pr-open") &&
           driver.WaitForScript("String(document.getElementById('pr-open').hidden)", "true");
}

// Presses a list's search button once the rows of an earlier search are marked, so that the rows
// waited for afterwards are the new search's.
bool Search(ProgramDriver& driver, const std::string& strList)
{
    driver.Evaluate("document.querySelectorAll('#pr-" + strList +
                    "-list li').forEach(function(row){row.setAttribute('data-stale','1');})");
    return ClickWhenEnabled(driver, "#pr-" + strList + "-search");
}

} // namespace

bool RecordPopups(ProgramDriver& driver)
{
    // The check for window.faultPopups keeps a second call from wrapping Popup.tips again, which
    // would record each popup twice. The wrapper hands its arguments on, so the popup still shows.
    return driver.Evaluate("(function(){if(!window.faultPopups){window.faultPopups=[];var shown=Popup.tips;"
                           "Popup.tips=function(k,t,x,d){window.faultPopups.push(String(t)+'|'+String(x));"
                           "return shown.apply(this,arguments);};}return 'yes';})()") == "yes";
}

std::vector<std::string> RecordedPopups(ProgramDriver& driver)
{
    std::vector<std::string> popups;
    // Popups travel as one text split at line breaks, so a popup that contains a line break comes
    // back as several entries and PopupShown cannot match across them.
    std::istringstream lines(driver.Evaluate("(window.faultPopups||[]).join('\\n')"));
    for (std::string line; std::getline(lines, line);)
        popups.push_back(line);
    return popups;
}

bool PopupShown(ProgramDriver& driver, const std::string& text)
{
    for (const std::string& popup : RecordedPopups(driver))
        if (popup.find(text) != std::string::npos)
            return true;
    return false;
}

std::string StatusBarState(ProgramDriver& driver)
{
    // Reads the translation key instead of the visible text, so comparisons do not depend on the
    // page's language.
    return driver.Evaluate("document.getElementById('pr-st-state').getAttribute('data-i18n')||''");
}

std::string StatusBarLink(ProgramDriver& driver)
{
    return driver.Evaluate("document.getElementById('pr-st-conn').textContent");
}

bool PrinterShown(ProgramDriver& driver)
{
    const std::string state = StatusBarState(driver);
    return state.rfind("printer-panel.state.", 0) == 0 && state != "printer-panel.state.none" &&
           state != "printer-panel.state.notPolled";
}

bool ConnectWifiAgain(ProgramDriver& driver, const std::string& strPassword)
{
    // Rows marked by Search are skipped, so the password goes to a row the new search brought. The
    // field is clicked first so that the typed text lands in it.
    return OpenPrinterPanel(driver) && Search(driver, "wifi") &&
           ClickWhenEnabled(driver, "#pr-wifi-list li:not([data-stale]) .pr-password") &&
           driver.TypeText(strPassword) && ClickWhenEnabled(driver, "#pr-wifi-list li:not([data-stale]) .pr-connect") &&
           driver.WaitUntil([&] { return StatusBarLink(driver) == "Wi-Fi" && PrinterShown(driver); });
}

bool PrintAgain(ProgramDriver& driver)
{
    if (PageSays(driver, "document.getElementById('pp-panel').hidden") && !driver.Click("#pp-open"))
        return false;
    // Success means that the job has started; WaitJobEnded waits for its end.
    return ClickWhenEnabled(driver, "#pp-print") && driver.WaitUntil([] { return CPrintModel::IsJobActive(); });
}

bool EndAbandonedTransfer(ProgramDriver& driver)
{
    // In a state other than sending there is nothing to stop, which counts as success.
    if (StatusBarState(driver) != "printer-panel.state.sending")
        return true;
    if (PageSays(driver, "document.getElementById('pp-panel').hidden") && !driver.Click("#pp-open"))
        return false;
    return ClickWhenEnabled(driver, "#pp-stop") && driver.Click("#pp-confirm-yes") &&
           driver.WaitUntil([&] { return StatusBarState(driver) == "printer-panel.state.ready"; });
}

bool WaitJobEnded(ProgramDriver& driver)
{
    // This holds at once when no job is active yet, so the start has to be awaited first, as
    // PrintAgain does.
    return driver.WaitUntil([] { return !CPrintModel::IsJobActive(); });
}

std::vector<std::uint8_t> SlotBytes(const CSimJobStore& jobs, int nSlot)
{
    // Records are joined without separators: two of 3 and 5 bytes give 8 bytes, and a slot without
    // records gives an empty vector.
    std::vector<std::uint8_t> bytes;
    for (const CSimJobStore::Record& record : jobs.SlotRecords(nSlot))
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

} // namespace fault_road
