#pragma once

// Single system variables of the printer and the printer's function mask and print time.
// Unless stated each returns the read's or write's result, 1 or 0; a failed read leaves its
// out-parameter unchanged.

// *pStatus := the printer status (PrinterStatusCode).
int GetPrinterStatus(int* pStatus);
int SetPrinterStatus(int nStatus);
int GetCurLayer(int* pLayer);
// *pHeight := the current height in mm.
int GetCurHeight(float* pHeight);
int GetFinishedPrecent(int* pPercent);
int GetTimeRemaining(int* pRemaining);
// *pRunning := 1 when a program runs or is paused (the printer tells the two apart only by its
// status), else 0.
int IsRunningProgram(int* pRunning);
// The same question as IsRunningProgram.
int IsPauseProgram(int* pPaused);
// Full-precision axis positions while the flag is nonzero.
int SetZPrecision(int nFlag);

// The printer's function mask; 0 on failure or with firmware older than 351.
int GetSystemFuncs();
// Sets (nSet nonzero) or clears the bits of nMask in the printer's function mask and returns
// the mask the printer then reports; 0 on failure or with firmware older than 351.
int SetSystemFuncs(int nMask, int nSet);
// The printer's total print time; -1 on failure or with firmware older than 351.
int GetTotalPrintTime();
