#pragma once

// The whole program, as the executable's main runs it: one instance per user; a later start
// raises the running one, hands it the model files it was started with, and answers 0. Without
// a display it says so in one line on standard error and answers 1. Otherwise it answers 0 once
// its main window has closed and both browsers with it.
// Runs on the process's main thread, which becomes the UI thread.
int ProgramMain(int argc, char* argv[]);
