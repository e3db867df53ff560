#pragma once

#include "base/OnceSingleton.h"
#include "geometry/CLayerModel.h"
#include "printing/LayerThreadParam.h"
#include "printing/PrintJobInputs.h"
#include "printing/PrintThreadParam.h"
#include "slicer/PrintMode.h"
#include "slicer/PrintProgress.h"
#include "slicer/SliceProgress.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The print job and the printer connection of the main program.
//
// The connection operations make a printer the one the printer link talks to: on USB by its
// serial number, or on Wi-Fi through PrinterWIFI, whose accepted socket is handed to the link.
// Each call into the link passes the printer gate. They block the caller's thread, a Wi-Fi one
// for up to tens of seconds, and hold no lock of their own: callers that must not overlap
// (the page's connection commands) serialise themselves. Every failure leaves the link in USB
// mode; only a successful Wi-Fi connection leaves it in Wi-Fi mode. The Wi-Fi password is never
// written to the log.
class CPrintModel : public OnceSingleton<CPrintModel> {
    friend class OnceSingleton<CPrintModel>;

public:
    ~CPrintModel() override = default;
    CPrintModel(const CPrintModel&) = delete;
    CPrintModel& operator=(const CPrintModel&) = delete;

    // The SD-card slot of the next job's information block, and where it returns after each use.
    static constexpr std::int32_t kDefaultJobSlot = 9;

    // Selects the USB printer whose description carries this serial number; true when the link
    // now talks to it.
    bool ConnectPrinter(const std::wstring& strSerial);
    // Asks the printer of this serial number, from the answered list of the last discovery (none
    // is run here), to connect back, and hands its socket to the link. On false strError holds
    // why, or is left as the caller set it when the printer connected but gave no usable socket.
    bool ConnectPrinter(std::wstring& strError, const std::wstring& strSerial,
                        const std::wstring& strPassword);
    // Discovers Wi-Fi printers on the remembered adapter (m_nNetDevice) first, then on adapters
    // 0 to 4 until one finds printers (m_nNetDevice is then that one, or -1); true when printers
    // answered. The answered list stays PrinterWIFI's until its next discovery: a caller that
    // reads or connects from it holds PrinterWIFI::Lock() around this call and its own use.
    bool SearchWifiPrinters();
    // As ConnectPrinter (Wi-Fi) after SearchWifiPrinters. A failed connection on the remembered
    // adapter does not lead to a search of the others.
    bool ConnectPrinter_WIFI_RefreshList(std::wstring& strError, const std::wstring& strSerial,
                                         const std::wstring& strPassword);
    // Connects the printer that was used last (settings "LastedPrinter_SN",
    // "LastedPrinter_ConnectType", "LastedPrinter_NET" of "Global"); true when it is connected.
    // A Wi-Fi printer is first looked for on USB, then on Wi-Fi with an empty password.
    bool ConnectLastedPrinterFromConfig();
    // Remembers the linked printer for the next start: serial number, connection type (0 USB,
    // 1 Wi-Fi) and network adapter. The settings file is written at shutdown.
    static void SaveLastedPrinter(const std::string& strSerial, std::int32_t nConnectType,
                                  std::int32_t nNetDevice);

    // The print entry of the page's print and preview workers (a preview when m_bPreview is
    // set). Checks the nozzle height (real print), that no job runs, that there is a model and
    // that all models share one layer thickness; a refusal is an error popup and starts
    // nothing. Otherwise the job runs on its own threads and this returns at once. Only one job
    // runs at a time: the job is taken atomically here and freed when it really ends.
    void Print();
    // Starts the slicing thread and, a clock second later, its monitor; false (the job then
    // ends) when they could not be started (the program exits).
    bool StartLayerThreads();
    // After slicing: asks for the front door, prepares the job for the printer and starts the
    // sending thread and, a clock second later, its monitor. False when the job ends here (door
    // question cancelled, program exit); the caller then frees the job.
    bool StartSendThreads();
    static void* Thread_Layer(LayerThreadParam* pParam);
    static void* Thread_Layer_Monitor(SliceProgress* pProgress);
    static void* Thread_Print(PrintThreadParam* pParam);
    static void* Thread_Print_Monitor(PrintProgress* pProgress);
    // True from an accepted Print to the real end of its job.
    static bool IsJobActive();
    // What the last job (a print or a preview) of this run passed to the engine's job driver,
    // kept by its sending thread just before the call; nothing before the first such call.
    static std::optional<PrintJobInputs> LastJobInputs();
    // The shutdown, before it joins the job threads: no job thread is started any more, so the
    // four handles stay as they are while it joins them.
    static void CloseJobStarts();

    // Printer service outside a job. Each runs to its end on the calling thread (a page
    // command's worker; MaterialStopPuzzle also on the UI thread) and answers whether it was
    // carried out; only the material operations show a popup. PlatMove, NozzleMoveStep and
    // NozzleMove_Start take the gate themselves and hold it while they move; the others pass it
    // call by call.
    //
    // Moves the platform to point m_nPlatPos (1..9: a 3 x 3 grid over the first calibration
    // box, x by (n - 1) / 3 and y by (n - 1) % 3), with the nozzle to m_dPlatLevel above the
    // calibrated nozzle height when m_bPlatLevelMove is set. Refused while the printer prints.
    bool PlatMove();
    // Moves the nozzle to height m_dNozzleMoveTo, first clamped to 0..dNozzleMaxHeight and
    // stored back; does not wait for the move.
    bool NozzleMoveTo();
    // One step up or down: 0.1 mm near the top (5 mm below it on model index 5, else 13 mm),
    // 5 mm elsewhere; true without a move when the nozzle is already at the top.
    bool NozzleMoveStep(bool bUp);
    // Jogs the nozzle up to the top or down to 1.1 mm, resending the move every 200 ms, until
    // it gets there, g_nozzle_move_stop is set (also before the call: its page command clears
    // it), the program exits, 5 position reads in a row fail, or dNozzleMaxHeight / 2 mm/s +
    // 10 s of passes have run. Holds the gate for the whole jog, so every other printer call
    // fails meanwhile; false only when the gate was not free at once.
    bool NozzleMove_Start(bool bUp);
    // Loads or unloads material: on a ready printer through its material program at the
    // temperature of the material on nozzle 1 (then MaterialStopPuzzle), on a paused one by
    // feeding axis 3. Waits for the printer to become idle; false when the status or the
    // material does not allow it (with a popup), when MaterialStopPuzzle stops it or when the
    // program exits.
    bool MaterialOperate(bool bLoad);
    // Stops a material operation and the printer's moves, the LED and, unless a print is
    // paused, the nozzle heater. Refused with a popup while the printer prints.
    bool MaterialStopPuzzle();
    // Stops the job: a running job's threads are told to stop first; while the job is being
    // sent that is all (the engine's abort stops the printer). A job on the printer is stopped,
    // the heaters turned off, ROM program 3 run and the axes sent home; false when the printer
    // does not become idle within 20 s.
    bool StopPrint();
    // Pauses a printing job and lowers the nozzle by 40 mm.
    bool PausePrint();
    // Resumes a paused job on an idle printer (the nozzle is not raised again first).
    bool ResumePrint();
    // Runs the job kept in SD slot m_nPrintJobPos again on a ready printer.
    bool ReprintFromSD();

    // Test programs: joins the ended job threads, forgets the object (as OnceSingleton) and puts
    // the process-wide job records and the job's start state back as at program start.
    static void ResetForTests();

    // Target height of the nozzle move, target point 1..9 of the platform move and its offset,
    // and whether that move also moves the vertical axis.
    double m_dNozzleMoveTo = 0.0;
    std::int32_t m_nPlatPos = 0;
    double m_dPlatLevel = 0.0;
    std::uint8_t m_bPlatLevelMove = 0;
    // The page sets these while a job's threads read them: the job is a preview; stop requests
    // to the slicing and the sending monitor (set and cleared together); the job slot.
    std::atomic<std::int32_t> m_bPreview{0};
    std::atomic<std::uint8_t> m_bStopLayer{0};
    std::atomic<std::uint8_t> m_bStopSend{0};
    std::atomic<std::int32_t> m_nPrintJobPos{kDefaultJobSlot};
    // Network adapter of the Wi-Fi printer; -1 none.
    std::int32_t m_nNetDevice = -1;
    std::mutex m_mutex;
    // Stop request of a material operation.
    std::atomic<std::uint8_t> m_bMaterialStop{0};

private:
    CPrintModel();
};

// Ends a running NozzleMove_Start when non-zero; its page command clears it before the jog.
extern std::atomic<std::int32_t> g_nozzle_move_stop;

// The threads of a print job (slicing, its monitor, sending, its monitor) and the worker of the
// persistent printer-status query. Each is empty until printing starts it; the shutdown releases
// g_sem_app_exit and joins those that are joinable.
extern std::thread g_hThreadLayer;
extern std::thread g_hThreadLayerMonitor;
extern std::thread g_hThreadPrint;
extern std::thread g_hThreadPrintMonitor;
extern std::thread g_hStatusThread;

// The records one print job works with, one each for the process: the job's layer model, the
// slicing progress and the slicing thread's argument, the sending thread's argument, the print
// options and the sending progress. A job start resets what it uses.
extern CLayerModel g_LayerModel;
extern SliceProgress g_SliceProgress;
extern LayerThreadParam g_LayerThreadParam;
extern PrintThreadParam g_PrintThreadParam;
extern PrintMode g_PrintMode;
extern PrintProgress g_PrintProgress;
