#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

// The "post://" channel by which the page hands the user's name, the transaction id and the
// user id to the browser side: process messages named "post://" followed by "setusername/",
// "settranid/" or "setuserid/" and the value, with no arguments.

// True when name begins with "post://" (exact, letter case included).
bool IsPostCommand(const CefString& name);

// Stores the value of a "post://" message in CPrintConfig; the first command that matches at the
// start wins, values are taken as they stand, and any other command is ignored. Called by the
// browser client on the UI thread for every message IsPostCommand accepts.
void HandlePostCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);
