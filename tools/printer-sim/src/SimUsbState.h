#pragma once

#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One plugged-in (or unplugged) simulated printer.
struct SimUsbPrinter {
    SimUsbPrinterSetup setup;
    std::shared_ptr<CPrinterSimCore> pCore;
    bool bPresent = true;
    int nGeneration = 0; // changes at every unplug and replug; older handles are dead
    int nFailingTransfers = 0;
    int nCommandsBeforeUnplug = 0;              // counted down by commands; the printer leaves at 0
    std::size_t nPagesBeforeUnplug = 0;         // commits the job store holds before that countdown starts
    int nCommandsAfterPages = 0;                // the countdown's start once they are there
    int nEnumerationsUntilReplug = 0;           // counted down while away; the printer is back at 0
    std::deque<CPrinterSimCore::Reply> pending; // replies waiting on the IN pipe
};

// The simulated USB system, shared by the backend and its opened devices under one mutex.
struct SimUsbState {
    std::mutex mutex;
    std::vector<SimUsbPrinter> printers;
    bool bPipeTimeoutFails = false;
    int nEnumerations = 0;
    int nOpens = 0;
    int nOpenHandles = 0;
    int nFailedWrites = 0;
    int nWrites = 0;
    int nReads = 0;
    int nPipeResets = 0;
};
