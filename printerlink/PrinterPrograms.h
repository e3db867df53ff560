#pragma once

// The printer's program buffer, its built-in (ROM) programs, the program slots of its SD card
// and job control. Unless stated each returns 1 on success and 0 on failure.

// Empties the program buffer.
int ClearProgramBuf();
// Starts the buffered program, or resumes a paused one.
int StartResumeProgram();
int PauseProgram();
int StopProgram();

// Loads ROM program n (RomProgram, 0..31) into the program buffer; returns the printer's
// answer, 0 when none came or n is outside 0..31.
int LoadRomProg(int n);
// Empties the buffer, loads ROM program n and starts it; returns the start's result. Nothing
// of another caller comes between the three commands.
int LoadRunRomProg(int n);
// Marks the printer as initialising (SV_PRINTER_STATUS 0) and runs its initialisation program.
int InitialPrinter();
// Heats nozzle 1 or 2 to nDegrees and runs its load (Extrude) or unload (Withdraw) program;
// returns the start's result, 0 for another nozzle.
int ExtrudeMaterial(int nNozzle, int nDegrees);
int WithdrawMaterial(int nNozzle, int nDegrees);

// The layer at which the last job stopped; -1 on failure or with firmware older than 351.
int GetStopLayer();
// Resumes the stopped job; returns the printer's answer, 0 on failure or with firmware older
// than 351.
int ResumeStopedJob();

// Runs the program kept on the SD card.
int ReadCMDFromSD();
// Makes SD program slot nSlot (0..255) the program buffer (nFlag is the printer's); a negative
// slot returns to the printer's own buffer. 1 only when every command it sends succeeded.
int UseSDProgramBuf(int nSlot, int nFlag);
