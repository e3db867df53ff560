#pragma once

#include "base/OnceSingleton.h"

#include <thread>

// The print job and the printer connection of the main program. Until printing is built, the
// operations that need it only record their call in the log.
class CPrintModel : public OnceSingleton<CPrintModel> {
    friend class OnceSingleton<CPrintModel>;

public:
    ~CPrintModel() override = default;
    CPrintModel(const CPrintModel&) = delete;
    CPrintModel& operator=(const CPrintModel&) = delete;

    // Connects the printer that was used last (settings "LastedPrinter_SN",
    // "LastedPrinter_ConnectType", "LastedPrinter_NET" of "Global"); true when it is connected.
    bool ConnectLastedPrinterFromConfig();

private:
    CPrintModel();
};

// The threads of a print job (slicing, its monitor, sending, its monitor) and the worker of the
// persistent printer-status query. Each is empty until printing starts it; the shutdown releases
// g_sem_app_exit and joins those that are joinable.
extern std::thread g_hThreadLayer;
extern std::thread g_hThreadLayerMonitor;
extern std::thread g_hThreadPrint;
extern std::thread g_hThreadPrintMonitor;
extern std::thread g_hStatusThread;
