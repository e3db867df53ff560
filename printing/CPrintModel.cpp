/*
 * Carries a print job from acceptance to the last layer sent, and handles the printer connections
 * and hand-driven movements around it. Print takes the single job slot and starts a slicing thread
 * with a monitor; that monitor starts a sending thread with a second monitor, and whichever step
 * ends the job frees the slot. The threads share the global parameter blocks and progress records
 * below, so these must be filled before a thread starts. Stop requests arrive as member flags,
 * which the monitors turn into the progress record's bCancel. Printer commands go through the
 * PrinterCtrl gate, while code that already holds the gate calls the link's global functions
 * directly.
 */
#include "printing/CPrintModel.h"

#include "base/ConfigStore.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "base/ServiceRecordLists.h"
#include "Interface/PageReply.h"
#include "printerlink/HeaterType.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterStatusCode.h"
#include "printing/CPrintConfig.h"
#include "printing/Calibration.h"
#include "printing/HostIdentifier.h"
#include "printing/IPrintScene.h"
#include "printing/PrintJobParams.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "printing/PrintingEnvironment.h"
#include "slicer/PrintJobInfo.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

// Read by NozzleMove_Start after each pass and not cleared there, so it must be 0 before a jog
// begins; a value left set ends the jog after its first pass.
std::atomic<std::int32_t> g_nozzle_move_stop{0};

// A std::thread that is destroyed or assigned while still joinable terminates the process, so
// these handles have to be joined before the program's globals are destroyed. The four job handles
// are filled through StartJobThread.
std::thread g_hThreadLayer;
std::thread g_hThreadLayerMonitor;
std::thread g_hThreadPrint;
std::thread g_hThreadPrintMonitor;
std::thread g_hStatusThread;

// The parameter blocks carry plain pointers to these objects into the threads. They are globals so
// that the pointers stay good after the function that started a thread has returned.
CLayerModel g_LayerModel;
SliceProgress g_SliceProgress;
LayerThreadParam g_LayerThreadParam;
PrintThreadParam g_PrintThreadParam;
PrintMode g_PrintMode;
PrintProgress g_PrintProgress;

namespace {

// Guards g_LastJobInputs, which the sending thread writes while other threads may ask for a copy.
std::mutex g_mtxLastJobInputs;
std::optional<PrintJobInputs> g_LastJobInputs;

constexpr std::string_view kGlobal = "Global";
constexpr std::string_view kLastedSerialKey = "LastedPrinter_SN";
constexpr std::string_view kLastedTypeKey = "LastedPrinter_ConnectType";
constexpr std::string_view kLastedNetKey = "LastedPrinter_NET";

// Used both for the stored "LastedPrinter_ConnectType" text and for comparison with
// CPrintConfig::m_nPrinterConnectType, so the two must keep the same meaning.
constexpr std::int32_t kConnectUsb = 0;
constexpr std::int32_t kConnectWifi = 1;
// Adapters searched when the remembered one finds no printer.
constexpr std::int32_t kSearchedAdapters = 5;

// A job's pairs of threads start this far apart, and its monitors poll this often.
constexpr std::chrono::milliseconds kJobPause{1000};
// The input port that reads non-zero while the front door is open.
constexpr int kFrontDoorPort = 3;
// The offset of a preview's thicknesses: the slicing engine appends such slices.
constexpr double kPreviewThicknessOffset = 1000.0;
// Status checks after a reconnection, a job pause apart, until the printer sends again.
constexpr int kReconnectChecks = 10;
constexpr std::int32_t kStatusSending = 19;
// What PrinterCtrl::PrintModel answers when the gate could not be had. It is also stored as the
// job's nResult: being non-zero, it ends the sending monitor's loop like an engine result.
constexpr std::int32_t kGateFailed = -1;

// The job is taken by an accepted Print and freed at its real end.
std::atomic<bool> g_bJobActive{false};
// Whether the running job is a preview, fixed when Print accepts it.
std::atomic<bool> g_bJobPreview{false};
// Layers the last slicing produced over all models.
std::atomic<std::int32_t> g_nSlicedLayers{0};
// The thickness every model of the running job is sliced with.
std::atomic<double> g_dJobThickness{0.0};
// The engine's copy of the printer record; its changed fields go back to CPrintConfig.
tag_KSPrint g_JobRecord;
// Handles are written only under this lock, and only while starts are open.
std::mutex g_mtxJobStarts;
// Guarded by g_mtxJobStarts. Once true, StartJobThread refuses every start until ResetForTests
// opens it again.
bool g_bJobStartsClosed = false;

// Must run exactly where a job really ends: Print calls it when a start is refused, after that the
// monitors do. The preview flag and the thickness keep their values until the next accepted Print
// replaces them.
void EndJob()
{
    g_bJobActive = false;
}

void ErrorPopup(const std::wstring& strText)
{
    ShowPopupTips(2, 0, TranslateText(L"ERROR"), strText);
}

// Joins the handle's ended thread and starts fn on it; false when starts are closed.
template <class Function> bool StartJobThread(std::thread& handle, Function&& fn)
{
    // The lock is held through the join as well, so the thread being joined must not itself be
    // waiting to start another one, and a thread must not restart its own handle.
    const std::lock_guard lock(g_mtxJobStarts);
    if (g_bJobStartsClosed)
        return false;
    // The previous job's thread stays joinable even after its function has returned, and assigning
    // over it would terminate the process.
    if (handle.joinable())
        handle.join();
    handle = std::thread(std::forward<Function>(fn));
    return true;
}

// Gives every visible model of a preview its thickness plus the offset; the result is what
// RestoreThicknesses puts back exactly after slicing.
std::list<std::pair<std::int32_t, SliceParam>> OffsetPreviewThicknesses(IPrintScene& scene)
{
    std::list<std::int32_t> ids;
    scene.GetModelIdList(ids);
    std::list<std::pair<std::int32_t, SliceParam>> kept;
    for (const std::int32_t nId : ids) {
        SliceParam param;
        // A model whose parameters cannot be read gets no offset and no entry in the result, so it
        // is not written to afterwards either.
        if (!scene.GetModelSliceParam(nId, param))
            continue;
        // The copy is taken before the offset is added. A thickness of 0.2 goes to the scene as
        // 1000.2, and subtracting 1000 again in floating point would not give exactly 0.2.
        kept.emplace_back(nId, param);
        param.dLayerThick += kPreviewThicknessOffset;
        scene.SetModelSliceParam(nId, param);
    }
    return kept;
}

// An empty list changes nothing, which is why the slicing thread can call this for real jobs as
// well as for previews.
void RestoreThicknesses(IPrintScene& scene, const std::list<std::pair<std::int32_t, SliceParam>>& kept)
{
    for (const auto& [nId, param] : kept)
        scene.SetModelSliceParam(nId, param);
}

// An empty result means that nothing is asked, and the sending monitor tests for exactly that. An
// unknown code still gives a text, so the engine is not left waiting for an answer. The no-break
// spaces belong to the text that is looked up, so they must not be turned into plain ones.
std::wstring QuestionText(std::int32_t nAsk)
{
    switch (nAsk) {
    case PrintProgress::kAskAllowed:
        return {};
    case PrintProgress::kAskMaterial:
        return TranslateText(L"ERROR: Printer\u00A0material\u00A0shortage,still continue?");
    case PrintProgress::kAskSupport:
        return TranslateText(L"ERROR: Printer support material shortage,still continue?");
    case PrintProgress::kAskReconnect:
        return TranslateText(L"ERROR: Data transfer failed, try again?");
    default:
        return TranslateText(L"ERROR: Other error ") + ToWString(nAsk) + L"\r\n";
    }
}

// Each unit is cut off, not rounded: 3725.9 seconds give 1 hour, then 125.9 / 60 = 2 minutes, then
// 5 seconds. Material is rounded to two decimals, so 12.346 shows as "12.35". The line breaks are
// markup because the page displays the text.
std::wstring SummaryText(double dSeconds, double dMaterial)
{
    const auto nHours = static_cast<std::int32_t>(dSeconds / 3600);
    const auto nMinutes = static_cast<std::int32_t>((dSeconds - 3600.0 * nHours) / 60);
    const auto nSeconds = static_cast<std::int32_t>(dSeconds - 3600.0 * nHours - 60.0 * nMinutes);
    char szMaterial[64];
    std::snprintf(szMaterial, sizeof(szMaterial), "%.2f", dMaterial);
    return TranslateText(L"Print: ") + ToWString(nHours) + TranslateText(L"H") + L" " + ToWString(nMinutes) +
           TranslateText(L"M") + L" " + ToWString(nSeconds) + TranslateText(L"S") + L"</br>" +
           TranslateText(L"Material: ") + FromUtf8(szMaterial) + L" " + TranslateText(L"g") + L"</br>";
}

// The whole text as a decimal number; empty when it is not one (or does not fit).
template <class Number> std::optional<Number> ParseDecimal(std::string_view text)
{
    Number value{};
    // std::from_chars takes no leading space or plus sign, and a minus sign only for signed types.
    // "12a" yields 12 but stops at the letter, so the comparison with the end of the text rejects
    // it; 4294967296 is out of range for a 32-bit unsigned serial number.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Meant for any result other than 1, which ConnectPrinter treats as success; a 1 passed in here
// would come out as a numbered connection error.
std::wstring WifiFailureText(std::int32_t nResult)
{
    switch (nResult) {
    case 0:
        return TranslateText(L"ERROR: Printer no response");
    case PrinterWIFI::WIFI_STATE_PASSWORD_ERROR:
        return TranslateText(L"ERROR: Printer password error");
    case PrinterWIFI::WIFI_STATE_OTHER_CLIENT:
        return TranslateText(L"ERROR: Printer connected by other clients");
    case PrinterWIFI::WIFI_STATE_NO_CERTIFICATION:
        return TranslateText(L"ERROR: Printer none certification");
    default:
        // The message table knows the text without its ": ", so that is appended with the number.
        return TranslateText(L"ERROR: Printer connection error") + L": " + ToWString(nResult);
    }
}

// The accepted socket of the answered printer with this serial number: -1 when it gave none,
// empty when no answered printer has it.
std::optional<int> AnsweredSocket(const PrinterWIFI& wifi, std::optional<std::uint32_t> nSerial)
{
    // A serial number that did not parse ends the loop before its first pass. The caller must hold
    // the PrinterWIFI lock, because the answered list belongs to the latest search and another
    // search may replace it.
    for (std::int32_t i = 0; nSerial && i < wifi.m_nCount; ++i)
        if (wifi.m_pAnswered[static_cast<std::size_t>(i)]->announce.nSerialNumber == *nSerial)
            return wifi.m_pAnswered[static_cast<std::size_t>(i)]->nSocket;
    return std::nullopt;
}

// Printer operations outside a job.
constexpr int kIdleWaitSeconds = 20;
constexpr int kPauseIdleWaitSeconds = 5;
// Axis numbers for the link's motor calls. Z positions are negative above zero: a nozzle height of
// 50 is commanded as -50, a negative relative jog raises the nozzle and a positive one moves it
// back toward 0.
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
constexpr int kAxisFeed = 3;
constexpr double kPlatSpeed = 50.0;
constexpr double kNozzleSpeed = 15.0;
constexpr double kHomeSpeed = 30.0;
constexpr double kFastJogSpeed = 10.0;
constexpr double kSlowJogSpeed = 2.0;
// Distances of one NozzleMoveStep, near the top and elsewhere. The coarse step must not exceed the
// smallest value of NearTopMargin, or a step begun just below the margin could pass the top.
constexpr double kFineStep = 0.1;
constexpr double kCoarseStep = 5.0;
// The jog down ends at this height, and slows within this distance of the top.
constexpr double kJogFloor = 1.1;
constexpr double kJogSlowTopDown = 1.0;
constexpr std::chrono::milliseconds kJogPass{200};
// Position reads in a row that may fail before the jog gives up, and the time its passes may
// take beyond a whole slow travel: a lost stop must not hold the gate for good.
constexpr int kJogReadFailures = 5;
constexpr double kJogSpareSeconds = 10.0;
// Added to the Z position after a pause, which reduces the nozzle height by this amount.
constexpr double kPauseDrop = 40.0;
constexpr double kFeedDistance = 1000.0;
constexpr double kFeedSpeed = 50.0;
constexpr std::int32_t kStopRomProgram = 3;
constexpr std::chrono::milliseconds kMoveSettle{10};
constexpr std::chrono::milliseconds kPauseSettle{100};
constexpr std::chrono::milliseconds kStopSettle{500};
constexpr std::chrono::milliseconds kMaterialPoll{1000};

// How far below the top the nozzle moves slowly and steps finely.
double NearTopMargin(std::int32_t nModelIndex)
{
    return nModelIndex == 5 ? 5.0 : 13.0;
}

// The nozzle's height (the magnitude of axis 2's position), read without the gate by a caller
// that holds it; empty when the read fails.
std::optional<double> ReadNozzleHeight(const tag_KSPrint& record)
{
    double dPosition = 0.0;
    // A result of 0 from the link means the read failed, and dPosition then says nothing about the
    // nozzle. The sign is dropped because raised positions are negative.
    if (::GetMotorPos(kAxisZ, &record, &dPosition) == 0)
        return std::nullopt;
    return std::fabs(dPosition);
}

// Keeps what the sending thread is about to pass to the engine, so the job can be checked and
// run again after it ended.
void KeepJobInputs(const PrintThreadParam& param, const tag_KSPrint& record, const C2DCompTable& table,
                   const std::array<double, 3>& temperatures)
{
    // Called just before PrintModel, so the inputs are kept even when the gate then refuses the
    // job. The table lives on the sending thread's stack and therefore has to be kept by content;
    // pMode and pProgress must not be null.
    PrintJobInputs inputs;
    inputs.bNullModelList = param.pModels == nullptr;
    inputs.record = record;
    inputs.nSetIndex = param.nSetIndex;
    inputs.mode = *param.pMode;
    inputs.temperatures = temperatures;
    inputs.nAsk = param.pProgress->nAsk;
    inputs.bCancel = param.pProgress->bCancel;
    inputs.bEstimateOnly = param.pProgress->bEstimateOnly;
    inputs.clip = g_LayerThreadParam.clipBox;
    inputs.KeepTable(table);
    // The record is built first and only moved in under the lock, so a reader waits no longer than
    // the move takes.
    const std::lock_guard lock(g_mtxLastJobInputs);
    g_LastJobInputs = std::move(inputs);
}

} // namespace

CPrintModel::CPrintModel() = default;

// Wi-Fi mode is switched off before the attempt so that the gate addresses USB. It stays off when
// the attempt fails, so a Wi-Fi connection in use before is given up either way.
bool CPrintModel::ConnectPrinter(const std::wstring& strSerial)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.SetWifiMode(0);
    const bool bConnected = gate.ConnectUSBPrinter(ToUtf8(strSerial).c_str()) != 0;
    WriteLog(L"ConnectPrinter[USB]:", strSerial, L" ", bConnected ? L"OK" : L"Error");
    return bConnected;
}

// Works on the list of answered printers from an earlier search and does not search itself. The
// serial number must be decimal text that fits 32 bits, since the socket is found by comparing
// numbers.
bool CPrintModel::ConnectPrinter(std::wstring& strError, const std::wstring& strSerial,
                                 const std::wstring& strPassword)
{
    const std::string serial = ToUtf8(strSerial);
    int hSocket = -1;
    {
        PrinterWIFI& wifi = *PrinterWIFI::Instance();
        // ConnectPrinter_WIFI_RefreshList already holds this lock when it calls here, so the lock
        // has to be re-entrant for its thread. It covers setting the host identity and password,
        // connecting and picking the socket, so another thread cannot swap the password or the
        // list in between.
        const PrinterWIFI::Guard sequence = wifi.Lock();
        wifi.m_host.SetHostID(HostIdentifier::Read());
        wifi.m_host.SetPassword(ToUtf8(strPassword));
        const std::int32_t nResult = wifi.ConnectPrinter(serial);
        if (nResult != 1) {
            strError = WifiFailureText(nResult);
        } else if (const std::optional<int> socket =
                       AnsweredSocket(wifi, ParseDecimal<std::uint32_t>(serial))) {
            hSocket = *socket;
        } else {
            strError = L"ERROR: Get socket error";
        }
    }
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const bool bConnected = hSocket >= 0;
    // The mode is set before the socket is handed in. The failing branch also undoes the Wi-Fi
    // mode that ConnectPrinter_WIFI_RefreshList switched on in advance.
    if (bConnected) {
        gate.SetWifiMode(1);
        gate.SetWifiSockin(hSocket);
    } else {
        gate.SetWifiMode(0);
    }
    WriteLog(L"ConnectPrinter[WIFI]:", strSerial, L" ", bConnected ? L"OK " : L"Error ",
             bConnected ? std::wstring() : strError, L" Socket: ", ToWString(bConnected ? hSocket : 0));
    return bConnected;
}

// Tries the remembered adapter first and then 0 to 4 in order, stopping at the first that finds a
// printer. With 2 remembered and the printer on 1, the order is 2, 0, 1 and 1 is remembered; when
// all fail, m_nNetDevice ends as -1, so the next search starts without a remembered adapter.
bool CPrintModel::SearchWifiPrinters()
{
    PrinterWIFI& wifi = *PrinterWIFI::Instance();
    const PrinterWIFI::Guard sequence = wifi.Lock();
    const auto discoverOn = [&wifi](std::int32_t nIndex) {
        WriteLog(L"SelectNetDevice ", ToWString(nIndex));
        wifi.SelectNetDevice(nIndex);
        const std::int32_t nFound = wifi.DiscoverPrinters();
        if (nFound > 0)
            WriteLog(L"Printer is found: ", ToWString(nFound));
        return nFound > 0;
    };
    // A negative m_nNetDevice means no adapter is remembered, and the first attempt is skipped.
    bool bFound = m_nNetDevice >= 0 && discoverOn(m_nNetDevice);
    for (std::int32_t nIndex = 0; !bFound && nIndex < kSearchedAdapters; ++nIndex) {
        bFound = discoverOn(nIndex);
        m_nNetDevice = bFound ? nIndex : -1;
        if (!bFound)
            WriteLog(L"Printer not found in NetDevice ", ToWString(nIndex));
    }
    return bFound;
}

// Searches and then connects under one lock. A failed search puts the gate back to USB mode here;
// after a successful search ConnectPrinter settles the mode for both outcomes.
bool CPrintModel::ConnectPrinter_WIFI_RefreshList(std::wstring& strError, const std::wstring& strSerial,
                                                  const std::wstring& strPassword)
{
    WriteLog(L"ConnectPrinter_WIFI_RefreshList Begin,SN:", strSerial);
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // Until the socket is handed in, other threads' printer commands fail at once rather than
    // going to a USB printer.
    gate.SetWifiMode(1);
    // The answered list must stay the one this search found until the connection has used it.
    const PrinterWIFI::Guard sequence = PrinterWIFI::Instance()->Lock();
    if (!SearchWifiPrinters()) {
        strError = TranslateText(L"ERROR: Printer connection error");
        gate.SetWifiMode(0);
        return false;
    }
    return ConnectPrinter(strError, strSerial, strPassword);
}

// All three keys must be present and the serial number not empty, otherwise nothing is attempted.
// A printer remembered as USB is tried by USB alone, one remembered as Wi-Fi by USB first and then
// over the network.
bool CPrintModel::ConnectLastedPrinterFromConfig()
{
    std::string serial;
    std::string type;
    std::string net;
    if (!GetConfigValue(serial, kGlobal, kLastedSerialKey) ||
        !GetConfigValue(type, kGlobal, kLastedTypeKey) || !GetConfigValue(net, kGlobal, kLastedNetKey) ||
        serial.empty())
        return false;
    const std::wstring strSerial = FromUtf8(serial);
    // A type that is not a number stays an empty optional, which is unequal to both connection
    // types, so it ends in the false return below.
    const std::optional<std::int32_t> nType = ParseDecimal<std::int32_t>(type);
    if (nType == kConnectUsb)
        return ConnectPrinter(strSerial);
    if (nType != kConnectWifi)
        return false;
    // The printer may be plugged in by USB now.
    if (ConnectPrinter(strSerial))
        return true;
    // A stored adapter that is not a number counts as unknown: every adapter is searched.
    m_nNetDevice = ParseDecimal<std::int32_t>(net).value_or(-1);
    // Callers of this function learn only success or failure, so the reason is dropped. The stored
    // settings hold no password, hence the empty one.
    std::wstring strError;
    return ConnectPrinter_WIFI_RefreshList(strError, strSerial, L"");
}

// Writes the three keys that ConnectLastedPrinterFromConfig requires together; leaving one out
// would make the next start skip the reconnection. The results of the writes are not reported.
void CPrintModel::SaveLastedPrinter(const std::string& strSerial, std::int32_t nConnectType,
                                    std::int32_t nNetDevice)
{
    SetConfigValue(kGlobal, kLastedSerialKey, strSerial);
    SetConfigValue(kGlobal, kLastedTypeKey, ToString(nConnectType));
    SetConfigValue(kGlobal, kLastedNetKey, ToString(nNetDevice));
}

void CPrintModel::ResetForTests()
{
    {
        // The joins happen under the lock that StartJobThread needs, so the last job must be past
        // its thread starts before this is called. The globals are reset after the joins because
        // the job threads work on them.
        const std::lock_guard lock(g_mtxJobStarts);
        for (std::thread* handle : {&g_hThreadLayerMonitor, &g_hThreadLayer, &g_hThreadPrintMonitor, &g_hThreadPrint})
            if (handle->joinable())
                handle->join();
        g_bJobStartsClosed = false;
    }
    g_bJobActive = false;
    g_bJobPreview = false;
    g_nSlicedLayers = 0;
    g_dJobThickness = 0.0;
    g_JobRecord = tag_KSPrint{};
    g_LayerModel.ReleaseLayerList();
    for (std::atomic<std::int32_t>* field : {&g_SliceProgress.bCancel, &g_SliceProgress.nTotalLayer,
                                             &g_SliceProgress.nCurLayer, &g_SliceProgress.bFinished})
        field->store(0);
    g_SliceProgress.dCurHeight = 0.0;
    g_LayerThreadParam.pLayerModel = nullptr;
    g_LayerThreadParam.pProgress = nullptr;
    g_LayerThreadParam.clipBox = CBoundBox2D();
    g_PrintThreadParam.pPrinter = nullptr;
    g_PrintThreadParam.nSetIndex = 0;
    g_PrintThreadParam.pMode = nullptr;
    g_PrintThreadParam.pProgress = nullptr;
    g_PrintMode = PrintMode{};
    {
        const std::lock_guard lock(g_mtxLastJobInputs);
        g_LastJobInputs.reset();
    }
    g_nozzle_move_stop = 0;
    for (std::atomic<std::int32_t>* field : {&g_PrintProgress.nResult, &g_PrintProgress.bCancel,
                                             &g_PrintProgress.bEstimateOnly, &g_PrintProgress.nTotalLayer,
                                             &g_PrintProgress.nCurLayer, &g_PrintProgress.nReserved,
                                             &g_PrintProgress.nAsk})
        field->store(0);
    for (std::atomic<double>* field :
         {&g_PrintProgress.dMaterial, &g_PrintProgress.dSupportMaterial, &g_PrintProgress.dTotalTime})
        field->store(0.0);
    OnceSingleton<CPrintModel>::ResetForTests();
}

// Hands out a copy, so the caller can use it while a new job replaces the original. Empty until a
// job has reached its sending stage; afterwards it stays even when the job has ended.
std::optional<PrintJobInputs> CPrintModel::LastJobInputs()
{
    const std::lock_guard lock(g_mtxLastJobInputs);
    return g_LastJobInputs;
}

// Also true in the pauses between slicing and sending, when neither of the running flags in
// CPrintConfig is set. StopPrint depends on that to catch a job in such a gap.
bool CPrintModel::IsJobActive()
{
    return g_bJobActive.load();
}

// Waits for a start in progress and then blocks later ones. After it returns the job handles no
// longer change, so they can be joined without the lock; threads already running are not stopped
// by it.
void CPrintModel::CloseJobStarts()
{
    const std::lock_guard lock(g_mtxJobStarts);
    g_bJobStartsClosed = true;
}

void CPrintModel::Print()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    const bool bPreview = m_bPreview != 0;
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    if (!bPreview) {
        std::wstring strError;
        // Checked before the job slot is taken, so this refusal has nothing to free. A preview
        // skips it, as it later skips the front door question and the job record on the printer.
        if (!CheckNozzleHeight(record.dNozzleHeight, strError)) {
            ErrorPopup(strError);
            return;
        }
    }
    bool bIdle = false;
    // The slot is taken by the last operand, so it is touched only when both threads are idle, and
    // of two simultaneous calls just one gets it. The running flags are needed besides the slot
    // because a monitor frees the slot on a stop while its worker may still be winding down.
    if (config.m_bLayerIsRuning || config.m_bSendIsRuning || !g_bJobActive.compare_exchange_strong(bIdle, true)) {
        ErrorPopup(TranslateText(L"ERROR: Task cannot be performed during printing"));
        return;
    }
    IPrintScene* scene = PrintingEnvironment::Scene();
    if (scene == nullptr || scene->IsSceneEmpty()) {
        ErrorPopup(TranslateText(L"ERROR:Model does not exist"));
        EndJob();
        return;
    }
    double dThickness = 0.0;
    std::int32_t nSetIndex = 0;
    // From the slot's capture onward each refusal has to call EndJob, or later calls of Print
    // would be turned away as if a job were running.
    if (!JobThickness(*scene, record, dThickness, nSetIndex)) {
        ErrorPopup(kThicknessMismatch);
        EndJob();
        return;
    }
    // Fixed here for the whole job. The sending stage uses this value instead of the stored print
    // parameters, which the user may change while the models are being sliced.
    g_dJobThickness = dThickness;
    g_PrintThreadParam.nSetIndex = nSetIndex;
    g_bJobPreview = bPreview;
    if (!bPreview)
        ServiceRecordLists::Instance()->AddServiceRecord();
    // On success the job now belongs to the monitors and Print must not free it; on failure no
    // monitor was started that would.
    if (!StartLayerThreads())
        EndJob();
}

bool CPrintModel::StartLayerThreads()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    g_LayerModel.ReleaseLayerList();
    // A stop requested during an earlier job would otherwise end this one at its monitor's first
    // look.
    m_bStopLayer = 0;
    m_bStopSend = 0;
    g_LayerThreadParam.pLayerModel = &g_LayerModel;
    g_LayerThreadParam.pProgress = &g_SliceProgress;
    // The result is not checked: when no new description can be had, the record held by
    // CPrintConfig is used as it stands.
    config.GetPrinterInformation();
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    // The slices are clipped to the printer's build area in X and Y.
    g_LayerThreadParam.clipBox = CBoundBox2D(CPoint2D(record.dXMin, record.dYMin), CPoint2D(record.dXMax, record.dYMax));
    config.m_nLayer_CurLayer = 0;
    config.m_nLayer_TotalLayer = 0;
    // Cleared before the monitor can look, so a late slicing thread is not taken for a done one.
    g_SliceProgress.bFinished = 0;
    g_SliceProgress.bCancel = 0;
    g_nSlicedLayers = 0;
    if (!StartJobThread(g_hThreadLayer, [] { Thread_Layer(&g_LayerThreadParam); }))
        return false;
    // Without a monitor nobody would pass on a stop, so the slicing is cancelled right here when
    // the program shuts down or starts are closed. The false result lets Print free the job.
    if (PrintingEnvironment::WaitAppExit(kJobPause) ||
        !StartJobThread(g_hThreadLayerMonitor, [] { Thread_Layer_Monitor(&g_SliceProgress); })) {
        g_SliceProgress.bCancel = 1;
        return false;
    }
    return true;
}

void* CPrintModel::Thread_Layer(LayerThreadParam* pParam)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    config.m_bLayerIsRuning = true;
    SliceProgress& progress = *pParam->pProgress;
    progress.bCancel = 0;
    progress.bFinished = 0;
    progress.nTotalLayer = 0;
    progress.nCurLayer = 0;
    progress.dCurHeight = 0.0;
    // Drops the slices of the previous job before SliceAll makes new ones.
    ReleaseAllSlicedModels();
    std::int32_t nLayers = 0;
    if (IPrintScene* scene = PrintingEnvironment::Scene()) {
        std::list<std::pair<std::int32_t, SliceParam>> kept;
        // The scene carries the raised thicknesses only while SliceAll runs; they are put back
        // before the monitor is told that slicing is done.
        if (g_bJobPreview)
            kept = OffsetPreviewThicknesses(*scene);
        nLayers = scene->SliceAll(&progress, pParam->clipBox);
        RestoreThicknesses(*scene, kept);
    }
    // Must be stored before bFinished is set, because the monitor reads the count as soon as it
    // sees that flag. Without a scene the count stays 0, which the monitor reports as a slicing
    // error.
    g_nSlicedLayers = nLayers;
    progress.bFinished = 1;
    config.m_bLayerIsRuning = false;
    return nullptr;
}

// Feeds the slicing progress to the page once per pause and decides how the job goes on: an error
// popup for no layers, otherwise the sending stage.
void* CPrintModel::Thread_Layer_Monitor(SliceProgress* pProgress)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    CPrintModel& model = *Instance();
    while (pProgress->bFinished == 0) {
        // A stop raises bCancel and frees the slot without waiting for the slicing thread. Until
        // that thread ends, m_bLayerIsRuning still makes Print refuse a new job.
        if (PrintingEnvironment::WaitAppExit(kJobPause) || model.m_bStopLayer != 0) {
            pProgress->bCancel = 1;
            EndJob();
            return nullptr;
        }
        config.m_nLayer_TotalLayer = pProgress->nTotalLayer.load();
        config.m_nLayer_CurLayer = pProgress->nCurLayer.load();
        WriteLog(L" totoal:", ToWString(pProgress->nTotalLayer.load()), L" curlayer:",
                 ToWString(pProgress->nCurLayer.load()), L" curheight:",
                 ToWString(static_cast<std::int32_t>(pProgress->dCurHeight.load())));
    }
    const std::int32_t nLayers = g_nSlicedLayers;
    if (nLayers <= 0) {
        ErrorPopup(TranslateText(L"ERROR: Slicing\u00A0error"));
        EndJob();
        return nullptr;
    }
    WriteLog(L"分层数据正确，层数：", ToWString(nLayers));
    // The operands are tried in order, so the sending threads start only after a further pause
    // without shutdown or stop. When they start, the job is left to the sending monitor and EndJob
    // is not called here.
    if (PrintingEnvironment::WaitAppExit(kJobPause) || model.m_bStopLayer != 0 || !model.StartSendThreads())
        EndJob();
    return nullptr;
}

bool CPrintModel::StartSendThreads()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // Read anew because slicing can take long and the record may have changed since the job began.
    // The checks and the print mode below use this reading.
    config.GetPrinterInformation();
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    const std::int32_t nModelIndex = CPrintConfig::RecordModelIndex(record);
    const bool bPreview = g_bJobPreview;
    if (!bPreview && JobAsksFrontDoor(nModelIndex, record)) {
        for (;;) {
            // Starts as open, so a port read that fails without writing a value leads to the
            // question instead of counting as a closed door.
            int nOpen = 1;
            gate.GetInPort(kFrontDoorPort, &nOpen);
            if (nOpen == 0)
                break;
            // Only OK asks again: Cancel, or a box that could not be shown, ends the job.
            if (ShowMessageBox(kMessageBoxOkCancel, TranslateText(L"Please close the front door"), L" ") != 0 ||
                PrintingEnvironment::WaitAppExit(std::chrono::milliseconds(0)))
                return false;
        }
    }
    std::int32_t nVariable = 0;
    std::int32_t nValue = 0;
    // Sent only when JobSystemVariable names a variable for this printer; otherwise the printer's
    // variables are left alone.
    if (!bPreview && JobSystemVariable(record, nVariable, nValue))
        gate.SetSystemVar(nVariable, nValue);
    tagPrintParam printParam;
    config.GetPrintParam(printParam);
    // The models were all sliced with this thickness; the job is set up for what it prints.
    const double dThickness = g_dJobThickness;
    if (!bPreview) {
        std::list<std::wstring> names;
        if (IPrintScene* scene = PrintingEnvironment::Scene())
            scene->GetModelFileNames(names);
        const std::array<char, 32> name = MakeJobName(names);
        // The chosen slot serves one job: after the job information is written to it, the position
        // returns to the default so that the next job does not land there too.
        SetPrintJobInfo(m_nPrintJobPos, name.data(), dThickness, printParam.nFillStyle);
        m_nPrintJobPos = kDefaultJobSlot;
    }
    g_PrintThreadParam.pModels = nullptr;
    // Only the address is set here. Thread_Print fills the record itself at its start, so the
    // pointer must not be used for the record's contents before then.
    g_PrintThreadParam.pPrinter = &g_JobRecord;
    g_PrintThreadParam.pMode = &g_PrintMode;
    g_PrintThreadParam.pProgress = &g_PrintProgress;
    FillPrintMode(g_PrintMode, printParam.nPrintQuality, dThickness, record);
    // Has to happen before either thread starts: the monitor loops while nResult is 0, so a result
    // left from the previous job would end it at once.
    ResetPrintProgress(g_PrintProgress, bPreview);
    if (!StartJobThread(g_hThreadPrint, [] { Thread_Print(&g_PrintThreadParam); }))
        return false;
    // As with slicing, the cancel is raised here because no monitor exists to do it; the slicing
    // monitor then frees the job.
    if (PrintingEnvironment::WaitAppExit(kJobPause) ||
        !StartJobThread(g_hThreadPrintMonitor, [] { Thread_Print_Monitor(&g_PrintProgress); })) {
        g_PrintProgress.bCancel = 1;
        return false;
    }
    return true;
}

// Prepares the engine's inputs from one copy of the printer record, runs the engine to its end and
// brings the changed counters back. It shows no messages and does not free the job; the monitor
// does both after seeing nResult.
void* CPrintModel::Thread_Print(PrintThreadParam* pParam)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    config.m_nRemainPercent = 0;
    config.m_nRemainTime = 0;
    tag_KSPrint& record = *pParam->pPrinter;
    // The engine gets its own copy to change, so readers of CPrintConfig's record are not exposed
    // to half-updated values while it prints.
    record = config.GetPrinterInfoCopy();
    CBoundBox2D box1;
    CBoundBox2D box2;
    CalcCalibrateBoxes(&record, box1, box2);
    C2DCompTable table;
    MakeJobCompTable(record, box1, table);
    int nType = 0;
    int nTotal = 0;
    int nRemaining = 0;
    config.GetMaterialInfo(nType, nTotal, nRemaining);
    // The nozzle and platform settings depend on both the loaded material type and the printer
    // model, so the material is read just before.
    const std::array<double, 3> temperatures = JobTemperatures(nType, CPrintConfig::RecordModelIndex(record));
    KeepJobInputs(*pParam, record, table, temperatures);
    // Set after the last readings. From here on GetPrinterInformation refuses to read, which keeps
    // a refresh from disturbing the transfer.
    config.m_bSendIsRuning = true;
    const int nResult = PrinterCtrl::Instance().PrintModel(pParam->pModels, &record, pParam->nSetIndex, pParam->pMode,
                                                           &table, pParam->pProgress, temperatures.data());
    if (nResult == kGateFailed) {
        // The engine never ran: its monitor must still learn that the job is over.
        std::int32_t nRunning = 0;
        // Stores the failure only if nResult is still 0, so a result that is already there is
        // kept.
        pParam->pProgress->nResult.compare_exchange_strong(nRunning, kGateFailed);
    } else {
        // Only after the engine has run does the copy hold new counters. Just those fields are
        // merged, so other changes made to the record during the job survive.
        config.PutBackJobRecord(record);
    }
    // Cleared last, so that a new description cannot be read, nor a new job accepted, before the
    // counters are back.
    config.m_bSendIsRuning = false;
    return nullptr;
}

// Waits for nResult while answering the engine's questions, passing on stops and publishing
// progress. The engine pauses on a non-zero nAsk, and writing kAskAllowed to it lets the engine go
// on.
void* CPrintModel::Thread_Print_Monitor(PrintProgress* pProgress)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    CPrintModel& model = *Instance();
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    // The serial number is taken once at the start, so a reconnection looks for the printer the
    // job began on even if the record changes meanwhile. strnlen bounds the read for a field
    // filled to its last byte.
    const std::wstring strLastedSerial =
        FromUtf8(std::string_view(record.szSystemSN, strnlen(record.szSystemSN, sizeof(record.szSystemSN))));
    const std::int32_t nConnectType = config.m_nPrinterConnectType;
    // Ends the engine's question with a cancel; the gate is taken back first so that the
    // engine's abort does not talk to the printer unguarded.
    const auto cancelQuestion = [&] {
        gate.Retake();
        // bCancel is raised before the question is cleared, because the engine continues on the
        // cleared question and must already find the cancel then.
        pProgress->bCancel = 1;
        pProgress->nAsk = PrintProgress::kAskAllowed;
        EndJob();
        return nullptr;
    };
    while (pProgress->nResult == 0) {
        const std::int32_t nAsk = pProgress->nAsk;
        const std::wstring strQuestion = QuestionText(nAsk);
        if (!strQuestion.empty()) {
            // The engine's call holds the gate while it waits for the answer. Releasing it lets
            // the reconnection and the status thread reach the printer in the meantime.
            gate.Unlock();
            for (;;) {
                if (ShowMessageBox(kMessageBoxYesNo, strQuestion, TranslateText(L"ERROR")) != 0 ||
                    PrintingEnvironment::WaitAppExit(std::chrono::milliseconds(0)))
                    return cancelQuestion();
                // The two material questions are settled by a Yes. A reconnection question, and
                // any code above it, goes on to connect again first.
                if (nAsk < PrintProgress::kAskReconnect)
                    break;
                std::wstring strError;
                const bool bConnected = nConnectType == kConnectUsb
                                            ? model.ConnectPrinter(strLastedSerial)
                                            : model.ConnectPrinter_WIFI_RefreshList(strError, strLastedSerial, L"");
                if (!bConnected) {
                    ShowMessageBox(kMessageBoxOk, TranslateText(L"ERROR: Printer connection error"), TranslateText(L"ERROR"));
                    // Goes back to the question, so the user can try as often as wanted and ends
                    // it by not choosing Yes.
                    continue;
                }
                if (PrintingEnvironment::WaitAppExit(kJobPause))
                    return cancelQuestion();
                // At most ten checks one second apart. The status comes from the status thread,
                // which looks every two seconds, so several of its passes fall within this wait.
                for (int i = 0; i < kReconnectChecks && config.m_nPrinterStatus != kStatusSending; ++i) {
                    std::wstring strCurrent;
                    config.GetCurrentPrinterSN(strCurrent);
                    WriteLog(L"m_nPrinterStatus: ", ToWString(config.m_nPrinterStatus.load()), L" ", L"current sn: ",
                             strCurrent, L" lasted sn:", strLastedSerial);
                    if (PrintingEnvironment::WaitAppExit(kJobPause))
                        return cancelQuestion();
                }
                if (config.m_nPrinterStatus == kStatusSending)
                    break;
                ErrorPopup(TranslateText(L"ERROR: Data transfer failure"));
                return cancelQuestion();
            }
            // Without the gate the engine would send unguarded, so a failed retake cancels the job
            // just as a No does.
            if (!gate.Retake()) {
                pProgress->bCancel = 1;
                pProgress->nAsk = PrintProgress::kAskAllowed;
                EndJob();
                return nullptr;
            }
            // The answer is given only once the gate is held again, since the engine resumes
            // sending on it.
            pProgress->nAsk = PrintProgress::kAskAllowed;
        }
        // The slot is freed at once, but m_bSendIsRuning keeps Print from accepting a new job
        // until the engine has really returned.
        if (PrintingEnvironment::WaitAppExit(kJobPause) || model.m_bStopSend != 0) {
            pProgress->bCancel = 1;
            EndJob();
            return nullptr;
        }
        config.SetSendProgress(pProgress->nCurLayer, pProgress->nTotalLayer);
        WriteLog(L"CurLayer：", ToWString(pProgress->nCurLayer.load()), L" TotalLayers:",
                 ToWString(pProgress->nTotalLayer.load()), L" nHeight:", ToWString(pProgress->nReserved.load()));
    }
    // Read once, so that the comparison, the popup and the log all refer to the same code.
    const std::int32_t nResult = pProgress->nResult;
    if (nResult == PRINT_DONE) {
        ShowPopupTips(1, 0, L" ", SummaryText(pProgress->dTotalTime, pProgress->dMaterial));
    } else {
        ErrorPopup(TranslateText(L"ERROR: Data transfer failure") + L" " + ToWString(nResult));
        WriteLog(L"打印失败，错误代码: ", ToWString(nResult));
    }
    EndJob();
    return nullptr;
}

// Moves to one of nine calibration points, numbered 1 to 9 with Y changing fastest. Point 6 gives
// (6 - 1) / 3 = 1, the centre X, and (6 - 1) % 3 = 2, the largest Y.
bool CPrintModel::PlatMove()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    if (config.m_nPrinterStatus == KS_PRINTING)
        return false;
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    CBoundBox2D box;
    CBoundBox2D second;
    CalcCalibrateBoxes(&record, box, second);
    const std::int32_t nPoint = m_nPlatPos;
    // Checked before the gate is taken; it also keeps both array indexes within 0 to 2.
    if (nPoint < 1 || nPoint > 9)
        return false;
    const CPoint2D centre = box.Center();
    const double xs[] = {box.ptMin.x, centre.x, box.ptMax.x};
    const double ys[] = {box.ptMin.y, centre.y, box.ptMax.y};
    const double dX = xs[(nPoint - 1) / 3];
    const double dY = ys[(nPoint - 1) % 3];
    WriteLog(L"CPrintModel::PlatMove() ", ToWString(nPoint));
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // The gate is held over the whole sequence so that no other command comes between the stop and
    // the moves. That is why the link's functions are called directly up to Unlock.
    if (!gate.TryLock())
        return false;
    ::StopAllMove();
    const int nMovedX = ::MotorJogTo(kAxisX, dX, kPlatSpeed);
    PrintingEnvironment::Clock().Sleep(kMoveSettle);
    const int nMovedY = ::MotorJogTo(kAxisY, dY, kPlatSpeed);
    if (m_bPlatLevelMove != 0)
        ::MotorJogTo(kAxisZ, -(m_dPlatLevel + record.dNozzleHeight), kNozzleSpeed);
    // Released before waiting, so other threads can still reach the printer while it travels. The
    // result below tells whether the X and Y moves were accepted, not whether the wait succeeded.
    gate.Unlock();
    gate.WaitUntilIdle(kIdleWaitSeconds);
    WriteLog(L"CPrintModel::PlatMove() END ", ToWString(nPoint));
    return nMovedX != 0 && nMovedY != 0;
}

bool CPrintModel::NozzleMoveTo()
{
    const double dMaxHeight = CPrintConfig::Instance()->GetPrinterInfoCopy().dNozzleMaxHeight;
    // The member itself is corrected, so the page reads back the height really used. The lower
    // limit is applied last and therefore wins if the maximum is not positive.
    if (m_dNozzleMoveTo > dMaxHeight)
        m_dNozzleMoveTo = dMaxHeight;
    if (m_dNozzleMoveTo < 0.0)
        m_dNozzleMoveTo = 0.0;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.StopAllMove();
    PrintingEnvironment::Clock().Sleep(kMoveSettle);
    // Success means the move was accepted; the nozzle may still be travelling when this returns.
    return gate.MotorJogTo(kAxisZ, -m_dNozzleMoveTo, kNozzleSpeed) != 0;
}

bool CPrintModel::NozzleMoveStep(bool bUp)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    PrinterCtrl& gate = PrinterCtrl::Instance();
    if (!gate.TryLock())
        return false;
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    // A failed read counts as the bottom: the step is then a coarse one.
    const double dHeight = ReadNozzleHeight(record).value_or(0.0);
    if (dHeight >= record.dNozzleMaxHeight) {
        gate.Unlock();
        return true;
    }
    // With a maximum of 140 and model index 5, a height of 135 gives a step of 0.1 and 134.9 one
    // of 5, which ends at 139.9 and so still below the top.
    const double dStep =
        dHeight >= record.dNozzleMaxHeight - NearTopMargin(config.m_nModelIndex) ? kFineStep : kCoarseStep;
    ::StopAllMove();
    const int nMoved = ::MotorJog(kAxisZ, bUp ? -dStep : dStep, kNozzleSpeed);
    gate.Unlock();
    gate.WaitUntilIdle(kIdleWaitSeconds);
    return nMoved != 0;
}

// Runs the whole jog on the calling thread, so it returns only at a limit, on a stop or shutdown,
// after repeated read failures or when its passes are used up. It keeps the gate throughout and
// must therefore use the link's functions directly.
bool CPrintModel::NozzleMove_Start(bool bUp)
{
    WriteLog(L"NozzleMove_Start: ", bUp ? L"UP" : L"DOWN");
    CPrintConfig& config = *CPrintConfig::Instance();
    const double dMargin = NearTopMargin(config.m_nModelIndex);
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // A single attempt, so a second jog is refused at once instead of queueing behind the running
    // one.
    if (!gate.TryLockOnce())
        return false;
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    const double dMaxHeight = record.dNozzleMaxHeight;
    // For a maximum height of 140: 140 / 2 = 70 seconds of slow travel plus 10 spare make 80
    // seconds, which is 400 passes of 0.2 seconds.
    const auto nPasses = static_cast<long>(std::ceil((dMaxHeight / kSlowJogSpeed + kJogSpareSeconds) /
                                                     std::chrono::duration<double>(kJogPass).count()));
    ::StopAllMove();
    // The motor is stopped once before the jog changes to the slow speed going up, and before
    // its fast jog going down; set while the jog runs at that speed.
    bool bEntered = false;
    int nFailedReads = 0;
    for (long nPass = 0; nPass < nPasses; ++nPass) {
        if (const std::optional<double> height = ReadNozzleHeight(record)) {
            // Only failures in a row count. During a failed pass no new command is given and the
            // motor goes on with the last one.
            nFailedReads = 0;
            const double dHeight = *height;
            if (bUp) {
                if (dHeight >= dMaxHeight)
                    break;
                // The speed is chosen anew each pass from the measured height, so the jog slows as
                // soon as a reading lies inside the margin.
                const bool bNearTop = dHeight > dMaxHeight - dMargin;
                if (bNearTop && !bEntered)
                    ::StopMotor(kAxisZ);
                ::MotorJogTo(kAxisZ, -dMaxHeight, bNearTop ? kSlowJogSpeed : kFastJogSpeed);
                bEntered = bNearTop;
            } else {
                if (dHeight <= kJogFloor)
                    break;
                const bool bNearTop = dHeight > dMaxHeight - kJogSlowTopDown;
                if (!bNearTop && !bEntered)
                    ::StopMotor(kAxisZ);
                ::MotorJogTo(kAxisZ, 0.0, bNearTop ? kSlowJogSpeed : kFastJogSpeed);
                bEntered = !bNearTop;
            }
        } else if (++nFailedReads >= kJogReadFailures) {
            break;
        }
        // The wait sets the pace of the passes, and the stop flag is read after it, so a stop
        // takes effect within about one pass.
        if (PrintingEnvironment::WaitAppExit(kJogPass) || g_nozzle_move_stop != 0)
            break;
    }
    ::StopAllMove();
    // Given back only after the motors have been stopped, so the next holder does not find the jog
    // still running.
    gate.Unlock();
    return true;
}

// Loads or withdraws material and blocks until the printer is idle, a stop is asked for or the
// program shuts down. A paused printer takes a path of its own, because its heater must stay as
// the job left it.
bool CPrintModel::MaterialOperate(bool bLoad)
{
    m_bMaterialStop = 0;
    CPrintConfig& config = *CPrintConfig::Instance();
    const std::int32_t nStatus = config.m_nPrinterStatus;
    if (nStatus != KS_INITIALISING && nStatus != KS_READY && nStatus != KS_PAUSE) {
        ErrorPopup(TranslateText(L"ERROR: Printer status error"));
        return false;
    }
    PrinterCtrl& gate = PrinterCtrl::Instance();
    if (nStatus == KS_PAUSE) {
        // The paused job keeps the nozzle hot: the feed axis alone moves the material.
        gate.StopAllMove();
        // Loading feeds forward and withdrawing runs the same distance backward. The end of the
        // move is recognised by the printer becoming idle.
        gate.MotorJog(kAxisFeed, bLoad ? kFeedDistance : -kFeedDistance, kFeedSpeed);
        for (;;) {
            if (gate.IsIdle())
                return true;
            if (PrintingEnvironment::WaitAppExit(kMaterialPoll))
                return false;
            if (m_bMaterialStop != 0) {
                MaterialStopPuzzle();
                return false;
            }
        }
    }
    const std::int32_t nMaterial = config.GetPrinterInfoCopy().nMaterial1;
    // The codes 0 and 1 are the ones with a temperature here; heating for any other would be a
    // guess, so it is refused.
    if (nMaterial != 0 && nMaterial != 1) {
        ErrorPopup(TranslateText(L"ERROR: Incorrect material"));
        return false;
    }
    // ABS 0, PLA 1.
    const int nDegrees = nMaterial == 0 ? 260 : 200;
    if (bLoad)
        gate.ExtrudeMaterial(HEATER_NOZZLE1, nDegrees);
    else
        gate.WithdrawMaterial(HEATER_NOZZLE1, nDegrees);
    // Gives the printer time to begin; checked immediately, it could still be idle and the
    // operation would look finished.
    if (PrintingEnvironment::WaitAppExit(kMaterialPoll))
        return false;
    for (;;) {
        if (gate.IsIdle()) {
            // Used for the normal end too, because it switches off the heater and the light signal
            // that the operation needed.
            MaterialStopPuzzle();
            return true;
        }
        // Nothing is switched off here on a stop: MaterialStopPuzzle raises the flag and stops the
        // motors and heater itself.
        if (PrintingEnvironment::WaitAppExit(kMaterialPoll) || m_bMaterialStop != 0)
            return false;
    }
}

bool CPrintModel::MaterialStopPuzzle()
{
    // Raised before the status is checked, so a waiting MaterialOperate ends even when the rest is
    // refused because of a running print.
    m_bMaterialStop = 1;
    const std::int32_t nStatus = CPrintConfig::Instance()->m_nPrinterStatus;
    if (nStatus == KS_PRINTING) {
        ErrorPopup(TranslateText(L"ERROR: Task cannot be performed during printing"));
        return false;
    }
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const int nStopped = gate.StopAllMove();
    // A paused job needs its nozzle hot to resume, so the heater is left alone then.
    if (nStatus != KS_PAUSE)
        gate.SetHeaterStatus(HEATER_NOZZLE1, 0);
    gate.SetLedFreq(0.0);
    return nStopped != 0;
}

// Stops this program's part of a job, the printer's part, or both. A job already handed over
// completely has no threads here, so only the printer is addressed; a job still being sliced has
// nothing on the printer, so only the flags are set.
bool CPrintModel::StopPrint()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    const std::int32_t nStatus = config.m_nPrinterStatus;
    const bool bJobOnPrinter = nStatus == KS_PRINTING || nStatus == KS_PAUSE || nStatus == KS_SENDING;
    // The flags are left alone only when the printer works on a job and nothing runs here.
    // IsJobActive covers the pauses between the threads, in which both running flags are false.
    if (!bJobOnPrinter || IsJobActive() || config.m_bLayerIsRuning || config.m_bSendIsRuning) {
        m_bStopLayer = 1;
        m_bStopSend = 1;
    }
    // While the job is sent the sender holds the gate: the engine's abort stops the printer.
    if (!bJobOnPrinter || config.m_bSendIsRuning)
        return true;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.StopAllMove();
    gate.SetPrinterStatus(KS_READY);
    gate.SetHeaterStatus(HEATER_NOZZLE1, 0);
    gate.SetHeaterStatus(HEATER_PLATFORM, 0);
    // The ROM program and the return to the start position need a printer at rest; if it is still
    // busy after 20 seconds they are left out and the result is false.
    if (!gate.WaitUntilIdle(kIdleWaitSeconds))
        return false;
    gate.LoadRunRomProg(kStopRomProgram);
    PrintingEnvironment::Clock().Sleep(kStopSettle);
    gate.SetPrinterStatus(KS_READY);
    const tag_KSPrint record = config.GetPrinterInfoCopy();
    // Returns to the corner of the build area and to Z position 0. The moves are only issued, not
    // waited for.
    gate.MotorJogTo(kAxisX, record.dXMin, kHomeSpeed);
    gate.MotorJogTo(kAxisY, record.dYMin, kHomeSpeed);
    gate.MotorJogTo(kAxisZ, 0.0, kHomeSpeed);
    return true;
}

bool CPrintModel::PausePrint()
{
    if (CPrintConfig::Instance()->m_nPrinterStatus != KS_PRINTING)
        return false;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // Nothing else is touched when the printer refuses the pause, so the print simply goes on.
    if (gate.PauseProgram() == 0)
        return false;
    gate.WaitUntilIdle(kPauseIdleWaitSeconds);
    // The paused status is what ResumePrint and MaterialOperate look for, once the status thread
    // has read it back from the printer.
    gate.SetPrinterStatus(KS_PAUSE);
    gate.StopAllMove();
    PrintingEnvironment::Clock().Sleep(kPauseSettle);
    // Moves the nozzle away from its printing position by a relative jog, so it works from
    // whatever height the print had reached.
    gate.MotorJog(kAxisZ, kPauseDrop, kFastJogSpeed);
    gate.WaitUntilIdle(kIdleWaitSeconds);
    return true;
}

bool CPrintModel::ResumePrint()
{
    if (CPrintConfig::Instance()->m_nPrinterStatus != KS_PAUSE)
        return false;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // The movement that PausePrint started may still be running; resuming into it is refused and
    // can be tried again later.
    if (!gate.IsIdle())
        return false;
    // The stored commands are read back before the program is started, and the printing status is
    // set only once the start was accepted.
    gate.ReadCMDFromSD();
    if (gate.StartResumeProgram() == 0)
        return false;
    gate.SetPrinterStatus(KS_PRINTING);
    return true;
}

// Starts the job stored under m_nPrintJobPos without slicing or sending anything. The program
// buffer is emptied before that slot is selected, and a slot that cannot be selected ends it with
// false before any start.
bool CPrintModel::ReprintFromSD()
{
    if (CPrintConfig::Instance()->m_nPrinterStatus != KS_READY)
        return false;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.ClearProgramBuf();
    if (gate.UseSDProgramBuf(m_nPrintJobPos, 0) == 0)
        return false;
    return gate.StartResumeProgram() != 0;
}
