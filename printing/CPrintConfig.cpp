/*
 * Keeps the working copy of the printer's record and status and serves it to the page, the
 * settings store and the print scene. The record comes from the printer, else from the saved copy,
 * else from built-in defaults; edits go through ChangePrinterInfo under a mutex, and the resulting
 * copy is then sent by SaveToPrinter. UpdatePrinterStatus runs one polling pass and calls
 * UpdatePrinter when the printer has just linked, or its connection or serial number changed.
 * Settings kept per printer live in a section named after the record's serial number, so the
 * record must be in place before they are read or written.
 */
#include "printing/CPrintConfig.h"

#include "Interface/PageReply.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/AppSemaphores.h"
#include "base/HexCodec.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/ServiceRecordLists.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printerlink/tagCartridgeInfo.h"
#include "printing/CPrintModel.h"
#include "printing/Calibration.h"
#include "printing/IPrintScene.h"
#include "printing/ParamHexCodec.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "printing/PrintingEnvironment.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <list>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

// Both ends are included, so the model table has 10114 - 10001 + 1 = 114 slots.
constexpr std::int32_t kFirstTypeCode = 10001;
constexpr std::int32_t kLastTypeCode = 10114;
// Pause between two looks at the scene's loader in OpenDragFile; it is spent waiting for the
// application's exit, so closing the program cuts it short.
constexpr std::chrono::milliseconds kLoaderPoll{200};
constexpr const char* kRecentSection = "RecentFile";
constexpr const char* kLayerParaKey = "LayerPara";
constexpr const char* kPrintParamKey = "PrintParam";
constexpr const char* kPrinterNameKey = "PrinterName";
// The thickness a print parameter record falls back to, and the index of the thickness among
// a profile's values.
constexpr std::string_view kDefaultThickness = "0.2";
constexpr int kProfileThickness = 1;

// Model index by type code - kFirstTypeCode; kUnknownModel for the codes that are not listed.
constexpr std::array<std::uint8_t, kLastTypeCode - kFirstTypeCode + 1> MakeModelTable()
{
    std::array<std::uint8_t, kLastTypeCode - kFirstTypeCode + 1> table{};
    // Filled before the lists are applied: a code inside the range that no list names, such as
    // 10106, keeps kUnknownModel and not 0, which is a real model.
    table.fill(CPrintConfig::kUnknownModel);
    // Code 10113, for example, goes to slot 112 and holds 2, the index of "QV Mini" in
    // kModelNames.
    const auto set = [&table](std::uint8_t index, std::initializer_list<std::int32_t> codes) {
        for (const std::int32_t code : codes)
            table[code - kFirstTypeCode] = index;
    };
    set(0, {10001, 10002, 10006, 10102});
    set(1, {10007, 10008, 10107, 10108, 10109, 10110});
    set(2, {10113});
    set(3, {10003, 10005, 10103, 10104});
    set(4, {10112});
    set(5, {10004, 10105});
    set(6, {10114});
    set(7, {10111});
    return table;
}

// Evaluated at compile time, so a listed code outside the first and last type code stops the build
// and cannot write past the array.
constexpr auto kModelTable = MakeModelTable();

// The order must follow the indices given out in MakeModelTable. PrinterTypeToModelName bounds its
// index by kUnknownModel and not by this array's length, so a new model needs its codes, its name
// and a matching kUnknownModel together.
constexpr const wchar_t* kModelNames[] = {L"QV",     L"QV Plus", L"QV Mini", L"QV Pro",
                                          L"QV Max", L"QV Duo",  L"QV Lite", L"QV Studio"};

std::string RecentKey(int index)
{
    return ToString(static_cast<std::int32_t>(index));
}

// The module's printer-change state, as the status cycle keeps it across its passes: the serial
// number seen now and the one last linked, whether the printer was linked in the previous pass,
// and whether it changed.
struct PrinterChangeState {
    // Refreshed from the link in each pass in which the printer answers, not from the stored
    // record.
    std::string strCurrentSN;
    std::string strLastSN;
    // Starts false, so the first pass with an answer counts as a new link and reads the whole
    // record.
    bool bReLinked = false;
    // Raised and cleared within one pass of UpdatePrinterStatus; it makes an already linked
    // printer go through UpdatePrinter again.
    bool bPrinterChanged = false;
};

// Lives outside the CPrintConfig object and so outlasts it, which is why ResetForTests clears it
// separately.
PrinterChangeState g_printerChange;

// The default record's name, " QV" as UTF-16LE.
constexpr char16_t kDefaultPrinterName[] = u" QV";
constexpr const char* kDefaultSerial = "20001043";
constexpr std::int32_t kDefaultFirmware = 347;
// Model index whose name is the default record's model name.
constexpr std::int32_t kDefaultModelIndex = 1;
constexpr float kDefaultCompTable[9] = {1.16f, 0.90f, 0.88f, 0.73f, 0.56f, 0.39f, 0.39f, 0.15f, 0.0f};
constexpr double kDefaultMaterialCounter = 2.085461006565786;
constexpr double kDefaultMaterialTotal = 0.5;
constexpr double kDefaultMaterialUsed = 0.07628116409681979;
constexpr float kDefaultModelPartHeight = 0.14f;

std::string SerialText(const tag_KSPrint& record)
{
    // The field has a fixed size and may be full to its last byte without a terminator, so the
    // length is bounded by the field and not searched for freely.
    return std::string(record.szSystemSN, strnlen(record.szSystemSN, sizeof record.szSystemSN));
}

// The gate answers -1 when it is busy: only a printer that says so is on Wi-Fi.
bool IsWifiLink()
{
    return PrinterCtrl::Instance().IsWifiMode() > 0;
}

std::string Flag(bool bValue)
{
    // The page gets its flags as text, in the JSON fields as well as in the script calls.
    return bValue ? "1" : "0";
}

void AddText(cJSON* pJson, const char* szName, const std::string& strValue)
{
    // cJSON copies the text into its own node, so callers may pass temporaries.
    cJSON_AddStringToObject(pJson, szName, strValue.c_str());
}

// The record's name field as UTF-16 units, up to the first zero unit.
std::u16string NameUnits(const tag_KSPrint& record)
{
    std::u16string units;
    // Steps over whole two-byte units; the bound on i + 1 keeps the second byte inside the field.
    for (std::size_t i = 0; i + 1 < sizeof record.szPrinterName; i += 2) {
        // Each byte is made unsigned before widening. Where char is signed, a byte such as 0xE9
        // would otherwise be sign-extended and spoil the upper half of the unit. The bytes 0x51
        // 0x00 give 0x0051, the letter Q.
        const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(record.szPrinterName[i]) |
                                                static_cast<std::uint8_t>(record.szPrinterName[i + 1]) << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

// Writes units into the name field, little-endian, zero-padded.
void StoreNameUnits(tag_KSPrint& record, std::u16string_view units)
{
    // Clearing first makes a shorter name end at a zero unit and not run on into the tail of the
    // longer one it replaces.
    std::memset(record.szPrinterName, 0, sizeof record.szPrinterName);
    // Writes whole units and drops those that do not fit. A name that fills the field has no zero
    // unit after it; NameUnits copes, since it also stops at the end of the field.
    for (std::size_t i = 0; i < units.size() && 2 * i + 1 < sizeof record.szPrinterName; ++i) {
        record.szPrinterName[2 * i] = static_cast<char>(units[i] & 0xFF);
        record.szPrinterName[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
}

// The first kPrinterNameUnits UTF-16 units of name, without a lead surrogate whose partner was cut.
std::u16string PrinterNameUnits(std::wstring_view name)
{
    std::u16string units = ToUtf16(name);
    if (units.size() > CPrintConfig::kPrinterNameUnits) {
        units.resize(CPrintConfig::kPrinterNameUnits);
        // D800 to DBFF is the first half of a pair, so in last place its second half has been cut
        // off. A second half (DC00 to DFFF) in last place ends a complete pair and stays.
        if (units.back() >= 0xD800 && units.back() < 0xDC00)
            units.pop_back();
    }
    return units;
}

// Replaces value by replacement unless it is one of allowed.
void KeepAllowed(std::int32_t& value, std::initializer_list<std::int32_t> allowed, std::int32_t replacement)
{
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
        value = replacement;
}

void CopyText(char* field, std::size_t size, std::string_view text)
{
    // Zeroing the whole field and copying at most size - 1 bytes leaves a terminator even when the
    // text is cut. The size must be at least 1, or the subtraction wraps around.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Starts from the record type's own defaults and overrides the fields below; whatever is not set
// here keeps the value from tag_KSPrint::MakeDefault.
tag_KSPrint MakeDefaultPrinterInfo()
{
    tag_KSPrint record = tag_KSPrint::MakeDefault();
    std::wstring model;
    CPrintConfig::PrinterTypeToModelName(kDefaultModelIndex, model);
    CopyText(record.szSystemType, sizeof record.szSystemType, ToUtf8(model));
    CopyText(record.szSystemSN, sizeof record.szSystemSN, kDefaultSerial);
    // The array turns into a view through a pointer, so its length ends at the terminator: three
    // units are stored, the leading space included.
    StoreNameUnits(record, kDefaultPrinterName);
    record.SetFirmwareVersion(kDefaultFirmware);
    std::copy(std::begin(kDefaultCompTable), std::end(kDefaultCompTable), record.dCompTable);
    record.nMaterial1 = 0;
    record.dMaterialCounter1 = kDefaultMaterialCounter;
    record.dMaterialTotal1 = kDefaultMaterialTotal;
    record.dMaterialUsed1 = kDefaultMaterialUsed;
    // The same slot that PutBackJobRecord restores.
    record.dNozzleOffsets[2] = kDefaultModelPartHeight;
    return record;
}

} // namespace

CPrintConfig::CPrintConfig() : m_PrinterInfo{}
{
    // Stored in an unsigned byte, as the printer's status is; UpdatePrinterStatus turns that byte
    // back into a signed number.
    m_PrinterStatus.nPrinterStatus = static_cast<std::uint8_t>(kNeverPolled);
    ServiceRecordLists::RecordSource source;
    // Runs whenever the record lists ask, so it gathers the facts afresh and takes the record as
    // one locked copy. It captures this, which ties the installed source to the object's lifetime.
    // For an unknown model the name in the facts is "ERROR".
    source.printer = [this] {
        ServiceRecordLists::PrinterFacts facts;
        facts.bHaveModel = m_bHaveModel.load();
        facts.strUserId = GetUserID();
        const tag_KSPrint record = GetPrinterInfoCopy();
        facts.strSerial = SerialText(record);
        PrinterTypeToModelName(m_nModelIndex, facts.strModel);
        facts.nMaterial = record.nMaterial1;
        return facts;
    };
    // The scene is looked up on each call, as it may not exist yet; without one the list is left
    // as it was passed in.
    source.models = [](std::list<ModelInfo>& models) {
        if (IPrintScene* scene = PrintingEnvironment::Scene())
            scene->GetModelInfoList(models);
    };
    ServiceRecordLists::InstallRecordSource(std::move(source));
}

CPrintConfig::~CPrintConfig()
{
    // An empty source replaces the one whose callback captured this, so the lists keep no pointer
    // to a destroyed object.
    ServiceRecordLists::InstallRecordSource({});
}

// Works on a copy, so the record's mutex is not held while the printer is asked. Since the
// built-in defaults end the chain of sources, a read that is started ends in true; false means
// that a job was being sent and nothing was read.
bool CPrintConfig::GetPrinterInformation()
{
    if (m_bSendIsRuning)
        return false;
    tag_KSPrint record = GetPrinterInfoCopy();
    const bool bRead = ReadPrinterInformation(record);
    SetPrinterInfo(record);
    WriteLog(L"GetPrinterInformation ", bRead ? L"Success" : L"Failed", L" NozzleHeight: ",
             ToWString(record.dNozzleHeight));
    WriteLog(L"Printername: ", FromUtf16(NameUnits(record)), L" SN: ",
             FromUtf8(SerialText(record)));
    return bRead;
}

// Tries the printer, then the saved record, then the defaults. The caller's record is replaced by
// the printer's data after a successful read, with the name already settled.
bool CPrintConfig::ReadPrinterInformation(tag_KSPrint& record)
{
    // A separate copy takes the answer, so whatever a failed read leaves in it does not reach the
    // caller's record.
    tag_KSPrint fromPrinter = record;
    if (PrinterCtrl::Instance().GetPrinterInfo(&fromPrinter) != 0) {
        // The printer's name is kept in that printer's settings section, so the record is in
        // place before the name is settled.
        SetPrinterInfo(fromPrinter);
        // While the printer prints, its record may not carry the name the user gave it.
        if (m_nPrinterStatus.load() == 2 || fromPrinter.szPrinterName[0] == 0) {
            fromPrinter.szPrinterName[0] = 0;
            std::wstring name;
            // With no saved name for this serial number the name is left blank.
            if (GetPrinterNameFromConfig(name))
                StoreNameUnits(fromPrinter, ToUtf16(name));
        } else {
            // Remembers the name under the printer's serial number, for a later read that takes
            // place while it prints.
            SavePrinterNameToConfig(FromUtf16(NameUnits(fromPrinter)));
        }
        // Saved after the name is settled, so a later start without a printer shows the same name.
        SavePrinterInfoToConfig(fromPrinter);
        record = fromPrinter;
        return true;
    }
    if (LoadPrinterInfoFromConfig(record))
        return true;
    const bool bDefault = LoadDefaultPrinterInfo(record);
    WriteLog(L"GetPrinterInformation from default ", bDefault ? L"Success" : L"Failed");
    return bDefault;
}

// Brings everything that depends on the printer in line after a link or a change: the record is
// read first, as the build volume, the serial number and the model index below are taken from it.
// If the read is refused because a job is being sent, these steps go on with the record already
// held.
bool CPrintConfig::UpdatePrinter()
{
    GetPrinterInformation();
    const tag_KSPrint record = GetPrinterInfoCopy();
    ApplyPrinterPlaneSize(record, L"SetPlaneSize2", L"");
    m_nPrinterConnectType = IsWifiLink() ? 1 : 0;
    CPrintModel::SaveLastedPrinter(SerialText(record), m_nPrinterConnectType, CPrintModel::Instance()->m_nNetDevice);
    g_printerChange.strLastSN = g_printerChange.strCurrentSN;
    // Must be set before UpdatePrinterStatus goes on to RunBreakLayer, which picks its steps by
    // this index.
    m_nModelIndex = RecordModelIndex(record);
    // Picked up by GetPrinterStatusJson, which then reports the change to the page.
    g_sem_printer_changed.Release();
    return true;
}

void CPrintConfig::ApplyPrinterPlaneSize(const tag_KSPrint& printer, std::wstring_view strLogWord,
                                         std::wstring_view strSeparator)
{
    // Written as a negation so that a NaN height is turned away too. A height of 1.0 or less
    // leaves the scene's build volume as it is.
    if (!(printer.dNozzleMaxHeight > 1.0))
        return;
    std::wstring numbers;
    // The separator goes between the numbers, not before the first one. An empty separator writes
    // them one straight after the other.
    for (const double value : {printer.dXMin, printer.dYMin, printer.dXMax, printer.dYMax, printer.dNozzleMaxHeight})
        numbers.append(numbers.empty() ? L"" : strSeparator).append(ToWString(value));
    WriteLog(strLogWord, numbers);
    // Looked up after logging, so the sizes are in the log even when there is no scene to apply
    // them to.
    IPrintScene* scene = PrintingEnvironment::Scene();
    if (!scene)
        return;
    scene->SetBuildVolume(static_cast<float>(printer.dXMin), static_cast<float>(printer.dYMin), 0.0f,
                          static_cast<float>(printer.dXMax), static_cast<float>(printer.dYMax),
                          static_cast<float>(printer.dNozzleMaxHeight));
    scene->FitCameraToScene();
}

void CPrintConfig::ResetForTests()
{
    g_printerChange = PrinterChangeState{};
    OnceSingleton<CPrintConfig>::ResetForTests();
}

// Hands out a copy, so callers can work through many fields, or talk to the printer, without
// holding the mutex and without seeing a half-written record.
tag_KSPrint CPrintConfig::GetPrinterInfoCopy() const
{
    const std::lock_guard lock(m_mtxPrinterInfo);
    return m_PrinterInfo;
}

void CPrintConfig::SetPrinterInfo(const tag_KSPrint& record)
{
    const std::lock_guard lock(m_mtxPrinterInfo);
    m_PrinterInfo = record;
}

// Restores the material counters and one nozzle offset and leaves the other fields alone, so a
// name or nozzle height changed in the meantime survives.
void CPrintConfig::PutBackJobRecord(const tag_KSPrint& record)
{
    const std::lock_guard lock(m_mtxPrinterInfo);
    m_PrinterInfo.dMaterialCounter1 = record.dMaterialCounter1;
    m_PrinterInfo.dMaterialTotal1 = record.dMaterialTotal1;
    m_PrinterInfo.dMaterialUsed1 = record.dMaterialUsed1;
    m_PrinterInfo.dMaterialCounter2 = record.dMaterialCounter2;
    m_PrinterInfo.dMaterialTotal2 = record.dMaterialTotal2;
    m_PrinterInfo.dMaterialUsed2 = record.dMaterialUsed2;
    m_PrinterInfo.dNozzleOffsets[2] = record.dNozzleOffsets[2];
}

// Applies one edit as a single locked step and returns the record as it stood right then. The
// callback runs with the mutex held, so it must not call GetPrinterInfoCopy or SetPrinterInfo,
// which take the same mutex. Sending the result is left to SaveToPrinter, after the lock is gone.
template <class Change> tag_KSPrint CPrintConfig::ChangePrinterInfo(Change&& change)
{
    const std::lock_guard lock(m_mtxPrinterInfo);
    change(m_PrinterInfo);
    // Saving to the printer clamps the copy it is given; the record keeps what the printer gets.
    m_PrinterInfo.ClampOffsets();
    return m_PrinterInfo;
}

// Takes the record by value because the save may alter what it is given. A false result does not
// undo the edit: the record in memory already holds it.
bool CPrintConfig::SaveToPrinter(tag_KSPrint record)
{
    const bool bSaved = PrinterCtrl::Instance().SavePrinterInfoToSD(&record) != 0;
    // Follows a failed save as well as a good one, so a caller is held up for this long either
    // way.
    PrintingEnvironment::Clock().Sleep(std::chrono::milliseconds(kSavePauseMs));
    return bSaved;
}

bool CPrintConfig::LoadDefaultPrinterInfo(tag_KSPrint& record)
{
    // Built on the first call and then reused; the language makes this initialisation safe when
    // several threads arrive at once.
    static const tag_KSPrint builtIn = MakeDefaultPrinterInfo();
    record = builtIn;
    return true;
}

bool CPrintConfig::LoadPrinterInfoFromConfig(tag_KSPrint& record)
{
    std::string text;
    // Decoding runs only when the value exists, so a missing entry leaves the record untouched.
    return GetConfigValue(text, "Global", kRecordKey) && DecodePrinterRecord(&record, text);
}

bool CPrintConfig::SavePrinterInfoToConfig(const tag_KSPrint& record)
{
    std::string text;
    return EncodePrinterRecord(&record, text) && SetConfigValue("Global", kRecordKey, text);
}

bool CPrintConfig::SetPrinterName(std::wstring strName)
{
    const std::u16string units = PrinterNameUnits(strName);
    // The in-memory record takes the cut name before the printer is asked to save it.
    return SaveToPrinter(ChangePrinterInfo([&units](tag_KSPrint& record) { StoreNameUnits(record, units); }));
}

bool CPrintConfig::GetPrinterName(std::string& strName) const
{
    strName = ToUtf8(FromUtf16(NameUnits(GetPrinterInfoCopy())));
    return true;
}

bool CPrintConfig::GetCurrentPrinterSN(std::string& strSerial) const
{
    // Asks the link which printer is connected now. The stored record may still belong to the
    // previous one, and comparing the two moments is how UpdatePrinterStatus notices a swap.
    strSerial = ToString(PrinterWIFI::Instance()->ConnectedSerial());
    return true;
}

bool CPrintConfig::GetCurrentPrinterSN(std::wstring& strSerial) const
{
    std::string serial;
    GetCurrentPrinterSN(serial);
    strSerial = FromUtf8(serial);
    return true;
}

bool CPrintConfig::GetNozzleHeight(double& dHeight) const
{
    const double dStored = GetPrinterInfoCopy().dNozzleHeight;
    // Refuses when no usable height is stored (zero, negative or NaN) or when the last poll found
    // no answering printer; the caller's value then stays as it was.
    if (!(dStored > 0.0) || m_nPrinterStatus.load() < 0)
        return false;
    dHeight = dStored;
    return true;
}

void CPrintConfig::GetNozzleCurHeight(double& dHeight) const
{
    constexpr int kAxisZ = 2;
    const tag_KSPrint record = GetPrinterInfoCopy();
    double dPosition = 0.0;
    // On failure the output is left alone, so callers set a starting value first, as the JSON
    // builders do with 0.0.
    if (PrinterCtrl::Instance().GetMotorPos(kAxisZ, &record, &dPosition) == 0)
        return;
    // Heights above the platform are negative positions of the vertical axis.
    dHeight = dPosition != 0.0 ? -dPosition : 0.0;
}

bool CPrintConfig::SetPlatformLevels(const double (&dLevels)[9])
{
    return SaveToPrinter(ChangePrinterInfo([&dLevels](tag_KSPrint& record) {
        // The nine levels fill the same table that MakeDefaultPrinterInfo seeds with
        // kDefaultCompTable.
        std::copy(std::begin(dLevels), std::end(dLevels), record.dCompTable);
    }));
}

// Below kCartridgeFirmware the material data is in the record; from that version on it is read
// from the cartridge. Both branches return whole numbers in the same unit, grams as
// SetMaterialInfo takes them.
bool CPrintConfig::GetMaterialInfo(int& nType, int& nTotal, int& nRemaining) const
{
    const tag_KSPrint record = GetPrinterInfoCopy();
    if (record.nFirmwareVer < kCartridgeFirmware) {
        nType = record.nMaterial1;
        // The record counts in thousands of grams. The default record, with a total of 0.5 and
        // about 0.0763 used, gives 500 and 423, as the fraction is cut off.
        nTotal = static_cast<int>(record.dMaterialTotal1 * 1000.0);
        nRemaining = static_cast<int>((record.dMaterialTotal1 - record.dMaterialUsed1) * 1000.0);
        return true;
    }
    // A read that fails leaves the fields zero.
    int fields[tagCartridgeInfo::kImageSize / sizeof(int)] = {};
    PrinterCtrl::Instance().GetCurMaterialOnPrinter(fields);
    tagCartridgeInfo cartridge;
    cartridge.LoadImage(reinterpret_cast<const std::uint8_t*>(fields));
    nType = cartridge.nMaterialType1 == 1 || cartridge.nMaterialType1 == 2 ? cartridge.nMaterialType1 : 0;
    // The total is the sum of what is left and what is used, widened to 64 bits so that two large
    // counts cannot overflow before the division. 750000 left and 250000 used give 1000 in total
    // and 750 remaining.
    nTotal = static_cast<int>((std::int64_t{cartridge.nRemaining1} + cartridge.nUsed1) / 1000);
    nRemaining = cartridge.nRemaining1 / 1000;
    return true;
}

bool CPrintConfig::SetSendProgress(std::int32_t nCurrent, std::int32_t nTotal)
{
    m_nSend_CurLayer = nCurrent;
    m_nSend_TotalLayer = nTotal;
    return true;
}

bool CPrintConfig::SetAxisLightOn(std::int32_t nAxis)
{
    RunJSFunc(L"SYNC.axisLightOn", ToWString(nAxis));
    return true;
}

bool CPrintConfig::SetAxisLightOff()
{
    RunJSFunc(L"SYNC.axisLightOff");
    return true;
}

bool CPrintConfig::GetLayerThickness(std::string& strThickness)
{
    tagPrintParam para;
    // Goes through the checked parameters, so a stored thickness that the printer's profiles do
    // not offer comes back as the default.
    GetPrintParam(para);
    strThickness.assign(para.dLayerThick, strnlen(para.dLayerThick, sizeof para.dLayerThick));
    return true;
}

// One polling pass: read the status, compare link, connection type and serial number with the
// previous pass, refresh the record if something changed, then publish the numbers for the page.
// It returns true also when no printer answers; m_nPrinterStatus tells the two apart.
bool CPrintConfig::UpdatePrinterStatus()
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // The link marks the record unread before it reads, so a printer that does not answer shows
    // -1; a busy gate leaves the record as the last cycle read it.
    gate.GetPrinterStatus(&m_PrinterStatus);
    // The status arrives in an unsigned byte; going through a signed byte first turns 255 into -1,
    // which the test below relies on.
    const auto nStatus = static_cast<std::int32_t>(static_cast<std::int8_t>(m_PrinterStatus.nPrinterStatus));
    WriteLog(L"【GetPrinterStatus】 【", ToWString(nStatus), L"】");
    m_nPrinterStatus = nStatus;
    PrinterChangeState& change = g_printerChange;
    if (nStatus < 0) {
        // Signals the loss once, on the pass where the link drops; further passes without an
        // answer stay quiet.
        if (change.bReLinked) {
            WriteLog(L"nStatus <0, bReLinked=true change to false; status: ", ToWString(nStatus));
            g_sem_printer_changed.Release();
        }
        // Makes the next answer count as a new link, even from the same printer over the same
        // connection.
        change.bReLinked = false;
        return true;
    }
    const bool bWifi = IsWifiLink();
    // Compared with the type that UpdatePrinter stored on the last link, so the difference
    // disappears once UpdatePrinter has run below.
    if (bWifi != (m_nPrinterConnectType != 0)) {
        change.bPrinterChanged = true;
        WriteLog(bWifi ? L"[PrinterChanged] ConnectType changed to WIFI"
                       : L"[PrinterChanged] ConnectType changed to USB or NotConnect");
    }
    if (GetCurrentPrinterSN(change.strCurrentSN) && change.strCurrentSN != change.strLastSN) {
        WriteLog(L"[PrinterChanged] SN changed to ", FromUtf8(change.strCurrentSN));
        change.bPrinterChanged = true;
        change.strLastSN = change.strCurrentSN;
    }
    // Worked out before the flags are rewritten, since the question about a stopped job further
    // down needs it too.
    const bool bRelinked = !change.bReLinked || change.bPrinterChanged;
    if (bRelinked)
        UpdatePrinter();
    change.bReLinked = true;
    change.bPrinterChanged = false;
    // Tied to a fresh link, so the user is asked about a stopped job once per link and not in
    // every pass.
    if (bRelinked && m_PrinterStatus.nPrinterStatus == 1)
        RunBreakLayer();

    const KS_tagPrinterStatus& status = m_PrinterStatus;
    // The raw values count fiftieths: 10500 becomes 210.0.
    const auto temperature = [&status](int i) { return static_cast<float>(status.nTemperature[i] / 50.0); };
    // Taken after the printer traffic and the message box above, so a page request for the status
    // does not wait behind an open question.
    const std::lock_guard lock(m_mtxStatus);
    m_nSystemStatus = static_cast<std::int8_t>(status.nSystemStatus);
    m_nPrinterStatus = static_cast<std::int8_t>(status.nPrinterStatus);
    m_nCurLayer = status.nCurLayer;
    m_nCurHeight = static_cast<float>(status.nCurHeight);
    // One number carries two values, the percentage in the low 8 bits and the time above them.
    // 7730 is 30 * 256 + 50, so it reads as 50 percent and a time of 30.
    m_nRemainPercent = status.nRemain & 0xFF;
    m_nRemainTime = status.nRemain >> 8;
    m_fNozzleTemperature1 = temperature(0);
    m_fNozzleTemperature2 = temperature(1);
    m_fFlatTemperature = temperature(2);
    return true;
}

// Polls the scene and calls the page's script when a value differs from the previous pass, so an
// idle scene causes no calls. Without a scene the flags are false and the counts zero, which
// reaches the page as a change if a model was there before.
bool CPrintConfig::UpdateOtherStatus()
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    const bool bHaveModel = scene && !scene->IsSceneEmpty();
    const bool bHasSelected = scene && scene->HasSelectedModel();
    const bool bCanUndo = scene && scene->CanUndo();
    std::int32_t nSelected = 0;
    std::int32_t nVisible = 0;
    if (scene)
        scene->GetModelCounts(nSelected, nVisible);
    m_bHaveModel = bHaveModel;
    m_bHasSelectedModel = bHasSelected;
    m_bCanUndo = bCanUndo;
    m_nSelectedCount = nSelected;
    m_nVisibleCount = nVisible;
    if (bHaveModel != m_bHaveModelPrev || bHasSelected != m_bHasSelectedModelPrev ||
        nSelected != m_nSelectedCountPrev || nVisible != m_nVisibleCountPrev)
        RunJSFunc(L"SYNC.model", FromUtf8(Flag(bHaveModel)), FromUtf8(Flag(bHasSelected)), ToWString(nSelected),
                  ToWString(nVisible));
    if (bCanUndo != m_bCanUndoPrev)
        RunJSFunc(L"SYNC.canReturnBackAStep", FromUtf8(Flag(bCanUndo)));
    // Stored after both comparisons; doing it earlier would make the values equal and silence the
    // calls.
    m_bHaveModelPrev = bHaveModel;
    m_bHasSelectedModelPrev = bHasSelected;
    m_bCanUndoPrev = bCanUndo;
    m_nSelectedCountPrev = nSelected;
    m_nVisibleCountPrev = nVisible;
    return true;
}

// Fills the object with text fields. The status lock is held throughout, so the temperatures,
// layer and height come from one and the same pass of UpdatePrinterStatus.
bool CPrintConfig::GetPrinterStatusJson(cJSON* pJson)
{
    const tag_KSPrint record = GetPrinterInfoCopy();
    IPrintScene* scene = PrintingEnvironment::Scene();
    const std::lock_guard lock(m_mtxStatus);
    // Stays 0 when the printer gives no position.
    double dNozzleCurHeight = 0.0;
    GetNozzleCurHeight(dNozzleCurHeight);
    std::int32_t nFacetsRead = 0;
    std::int32_t nFacetsTotal = 0;
    bool bLoading = false;
    if (scene) {
        bLoading = scene->IsLoading();
        scene->GetLoadingFacets(nFacetsRead, nFacetsTotal);
    }
    std::string strName;
    GetPrinterName(strName);
    AddText(pJson, "m_nSystemStatus", ToString(m_nSystemStatus.load()));
    AddText(pJson, "m_nPrinterStatus", ToString(m_nPrinterStatus.load()));
    AddText(pJson, "m_fNozzleTemperature1", ToString(m_fNozzleTemperature1));
    AddText(pJson, "m_fNozzleTemperature2", ToString(m_fNozzleTemperature2));
    AddText(pJson, "m_fFlatTemperature", ToString(m_fFlatTemperature));
    AddText(pJson, "m_nCurLayer", ToString(m_nCurLayer));
    AddText(pJson, "m_nCurHeight", ToString(m_nCurHeight));
    AddText(pJson, "m_nRemainPercent", ToString(m_nRemainPercent.load()));
    AddText(pJson, "m_nRemainTime", ToString(m_nRemainTime.load()));
    AddText(pJson, "m_bLayerIsRuning", Flag(m_bLayerIsRuning));
    AddText(pJson, "m_nLayer_CurLayer", ToString(m_nLayer_CurLayer.load()));
    AddText(pJson, "m_nLayer_TotalLayer", ToString(m_nLayer_TotalLayer.load()));
    AddText(pJson, "m_bSendIsRuning", Flag(m_bSendIsRuning));
    AddText(pJson, "m_nSend_CurLayer", ToString(m_nSend_CurLayer.load()));
    AddText(pJson, "m_nSend_TotalLayer", ToString(m_nSend_TotalLayer.load()));
    AddText(pJson, "m_bHaveModel", Flag(m_bHaveModel));
    AddText(pJson, "m_dNozzleCurHeight", ToString(dNozzleCurHeight));
    AddText(pJson, "m_strSystemType",
            std::string(record.szSystemType, strnlen(record.szSystemType, sizeof record.szSystemType)));
    AddText(pJson, "m_nMaterial1", ToString(record.nMaterial1));
    AddText(pJson, "m_dNozzleHeight", ToString(record.dNozzleHeight));
    AddText(pJson, "m_bImgTo3Ding", Flag(m_bImgTo3Ding));
    AddText(pJson, "m_fImgTo3D_Pencent", ToString(m_fImgTo3D_Pencent.load()));
    AddText(pJson, "m_bSaveImgTo3D", Flag(m_bSaveImgTo3D));
    AddText(pJson, "m_bImgIsShow", Flag(m_bImgIsShow));
    AddText(pJson, "m_bOpen3DModeling", Flag(bLoading));
    AddText(pJson, "m_nOpen3DModel_CurFace", ToString(nFacetsRead));
    AddText(pJson, "m_nOpen3DModel_TotalFacet", ToString(nFacetsTotal));
    AddText(pJson, "m_bSave3DModeling", Flag(m_bSave3DModeling));
    AddText(pJson, "m_strCurUser", ToUtf8(GetCurUser()));
    AddText(pJson, "m_strCurTranID", ToUtf8(GetCurTranID()));
    // Encoded because the user can put any character in the name; the settings store keeps it in
    // the same form.
    AddText(pJson, "m_strPrinterName", UrlEncode(strName));
    // Taking the semaphore uses up one release, so a change is reported to one request and the
    // flag then falls back. The wait of 1 ms keeps the request short when nothing has changed.
    AddText(pJson, "m_bPrinterChanged", Flag(g_sem_printer_changed.Wait(std::chrono::milliseconds(1))));
    AddText(pJson, "m_nPrinterConnectType", m_nPrinterConnectType != 0 ? "wifi" : "usb");
    AddText(pJson, "m_bFix", Flag(m_bFix));
    AddText(pJson, "m_nFix_Percent", "0");
    AddText(pJson, "m_nSystemType", ToString(static_cast<std::uint32_t>(record.nSystemType)));
    return true;
}

bool CPrintConfig::GetPrinterInfoJson(cJSON* pJson)
{
    // The printer is asked before the lock is taken: the colour-theme switch takes it on the UI
    // thread, which must not wait for printer traffic.
    const tag_KSPrint record = GetPrinterInfoCopy();
    double dNozzleCurHeight = 0.0;
    GetNozzleCurHeight(dNozzleCurHeight);
    int nType = 0;
    int nTotal = 0;
    int nRemaining = 0;
    GetMaterialInfo(nType, nTotal, nRemaining);
    const std::lock_guard lock(m_mtxInfo);
    AddText(pJson, "m_nInfoVersion", ToString(record.dInfoVersion));
    AddText(pJson, "m_nSystemType", ToString(static_cast<std::uint32_t>(record.nSystemType)));
    AddText(pJson, "m_nHardwareVer", ToString(static_cast<std::uint32_t>(record.nHardwareVer)));
    AddText(pJson, "m_nFirmwareVer", ToString(static_cast<std::uint32_t>(record.nFirmwareVer)));
    AddText(pJson, "m_strSystemSN", SerialText(record));
    AddText(pJson, "m_nNozzleType", ToString(static_cast<std::uint32_t>(record.nNozzleType)));
    AddText(pJson, "m_nNozzleNum", ToString(static_cast<std::uint32_t>(record.nNozzleNum)));
    AddText(pJson, "m_dNozzleHeight", ToString(record.dNozzleHeight));
    AddText(pJson, "m_dNozzleCurHeight", ToString(dNozzleCurHeight));
    AddText(pJson, "m_strSysColor", m_strSysColor);
    AddText(pJson, "m_strCurUser", ToUtf8(GetCurUser()));
    AddText(pJson, "m_dNozzleMaxHeight", ToString(record.dNozzleMaxHeight));
    // For older firmware GetMaterialInfo passes on the record's type as stored, so types other
    // than 1 and 2 are turned into 0 here.
    AddText(pJson, "m_nMaterial1", ToString(static_cast<std::int32_t>(nType == 1 || nType == 2 ? nType : 0)));
    // Carries the amount that is left, despite the field's name; nTotal is not sent.
    AddText(pJson, "m_dTotalMaterial", ToString(static_cast<std::int32_t>(nRemaining)));
    return true;
}

// Offers to resume a job that stopped part-way. It runs on the polling thread of control and
// blocks it until the user answers, then sends the commands itself.
void CPrintConfig::RunBreakLayer()
{
    if (GetPrinterInfoCopy().nFirmwareVer < kCartridgeFirmware)
        return;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const int nLayer = gate.GetStopLayer();
    // Zero or less means there is no layer to resume from.
    if (nLayer <= 0)
        return;
    const std::wstring text = TranslateText(L"Print job stopped at ") + ToWString(nLayer) +
                              TranslateText(L"th layer, resume the print?");
    // Answer 0 is OK; Cancel and a box that could not be shown leave the job as it is.
    if (ShowMessageBox(kMessageBoxOkCancel, text, L"") != 0)
        return;
    constexpr int kAxisZ = 2;
    constexpr double kHomeSpeed = 20.0;
    constexpr int kIdleSeconds = 20;
    // These two indices, "QV Duo" and "QV Lite", have the vertical axis moved to position 0 before
    // the job resumes. It happens after the user's consent, since it moves the machine.
    if (m_nModelIndex == 5 || m_nModelIndex == 6) {
        gate.MotorJogTo(kAxisZ, 0.0, kHomeSpeed);
        // The result is not looked at: the resume command follows whether or not the printer
        // reported idle in time.
        gate.WaitUntilIdle(kIdleSeconds);
    }
    if (gate.ResumeStopedJob() == 0)
        ShowMessageBox(kMessageBoxOk, TranslateText(L"ERROR: Can't resume the broken print job"),
                       TranslateText(L"ERROR"));
}

bool CPrintConfig::SetNozzleHeight(double dHeight, std::wstring& strError)
{
    if (!CheckNozzleHeight(dHeight, strError))
        return false;
    // The record is read again first, so the new height is put into the printer's present data and
    // not into an older copy. While a job is being sent the read returns false, and the rest of
    // the condition, with the save in it, is skipped.
    if (!GetPrinterInformation() ||
        !SaveToPrinter(ChangePrinterInfo([dHeight](tag_KSPrint& record) { record.dNozzleHeight = dHeight; }))) {
        strError = L"error";
        return false;
    }
    return true;
}

// Records newly loaded material. Below kCartridgeFirmware it goes into the printer's record,
// otherwise it is written to the cartridge; GetMaterialInfo makes the same split when reading.
bool CPrintConfig::SetMaterialInfo(int nType, int nGrams)
{
    if (nGrams < 0)
        return false;
    if (GetPrinterInfoCopy().nFirmwareVer < kCartridgeFirmware) {
        if (!GetPrinterInformation())
            return false;
        return SaveToPrinter(ChangePrinterInfo([nType, nGrams](tag_KSPrint& record) {
            record.nMaterial1 = nType;
            // Grams become the record's unit: 750 is stored as 0.75. The used amount goes back to
            // zero with it, so the remaining amount equals the new total.
            record.dMaterialTotal1 = static_cast<float>(nGrams) / 1000.0f;
            record.dMaterialUsed1 = 0.0;
        }));
    }
    // Nozzle temperature and density x 100 of the material; an unknown type is written as 0.
    const bool bTypeOne = nType == 1;
    const int nCartridgeType = nType == 1 || nType == 2 ? nType : 0;
    // Each type other than 1 takes the second pair of values, including an unknown type that is
    // written as 0.
    const int nTemperature = bTypeOne ? 210 : 270;
    const int nDensity = bTypeOne ? 124 : 105;
    const int nResult = PrinterCtrl::Instance().SetCartridgeInfo(1, static_cast<std::uint8_t>(nCartridgeType), 0,
                                                                 nTemperature, static_cast<std::uint8_t>(nDensity),
                                                                 nGrams);
    WriteLog(L"SetCartridgeInfo ", ToWString(nResult), L" (1,", ToWString(nCartridgeType), L",0,",
             ToWString(nTemperature), L",", ToWString(nDensity), L",", ToWString(nGrams));
    return nResult != 0;
}

// The user ID, current user and transaction ID share one mutex. The getters return copies, so no
// caller keeps a reference to a string that another thread replaces.
bool CPrintConfig::SetUserID(std::wstring strUserID)
{
    const std::lock_guard lock(m_mtxUser);
    m_strUserID = std::move(strUserID);
    return true;
}

void CPrintConfig::SetCurUser(std::wstring strUser)
{
    const std::lock_guard lock(m_mtxUser);
    m_strCurUser = std::move(strUser);
}

void CPrintConfig::SetCurTranID(std::wstring strTranID)
{
    const std::lock_guard lock(m_mtxUser);
    m_strCurTranID = std::move(strTranID);
}

std::wstring CPrintConfig::GetUserID() const
{
    const std::lock_guard lock(m_mtxUser);
    return m_strUserID;
}

std::wstring CPrintConfig::GetCurUser() const
{
    const std::lock_guard lock(m_mtxUser);
    return m_strCurUser;
}

std::wstring CPrintConfig::GetCurTranID() const
{
    const std::lock_guard lock(m_mtxUser);
    return m_strCurTranID;
}

// The default serial number gives "Printer20001043". Changing this format would cut users off from
// the names and parameters already stored.
std::string CPrintConfig::PrinterSection(const tag_KSPrint& record)
{
    return "Printer" + std::string(record.szSystemSN, strnlen(record.szSystemSN, sizeof record.szSystemSN));
}

std::string CPrintConfig::MakePrinterSection() const
{
    return PrinterSection(GetPrinterInfoCopy());
}

bool CPrintConfig::GetLayerPara(tagLayerPara& para) const
{
    std::string text;
    // A missing entry and one that cannot be decoded are treated alike, so the caller gets usable
    // parameters and a true result in both cases.
    if (!GetConfigValue(text, MakePrinterSection(), kLayerParaKey) || !DecodeLayerPara(&para, text)) {
        tagLayerPara defaults;
        // The spare values of the caller's structure are carried over into the defaults;
        // CheckLayerPara does not look at them either.
        std::copy(std::begin(para.nSpare), std::end(para.nSpare), defaults.nSpare);
        para = defaults;
    }
    CheckLayerPara(para);
    return true;
}

bool CPrintConfig::SaveLayerPara(tagLayerPara& para) const
{
    // Corrects the caller's own structure, so what it holds afterwards is what was saved.
    CheckLayerPara(para);
    std::string text;
    return EncodeLayerPara(&para, text) && SetConfigValue(MakePrinterSection(), kLayerParaKey, text);
}

// Replaces a value that is not on its list by a fixed choice, not by the nearest one: a surface
// angle of 62 becomes 45, not 60.
void CPrintConfig::CheckLayerPara(tagLayerPara& para)
{
    KeepAllowed(para.nSurfAngle, {30, 40, 45, 50, 60}, 45);
    KeepAllowed(para.nSurfLayer, {2, 3, 4, 5, 6}, 3);
    KeepAllowed(para.nSupportLayer, {2, 3, 4, 5, 6}, 3);
    KeepAllowed(para.nSupportAngle, {10, 30, 40, 45, 50, 60, 80}, 30);
    KeepAllowed(para.nSupportInterval, {4, 6, 8, 10, 12, 15}, 8);
    KeepAllowed(para.nSupportArea, {0, 3, 5, 8, 10, 15, 20}, 3);
}

bool CPrintConfig::GetPrintParam(tagPrintParam& para) const
{
    // One copy of the record serves both the section name and the thickness check, so a printer
    // swap in between cannot mix two printers.
    const tag_KSPrint record = GetPrinterInfoCopy();
    std::string text;
    if (GetConfigValue(text, PrinterSection(record), kPrintParamKey))
        DecodePrintParam(&para, text);
    CheckPrintParam(para, record);
    return true;
}

bool CPrintConfig::SavePrintParam(tagPrintParam& para) const
{
    const tag_KSPrint record = GetPrinterInfoCopy();
    CheckPrintParam(para, record);
    std::string text;
    return EncodePrintParam(&para, text) && SetConfigValue(PrinterSection(record), kPrintParamKey, text);
}

void CPrintConfig::CheckPrintParam(tagPrintParam& para) const
{
    CheckPrintParam(para, GetPrinterInfoCopy());
}

void CPrintConfig::CheckPrintParam(tagPrintParam& para, const tag_KSPrint& record)
{
    if (para.nFillStyle < 1 || para.nFillStyle > 6)
        para.nFillStyle = 4;
    const std::string_view thickness(para.dLayerThick, strnlen(para.dLayerThick, sizeof para.dLayerThick));
    // The count comes with the record and may exceed the array, so it is capped before it is used
    // as a bound.
    const int nSets = std::min(record.nSetCount, tag_KSPrint::kMaxSets);
    // Compares text and not numbers: the stored thickness must be written just as ToString writes
    // the profile's value.
    const auto matches = [&](const tagPrintSet& set) { return ToString(set.dValue[kProfileThickness]) == thickness; };
    // The count is tested first; with a negative one the end of the range would lie before its
    // start.
    if (nSets < 1 || std::none_of(record.sets, record.sets + nSets, matches)) {
        // Cleared before copying, or the end of a longer text would remain: "0.2" written over
        // "0.15" would read "0.25".
        std::memset(para.dLayerThick, 0, sizeof para.dLayerThick);
        std::copy(kDefaultThickness.begin(), kDefaultThickness.end(), para.dLayerThick);
    }
    if (para.nPrintQuality < 0 || para.nPrintQuality > 3)
        para.nPrintQuality = 0;
}

// Looks up the pair by an index that starts at 0: index 3 gives mode 0 and interval 8. An index
// outside the table leaves both outputs as they were, so callers need to set them beforehand.
void CPrintConfig::FillStyleToSliceParams(std::int32_t nStyleIndex, std::int32_t& nFillMode,
                                          std::int32_t& nFillInterval)
{
    static constexpr std::pair<std::int32_t, std::int32_t> kFillPairs[] = {{1, 2}, {2, 2}, {0, 10},
                                                                           {0, 8}, {0, 4}, {0, 2}};
    if (nStyleIndex < 0 || nStyleIndex >= static_cast<std::int32_t>(std::size(kFillPairs)))
        return;
    std::tie(nFillMode, nFillInterval) = kFillPairs[nStyleIndex];
}

bool CPrintConfig::GetPrinterNameFromConfig(std::wstring& strName) const
{
    std::string text;
    if (!GetConfigValue(text, MakePrinterSection(), kPrinterNameKey))
        return false;
    // The length limit is applied again on reading, so a longer text in the settings file still
    // gives a name that fits the record.
    strName = FromUtf16(PrinterNameUnits(FromUtf8(UrlDecode(text))));
    return true;
}

bool CPrintConfig::SavePrinterNameToConfig(std::wstring strName) const
{
    return SetConfigValue(MakePrinterSection(), kPrinterNameKey, UrlEncode(ToUtf8(strName)));
}

// Takes the type code less kFirstTypeCode: offset 0 gives model 0, and offset 105, which is code
// 10106, gives kUnknownModel and false.
bool CPrintConfig::PrinterTypeToModelIndex(std::int32_t nCodeOffset, std::int32_t& nModelIndex)
{
    nModelIndex = kUnknownModel;
    if (nCodeOffset < 0 || nCodeOffset >= static_cast<std::int32_t>(kModelTable.size()))
        return false;
    nModelIndex = kModelTable[static_cast<std::size_t>(nCodeOffset)];
    return nModelIndex != kUnknownModel;
}

std::int32_t CPrintConfig::RecordModelIndex(const tag_KSPrint& record)
{
    return TypeCodeModelIndex(record.nSystemType);
}

std::int32_t CPrintConfig::TypeCodeModelIndex(std::int32_t nSystemType)
{
    std::int32_t nModelIndex = kUnknownModel;
    // Checked before subtracting: a printer may send any 32-bit value.
    if (nSystemType >= kFirstTypeCode && nSystemType <= kLastTypeCode)
        PrinterTypeToModelIndex(nSystemType - kFirstTypeCode, nModelIndex);
    return nModelIndex;
}

bool CPrintConfig::PrinterTypeToModelName(std::int32_t nModelIndex, std::wstring& strName)
{
    // kUnknownModel itself is refused, so a failed lookup can be passed straight in. The text
    // "ERROR" is written as well, for callers that ignore the result.
    if (nModelIndex < 0 || nModelIndex >= kUnknownModel) {
        strName = L"ERROR";
        return false;
    }
    strName = kModelNames[nModelIndex];
    return true;
}

void CPrintConfig::StartSendPrivacy()
{
    if (!GetSendPrivacy()) {
        WriteLog(L"BackService not run");
        return;
    }
    ServiceRecordLists::Instance()->StartBackService();
}

bool CPrintConfig::GetSendPrivacy()
{
    std::string value;
    // On unless the setting holds exactly "0"; a missing entry or any other text counts as on.
    return !(GetConfigValue(value, "Global", "SendPrivacy") && value == "0");
}

// Puts a path at the head of the recent list and rewrites every slot. With A, B, C stored, adding
// B gives B, A, C.
void CPrintConfig::AddRecentFile(std::wstring strPath)
{
    if (!IsFileExist(strPath)) {
        WriteLog(L"AddRecentFile error,file not found ", strPath);
        return;
    }
    WriteLog(L"AddRecentFile ", strPath);
    const std::string path = ToUtf8(strPath);

    std::vector<std::string> entries;
    for (int i = 0; i < kRecentFiles; ++i) {
        std::string entry;
        // The slots are filled from 0 upwards, so the first missing one ends the list.
        if (!GetConfigValue(entry, kRecentSection, RecentKey(i)))
            break;
        // Leaves out the earlier entry for the same path, so it moves to the front and is not
        // listed twice. The comparison is exact, so a different spelling of the path counts as
        // another file.
        if (entry != path)
            entries.push_back(std::move(entry));
    }
    entries.insert(entries.begin(), path);
    // Drops the oldest entry when the list is too long and pads a short one with empty strings, so
    // the loop below has a value for each slot.
    entries.resize(kRecentFiles);
    for (int i = 0; i < kRecentFiles; ++i)
        SetConfigValue(kRecentSection, RecentKey(i), entries[static_cast<std::size_t>(i)]);
}

// Joins the entries with '|', most recent first, in the order AddRecentFile stored them.
void CPrintConfig::GetRecentFiles(std::wstring& strFiles)
{
    std::string joined;
    for (int i = 0; i < kRecentFiles; ++i) {
        std::string entry;
        if (!GetConfigValue(entry, kRecentSection, RecentKey(i)))
            break;
        if (!joined.empty())
            joined += '|';
        joined += entry;
    }
    strFiles = FromUtf8(joined);
}

// Hands the dropped files to the scene's loader and leaves the placing to OpenDragFile on a
// worker, so the caller does not wait for the loading. Files of another type are skipped and named
// together in one message at the end.
void CPrintConfig::OpenDragFiles()
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    std::wstring refused;
    for (const std::wstring& path : m_vecDragFiles) {
        if (!IsModelFile(path)) {
            WriteLog(L"OpenDragFile ext ERROR", path);
            refused += (refused.empty() ? L"" : L", ") + std::filesystem::path(path).filename().wstring();
            continue;
        }
        if (scene != nullptr)
            scene->ClearDisplayFlags();
        // Done before loading and also without a scene, so the file can be found in the recent
        // list either way.
        AddRecentFile(path);
        if (scene != nullptr)
            scene->LoadModelFile(path);
        else
            WriteLog(L"OpenDragFile no scene ", path);
    }
    // Emptied once the loop is over, so the next drop does not open these files again.
    m_vecDragFiles.clear();
    // The user dropped these on purpose: say why nothing happened to them.
    if (!refused.empty())
        ShowPopupTips(2, 0, TranslateText(L"ERROR"), TranslateText(L"ERROR: Not a model file") + L": " + refused);
    RunJSFunc(L"SliderNavBtn.up(this)");
    // Started after the loads have been requested, since the worker places the models as soon as
    // it sees the loader idle.
    if (!WorkerCounter::Shell().Start(&CPrintConfig::OpenDragFile))
        WriteLog(L"OpenDragFiles: cannot start ", L"OpenDragFile");
}

void CPrintConfig::OpenDragFile()
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    if (scene == nullptr)
        return;
    while (scene->IsLoading()) {
        // A true answer means the application is closing: the worker leaves without touching the
        // scene again.
        if (PrintingEnvironment::WaitAppExit(kLoaderPoll))
            return;
    }
    // Reached when the loader is idle, so the models that were dropped together are arranged in
    // one go.
    scene->AutoPlace(0);
}
