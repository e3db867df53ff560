#pragma once

// The printer's status (system variable SV_PRINTER_STATUS).
enum PrinterStatusCode : int {
    KS_INITIALISING = 0, // set by InitialPrinter until the printer has initialised itself
    KS_READY = 1,
    KS_PRINTING = 2, // set by every layer of a job
    KS_PAUSE = 3,    // set by a job's pause point
    KS_SENDING = 19, // set while a job is transferred
};
