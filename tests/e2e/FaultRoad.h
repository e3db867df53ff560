#pragma once

#include "ProgramDriver.h"

#include "tools/printer-sim/CSimJobStore.h"

#include <string>
#include <vector>

// What the fault tests need beyond ProgramWithPrinters' steps, on the driver thread: the popups
// and the status bar as the user saw them, the steps back to a print once something failed, and
// the records of a slot. Each step answers false when the page did not get where the step leads
// within its bound.
namespace fault_road {

// Keeps every popup the page shows (its texts, in order) so a test can read them after the toast
// has gone. Call once the main page is shown.
bool RecordPopups(ProgramDriver& driver);
// The texts of the popups shown since RecordPopups, "title|text" each.
std::vector<std::string> RecordedPopups(ProgramDriver& driver);
// Whether one of them holds text.
bool PopupShown(ProgramDriver& driver, const std::string& text);

// The state the status bar shows: the page's text key ("printer-panel.state.none", ...).
std::string StatusBarState(ProgramDriver& driver);
// Whether the status bar shows a printer's state (any but none or not yet polled).
bool PrinterShown(ProgramDriver& driver);
// The link the status bar shows: "USB", "Wi-Fi" or empty.
std::string StatusBarLink(ProgramDriver& driver);

// Once a printer was lost: opens the printer panel, searches network printers again (rows of an
// earlier search are not taken for the new ones), types the password into the first listed
// printer's field and presses its Connect; waits until the status bar shows the printer on
// Wi-Fi with its state.
bool ConnectWifiAgain(ProgramDriver& driver, const std::string& strPassword);
// Presses the print panel's Print again; waits until the job has started.
bool PrintAgain(ProgramDriver& driver);
// A printer that lost its link in the middle of a job never got the abort and still waits for
// the rest of the transfer: when the status bar shows it sending, presses the print panel's Stop,
// confirms, and waits until it is ready.
bool EndAbandonedTransfer(ProgramDriver& driver);
// Waits until no job runs (slicing and sending over, the monitor gone).
bool WaitJobEnded(ProgramDriver& driver);

// The records of a job slot as 20-byte images back to back, for comparing two jobs.
std::vector<std::uint8_t> SlotBytes(const CSimJobStore& jobs, int nSlot);

} // namespace fault_road
