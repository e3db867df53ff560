#pragma once

// The orderly stop of the main program.

// Runs on the UI thread when the main window goes, in this order: closes the open dialogs (they
// answer as cancelled), closes the UI thread's dispatch (a worker in Send to it gets false at
// once instead of waiting for a thread that now waits for it), releases g_sem_app_exit 30 times
// (it latches: every later wait on it returns at once), joins the status threads, the slicing monitor and
// slicing thread, the sending monitor and sending thread, the printer-status query worker, the model loader
// and the statistics upload, waits for the shell's counted workers, and only then writes the settings, under
// the settings lock, and the usage records. The joins and the wait take at most ShellTimings().stopBound in
// all; what still runs then is logged and left running (the records are then not saved while their upload
// runs). Returns 0.
int DestroyALL();

// True once DestroyALL has seen every worker end within the bound.
bool ShutdownWasClean();

// After the browsers have closed: shuts the browser down, clears BrowserObservers and destroys
// the process-wide objects (DestroySingletons).
void ShutdownShell();

// Destroys GLDraw, CModelProcess, CDrawOnGL, CPrintConfig, ImageModle and CPrintModel, in that
// order, unless a worker may still use them (DestroyALL did not end cleanly, or never ran):
// then nothing is destroyed and that is logged. True when they were destroyed.
bool DestroySingletons();
