#include "printing/CPrintConfig.h"

#include "Interface/PageReply.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/HexCodec.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/ServiceRecordLists.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printerlink/tagCartridgeInfo.h"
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

constexpr std::int32_t kFirstTypeCode = 10001;
constexpr std::int32_t kLastTypeCode = 10114;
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
    table.fill(CPrintConfig::kUnknownModel);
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

constexpr auto kModelTable = MakeModelTable();

constexpr const wchar_t* kModelNames[] = {L"QV",     L"QV Plus", L"QV Mini", L"QV Pro",
                                          L"QV Max", L"QV Duo",  L"QV Lite", L"QV Studio"};

std::string RecentKey(int index)
{
    return ToString(static_cast<std::int32_t>(index));
}

// The module's printer-change state, as the status cycle keeps it across its passes: the serial
// number seen now and the one last linked, whether the printer was linked in the previous pass,
// whether it changed, and whether status lines are logged.
struct PrinterChangeState {
    std::string strCurrentSN;
    std::string strLastSN;
    bool bReLinked = false;
    bool bPrinterChanged = false;
    bool bStatusLog = false;
};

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

// The record's name field as UTF-16 units, up to the first zero unit.
std::u16string NameUnits(const tag_KSPrint& record)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < sizeof record.szPrinterName; i += 2) {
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
    std::memset(record.szPrinterName, 0, sizeof record.szPrinterName);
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
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

tag_KSPrint MakeDefaultPrinterInfo()
{
    tag_KSPrint record = tag_KSPrint::MakeDefault();
    std::wstring model;
    CPrintConfig::PrinterTypeToModelName(kDefaultModelIndex, model);
    CopyText(record.szSystemType, sizeof record.szSystemType, ToUtf8(model));
    CopyText(record.szSystemSN, sizeof record.szSystemSN, kDefaultSerial);
    StoreNameUnits(record, kDefaultPrinterName);
    record.SetFirmwareVersion(kDefaultFirmware);
    std::copy(std::begin(kDefaultCompTable), std::end(kDefaultCompTable), record.dCompTable);
    record.nMaterial1 = 0;
    record.dMaterialCounter1 = kDefaultMaterialCounter;
    record.dMaterialTotal1 = kDefaultMaterialTotal;
    record.dMaterialUsed1 = kDefaultMaterialUsed;
    record.dNozzleOffsets[2] = kDefaultModelPartHeight;
    return record;
}

} // namespace

CPrintConfig::CPrintConfig() : m_PrinterInfo{}
{
    m_PrinterStatus.nPrinterStatus = static_cast<std::uint8_t>(kNeverPolled);
    ServiceRecordLists::RecordSource source;
    source.printer = [this] {
        ServiceRecordLists::PrinterFacts facts;
        facts.bHaveModel = m_bHaveModel.load();
        facts.strUserId = GetUserID();
        const tag_KSPrint record = GetPrinterInfoCopy();
        facts.strSerial.assign(record.szSystemSN, strnlen(record.szSystemSN, sizeof record.szSystemSN));
        PrinterTypeToModelName(m_nModelIndex, facts.strModel);
        facts.nMaterial = record.nMaterial1;
        return facts;
    };
    source.models = [](std::list<ModelInfo>& models) {
        if (IPrintScene* scene = PrintingEnvironment::Scene())
            scene->GetModelInfoList(models);
    };
    ServiceRecordLists::InstallRecordSource(std::move(source));
}

CPrintConfig::~CPrintConfig()
{
    ServiceRecordLists::InstallRecordSource({});
}

bool CPrintConfig::GetPrinterInformation()
{
    WriteLog(L"GetPrinterInformation", L"");
    return false;
}

void CPrintConfig::ResetForTests()
{
    g_printerChange = PrinterChangeState{};
    OnceSingleton<CPrintConfig>::ResetForTests();
}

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

template <class Change> tag_KSPrint CPrintConfig::ChangePrinterInfo(Change&& change)
{
    const std::lock_guard lock(m_mtxPrinterInfo);
    change(m_PrinterInfo);
    // Saving to the printer clamps the copy it is given; the record keeps what the printer gets.
    m_PrinterInfo.ClampOffsets();
    return m_PrinterInfo;
}

bool CPrintConfig::SaveToPrinter(tag_KSPrint record)
{
    const bool bSaved = PrinterCtrl::Instance().SavePrinterInfoToSD(&record) != 0;
    PrintingEnvironment::Clock().Sleep(std::chrono::milliseconds(kSavePauseMs));
    return bSaved;
}

bool CPrintConfig::LoadDefaultPrinterInfo(tag_KSPrint& record)
{
    static const tag_KSPrint builtIn = MakeDefaultPrinterInfo();
    record = builtIn;
    return true;
}

bool CPrintConfig::LoadPrinterInfoFromConfig(tag_KSPrint& record)
{
    std::string text;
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
    return SaveToPrinter(ChangePrinterInfo([&units](tag_KSPrint& record) { StoreNameUnits(record, units); }));
}

bool CPrintConfig::GetPrinterName(std::string& strName) const
{
    strName = ToUtf8(FromUtf16(NameUnits(GetPrinterInfoCopy())));
    return true;
}

bool CPrintConfig::GetCurrentPrinterSN(std::string& strSerial) const
{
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
    if (PrinterCtrl::Instance().GetMotorPos(kAxisZ, &record, &dPosition) == 0)
        return;
    // Heights above the platform are negative positions of the vertical axis.
    dHeight = dPosition != 0.0 ? -dPosition : 0.0;
}

bool CPrintConfig::SetPlatformLevels(const double (&dLevels)[9])
{
    return SaveToPrinter(ChangePrinterInfo([&dLevels](tag_KSPrint& record) {
        std::copy(std::begin(dLevels), std::end(dLevels), record.dCompTable);
    }));
}

bool CPrintConfig::GetMaterialInfo(int& nType, int& nTotal, int& nRemaining) const
{
    const tag_KSPrint record = GetPrinterInfoCopy();
    if (record.nFirmwareVer < kCartridgeFirmware) {
        nType = record.nMaterial1;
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
    GetPrintParam(para);
    strThickness.assign(para.dLayerThick, strnlen(para.dLayerThick, sizeof para.dLayerThick));
    return true;
}

bool CPrintConfig::UpdatePrinterStatus()
{
    WriteLog(L"UpdatePrinterStatus", L"");
    return true;
}

bool CPrintConfig::UpdateOtherStatus()
{
    WriteLog(L"UpdateOtherStatus", L"");
    return true;
}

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
    if (!GetConfigValue(text, MakePrinterSection(), kLayerParaKey) || !DecodeLayerPara(&para, text)) {
        tagLayerPara defaults;
        std::copy(std::begin(para.nSpare), std::end(para.nSpare), defaults.nSpare);
        para = defaults;
    }
    CheckLayerPara(para);
    return true;
}

bool CPrintConfig::SaveLayerPara(tagLayerPara& para) const
{
    CheckLayerPara(para);
    std::string text;
    return EncodeLayerPara(&para, text) && SetConfigValue(MakePrinterSection(), kLayerParaKey, text);
}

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
    const int nSets = std::min(record.nSetCount, tag_KSPrint::kMaxSets);
    const auto matches = [&](const tagPrintSet& set) { return ToString(set.dValue[kProfileThickness]) == thickness; };
    if (nSets < 1 || std::none_of(record.sets, record.sets + nSets, matches)) {
        std::memset(para.dLayerThick, 0, sizeof para.dLayerThick);
        std::copy(kDefaultThickness.begin(), kDefaultThickness.end(), para.dLayerThick);
    }
    if (para.nPrintQuality < 0 || para.nPrintQuality > 3)
        para.nPrintQuality = 0;
}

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
    strName = FromUtf16(PrinterNameUnits(FromUtf8(UrlDecode(text))));
    return true;
}

bool CPrintConfig::SavePrinterNameToConfig(std::wstring strName) const
{
    return SetConfigValue(MakePrinterSection(), kPrinterNameKey, UrlEncode(ToUtf8(strName)));
}

bool CPrintConfig::PrinterTypeToModelIndex(std::int32_t nCodeOffset, std::int32_t& nModelIndex)
{
    nModelIndex = kUnknownModel;
    if (nCodeOffset < 0 || nCodeOffset >= static_cast<std::int32_t>(kModelTable.size()))
        return false;
    nModelIndex = kModelTable[static_cast<std::size_t>(nCodeOffset)];
    return nModelIndex != kUnknownModel;
}

bool CPrintConfig::PrinterTypeToModelName(std::int32_t nModelIndex, std::wstring& strName)
{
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
    return !(GetConfigValue(value, "Global", "SendPrivacy") && value == "0");
}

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
        if (!GetConfigValue(entry, kRecentSection, RecentKey(i)))
            break;
        if (entry != path)
            entries.push_back(std::move(entry));
    }
    entries.insert(entries.begin(), path);
    entries.resize(kRecentFiles);
    for (int i = 0; i < kRecentFiles; ++i)
        SetConfigValue(kRecentSection, RecentKey(i), entries[static_cast<std::size_t>(i)]);
}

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
        AddRecentFile(path);
        if (scene != nullptr)
            scene->LoadModelFile(path);
        else
            WriteLog(L"OpenDragFile no scene ", path);
    }
    m_vecDragFiles.clear();
    // The user dropped these on purpose: say why nothing happened to them.
    if (!refused.empty())
        ShowPopupTips(2, 0, TranslateText(L"ERROR"), TranslateText(L"ERROR: Not a model file") + L": " + refused);
    RunJSFunc(L"SliderNavBtn.up(this)");
    if (!WorkerCounter::Shell().Start(&CPrintConfig::OpenDragFile))
        WriteLog(L"OpenDragFiles: cannot start ", L"OpenDragFile");
}

void CPrintConfig::OpenDragFile()
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    if (scene == nullptr)
        return;
    while (scene->IsLoading()) {
        if (PrintingEnvironment::WaitAppExit(kLoaderPoll))
            return;
    }
    scene->AutoPlace(0);
}
