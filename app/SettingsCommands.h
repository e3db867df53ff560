#pragma once

#include <string>

// State and operations of the settings and system page commands (the handlers themselves are
// ChromeBrowserCallback functions named after their commands, defined beside this header's
// source).

// Set while the page says that it holds the keyboard focus; the 3D view then ignores its keyboard
// shortcuts. Written by "async_setfocus_disc" and read by the 3D view, both on the UI thread.
extern bool g_bFocusDisc;

// The address of the last network test the page asked for ("async_test_net"). Written and read
// on the UI thread only: each test's worker works on its own copy, so a second test cannot change
// the address of one still running.
extern std::string g_strTestNetURL;
