#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

// The "post://" channel by which the page hands the user's name, the transaction id and the
// user id to the browser side: process messages named "post://" followed by "setusername/",
// "settranid/" or "setuserid/" and the value, with no arguments.

// Render side, inside a native function called from the page: sends "post://" + command from the
// browser of the running context to the browser side. Nothing is sent outside a context.
void SendPostCommand(const CefString& command);

// True when name begins with "post://" (exact, letter case included).
bool IsPostCommand(const CefString& name);

// Stores the value of a "post://" message in CPrintConfig (through its locked setters); the
// first command that matches at the start wins, values are taken as they stand, and any other
// command is ignored. The user id goes to the statistics service, so only the top frame of our
// own pages may set these: a message from a browser that shows anything else (or from no
// browser) is ignored and logged. Called by the browser client on the UI thread for every
// message IsPostCommand accepts.
void HandlePostCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);
