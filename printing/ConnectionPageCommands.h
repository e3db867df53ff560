#pragma once

#include <atomic>
#include <string>

// The printer page commands that list printers on USB and on the network, connect one, set up
// the printer's Wi-Fi module and tell which printer is connected (the handlers themselves are
// ChromeBrowserCallback functions named after their commands, defined beside this header's
// source). Every printer-link call passes the printer gate; the commands with a worker run it on
// WorkerCounter::Shell(), which the shutdown waits for.
//
// One connect command ("async_connect_usb" or "async_connect_wifi") runs at a time: a request
// while one runs is answered false at once and changes nothing. "async_set_ap" hands its
// network name and password to its own worker, so overlapping requests never mix them. No
// password is written to the log.

// A connect command runs: taken by its handler with an atomic exchange, cleared by its worker
// as its last step.
extern std::atomic<bool> g_bConnecting;
// The serial number and password of the running connect command, written only by the handler
// that took g_bConnecting. The serial number stays after the command; the password is wiped
// when the worker ends.
extern std::wstring g_strConnectSN;
extern std::wstring g_strConnectPW;

// Test programs: no connect command runs, and the texts are empty, as at program start.
void ResetConnectionCommandsForTests();
