#include "printing/CPrintConfig.h"

#include "Interface/PageReply.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/ServiceRecordLists.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/IPrintScene.h"
#include "printing/PrintingEnvironment.h"

#include <array>
#include <chrono>
#include <cstring>
#include <list>
#include <utility>

namespace {

constexpr std::int32_t kFirstTypeCode = 10001;
constexpr std::int32_t kLastTypeCode = 10114;
constexpr std::chrono::milliseconds kLoaderPoll{200};
constexpr const char* kRecentSection = "RecentFile";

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

} // namespace

CPrintConfig::CPrintConfig()
    : m_PrinterInfo{}, m_nPrinterConnectType(0), m_nModelIndex(kUnknownModel), m_bHaveModel(false),
      m_bSendIsRuning(false), m_bLayerIsRuning(false), m_bUpdateDone(false)
{
    ServiceRecordLists::RecordSource source;
    source.printer = [this] {
        ServiceRecordLists::PrinterFacts facts;
        facts.bHaveModel = m_bHaveModel.load();
        facts.strUserId = GetUserID();
        const char* serial = m_PrinterInfo.szSystemSN;
        facts.strSerial.assign(serial, strnlen(serial, sizeof m_PrinterInfo.szSystemSN));
        PrinterTypeToModelName(m_nModelIndex, facts.strModel);
        facts.nMaterial = m_PrinterInfo.nMaterial1;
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

bool CPrintConfig::GetNozzleHeight(double&)
{
    WriteLog(L"GetNozzleHeight", L"");
    return false;
}

bool CPrintConfig::GetLayerThickness(std::string&)
{
    WriteLog(L"GetLayerThickness", L"");
    return false;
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
    for (const std::wstring& path : m_vecDragFiles) {
        if (!IsModelFile(path)) {
            WriteLog(L"OpenDragFile ext ERROR", path);
            continue;
        }
        AddRecentFile(path);
        if (IPrintScene* scene = PrintingEnvironment::Scene())
            scene->LoadModelFile(path);
        else
            WriteLog(L"OpenDragFile no scene ", path);
    }
    m_vecDragFiles.clear();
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
