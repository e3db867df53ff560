#pragma once

#include <string>

// The printer page commands that move the platform and the nozzle, load and unload material,
// start, preview, stop, pause and resume jobs and run the calibrations (the handlers themselves
// are ChromeBrowserCallback functions named after their commands, defined beside this header's
// source). Work that talks to the printer runs on a worker of WorkerCounter::Shell(), which holds
// its own reference to the answer channel and answers once; the work itself is CPrintModel's
// printer service, its print job and the calibration, which meet only in the printer gate.
//
// "async_material_stop_puzzle" and "async_nozzle_move_stop" run on the UI thread while a worker
// of their family runs; the jog's stop blocks it while it waits for the printer to become idle
// (about 2 s, plus the gate's attempts).

// The last "direction" the page sent to "async_nozzle_move_start". UI thread only.
extern std::string g_nozzle_move_direction;

// Test programs: as at program start.
void ResetPrinterOperationCommandsForTests();
