#include "FaultRoad.h"

#include "printing/CPrintModel.h"
#include "printing/PrintingEnvironment.h"
#include "printing/IPrintScene.h"

#include <algorithm>
#include <cmath>
#include <list>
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
    return driver.Evaluate("(function(){if(!window.faultPopups){window.faultPopups=[];var shown=Popup.tips;"
                           "Popup.tips=function(k,t,x,d){window.faultPopups.push(String(t)+'|'+String(x));"
                           "return shown.apply(this,arguments);};}return 'yes';})()") == "yes";
}

std::vector<std::string> RecordedPopups(ProgramDriver& driver)
{
    std::vector<std::string> popups;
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

bool ConnectUsb(ProgramDriver& driver)
{
    return OpenPrinterPanel(driver) && Search(driver, "usb") &&
           ClickWhenEnabled(driver, "#pr-usb-list li:not([data-stale]) .pr-connect") &&
           driver.WaitUntil([&] { return StatusBarLink(driver) == "USB" && PrinterShown(driver); });
}

bool PressWifiConnect(ProgramDriver& driver, const std::string& strPassword)
{
    return OpenPrinterPanel(driver) && Search(driver, "wifi") &&
           ClickWhenEnabled(driver, "#pr-wifi-list li:not([data-stale]) .pr-password") &&
           driver.TypeText(strPassword) && ClickWhenEnabled(driver, "#pr-wifi-list li:not([data-stale]) .pr-connect");
}

bool ConnectWifi(ProgramDriver& driver, const std::string& strPassword)
{
    return PressWifiConnect(driver, strPassword) &&
           driver.WaitUntil([&] { return StatusBarLink(driver) == "Wi-Fi" && PrinterShown(driver); });
}

bool OpenModel(ProgramDriver& driver, const std::string& strPath)
{
    const auto sceneHasModel = [&driver] {
        bool bModel = false;
        driver.OnUiThread([&bModel] {
            IPrintScene* scene = PrintingEnvironment::Scene();
            bModel = scene != nullptr && !scene->IsSceneEmpty();
        });
        return bModel;
    };
    return driver.Click("#sd-open") &&
           driver.WaitForScript("String(document.getElementById('sd-dialog').hidden)", "false") &&
           driver.Click("#sd-tab-files") && driver.Click("#sd-file-path") && driver.TypeText(strPath) &&
           driver.KeyChord({"Return"}) && driver.WaitUntil(sceneHasModel) && driver.KeyChord({"Escape"}) &&
           driver.WaitForScript("String(document.getElementById('sd-dialog').hidden)", "true");
}

bool ChooseLayer(ProgramDriver& driver, const std::string& strThickness)
{
    if (PageSays(driver, "document.getElementById('pp-panel').hidden") && !driver.Click("#pp-open"))
        return false;
    const std::string chip = "(function(){var l=document.querySelectorAll('#pp-layer input');for(var i=0;i<l.length;"
                             "++i){if(l[i].value==='" + strThickness + "')return i;}return -1;})()";
    std::string index;
    if (!driver.WaitUntil([&] { return (index = driver.Evaluate(chip)) != "-1"; }))
        return false;
    // A chip already chosen sends nothing when clicked: another one is chosen first.
    const std::string other = index == "0" ? "1" : "0";
    const auto modelsSliceAt = [&driver](double dThickness) {
        bool bAll = false;
        driver.OnUiThread([&bAll, dThickness] {
            std::list<SliceParam> params;
            if (IPrintScene* scene = PrintingEnvironment::Scene())
                scene->GetVisibleSliceParams(params);
            bAll = !params.empty() && std::all_of(params.begin(), params.end(), [dThickness](const SliceParam& p) {
                return std::abs(p.dLayerThick - dThickness) < 1e-3;
            });
        });
        return bAll;
    };
    const double dThickness = std::stod(strThickness);
    return driver.Click("#pp-layer-" + other) && driver.WaitUntil([&] { return !modelsSliceAt(dThickness); }) &&
           driver.Click("#pp-layer-" + index) && driver.WaitUntil([&] { return modelsSliceAt(dThickness); });
}

bool StartPrint(ProgramDriver& driver)
{
    if (PageSays(driver, "document.getElementById('pp-panel').hidden") && !driver.Click("#pp-open"))
        return false;
    return ClickWhenEnabled(driver, "#pp-print") && driver.WaitUntil([] { return CPrintModel::IsJobActive(); });
}

bool EndAbandonedTransfer(ProgramDriver& driver)
{
    if (StatusBarState(driver) != "printer-panel.state.sending")
        return true;
    if (PageSays(driver, "document.getElementById('pp-panel').hidden") && !driver.Click("#pp-open"))
        return false;
    return ClickWhenEnabled(driver, "#pp-stop") && driver.Click("#pp-confirm-yes") &&
           driver.WaitUntil([&] { return StatusBarState(driver) == "printer-panel.state.ready"; });
}

bool WaitJobEnded(ProgramDriver& driver)
{
    return driver.WaitUntil([] { return !CPrintModel::IsJobActive(); });
}

std::vector<std::uint8_t> SlotBytes(const CSimJobStore& jobs, int nSlot)
{
    std::vector<std::uint8_t> bytes;
    for (const CSimJobStore::Record& record : jobs.SlotRecords(nSlot))
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

} // namespace fault_road
