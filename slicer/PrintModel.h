#pragma once

#include "geometry/C2DCompTable.h"
#include "geometry/CLayer.h"
#include "geometry/KS_CList.h"
#include "printerlink/ILinkClock.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintMode.h"
#include "slicer/PrintProgress.h"

// The print-job driver's exports: printing (or only estimating) the sliced models.

// Results of PrintModel, also left in PrintProgress::nResult.
enum PrintResult : int {
    PRINT_NOT_READY = 1,         // printer status not ready, or its system not idle
    PRINT_DATA_AFTER_EMPTY = 2,  // a layer with extrusion follows an empty layer
    PRINT_MATERIAL_SHORT = 3,    // not enough material for nozzle 1, and no question allowed
    PRINT_SUPPORT_SHORT = 4,     // not enough support material, and no question allowed
    PRINT_CANCELLED = 5,         // cancelled through bCancel
    PRINT_SEND_FAILED = 6,       // sending records failed
    PRINT_BAD_STATUS = 7,        // printer status neither ready nor sending while streaming
    PRINT_NO_START_PROGRAM = 8,  // the job-start program (ROM 2), or the job-end program, missing
    PRINT_UNUSABLE_SETTINGS = 9, // null record, options or progress, unusable options or profile
    PRINT_DONE = 100,            // estimated only, or sent and started
};

// Reasons of AbortPrint.
enum AbortReason : int {
    ABORT_CANCEL = 1,
    ABORT_TRANSFER = 2,
    ABORT_STATUS = 3,
};

// Compiles every layer of the sliced models twice (estimate, then records), checks the printer
// and its material, sends the job through the printer link and starts it. pModels null means the
// engine's sliced-model list; nProfile (0..9) selects pPrinter->sets; pTemperatures, when given,
// holds nozzle 1, nozzle 2 and platform temperatures. pPrinter is modified: its material
// counters and dNozzleOffsets[2]. Options with a start point that is not a number (or, when it is
// used, lies outside the printer's dXMin..dXMax, dYMin..dYMax), or a speed factor, speed or
// acceleration multiplier that is not a positive number, give PRINT_UNUSABLE_SETTINGS before
// anything is sent. The caller clears pProgress->bCancel and sets nAsk before the
// call; a stop given at any time after that is honoured. Every end releases the engine's
// sliced-model list. Returns a PrintResult.
int PrintModel(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile, PrintMode* pMode,
               C2DCompTable* pCompTable, PrintProgress* pProgress, const double* pTemperatures);

// Adds layer n (counted from 1) of every CLayerModel* of pModels to pTarget, each shifted by its
// model offset in x and y. pTarget's height becomes that of the last model having a layer n
// minus that model's first layer height. False, with height -100000, when no model has layer n.
bool MergeLayerOfModels(KS_CList<void*, void*>* pModels, int n, CLayer* pTarget);

// Stops the printer after a cancel or a failure (AbortReason): waits 500 ms, stops every motion,
// waits up to 3 s for the system to be idle, leaves the SD program slot, marks the printer ready
// (cancel only) and runs its abort program.
void AbortPrint(int nReason);

// The clock of the driver's waits and of the process's job transfer (null: the system clock).
// It must outlive its use.
void SetPrintModelClock(ILinkClock* pClock);
ILinkClock& PrintModelClock();
