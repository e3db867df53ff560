#include "printing/CPrintModel.h"

#include "base/ConfigStore.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printing/HostIdentifier.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string_view>

std::thread g_hThreadLayer;
std::thread g_hThreadLayerMonitor;
std::thread g_hThreadPrint;
std::thread g_hThreadPrintMonitor;
std::thread g_hStatusThread;

CLayerModel g_LayerModel;
SliceProgress g_SliceProgress;
LayerThreadParam g_LayerThreadParam;
PrintThreadParam g_PrintThreadParam;
PrintMode g_PrintMode;
PrintProgress g_PrintProgress;

namespace {

constexpr std::string_view kGlobal = "Global";
constexpr std::string_view kLastedSerialKey = "LastedPrinter_SN";
constexpr std::string_view kLastedTypeKey = "LastedPrinter_ConnectType";
constexpr std::string_view kLastedNetKey = "LastedPrinter_NET";

constexpr std::int32_t kConnectUsb = 0;
constexpr std::int32_t kConnectWifi = 1;
// Adapters searched when the remembered one finds no printer.
constexpr std::int32_t kSearchedAdapters = 5;

// The whole text as a decimal number; empty when it is not one (or does not fit).
template <class Number> std::optional<Number> ParseDecimal(std::string_view text)
{
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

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
    for (std::int32_t i = 0; nSerial && i < wifi.m_nCount; ++i)
        if (wifi.m_pAnswered[static_cast<std::size_t>(i)]->announce.nSerialNumber == *nSerial)
            return wifi.m_pAnswered[static_cast<std::size_t>(i)]->nSocket;
    return std::nullopt;
}

} // namespace

CPrintModel::CPrintModel() = default;

bool CPrintModel::ConnectPrinter(const std::wstring& strSerial)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.SetWifiMode(0);
    const bool bConnected = gate.ConnectUSBPrinter(ToUtf8(strSerial).c_str()) != 0;
    WriteLog(L"ConnectPrinter[USB]:", strSerial, L" ", bConnected ? L"OK" : L"Error");
    return bConnected;
}

bool CPrintModel::ConnectPrinter(std::wstring& strError, const std::wstring& strSerial,
                                 const std::wstring& strPassword)
{
    const std::string serial = ToUtf8(strSerial);
    int hSocket = -1;
    {
        PrinterWIFI& wifi = *PrinterWIFI::Instance();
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

bool CPrintModel::ConnectPrinter_WIFI_RefreshList(std::wstring& strError, const std::wstring& strSerial,
                                                  const std::wstring& strPassword)
{
    WriteLog(L"ConnectPrinter_WIFI_RefreshList Begin,SN:", strSerial);
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // Until the socket is handed in, other threads' printer commands fail at once rather than
    // going to a USB printer.
    gate.SetWifiMode(1);
    PrinterWIFI& wifi = *PrinterWIFI::Instance();
    // The answered list must stay the one this search found until the connection has used it.
    const PrinterWIFI::Guard sequence = wifi.Lock();
    const auto discoverOn = [&wifi](std::int32_t nIndex) {
        WriteLog(L"SelectNetDevice ", ToWString(nIndex));
        wifi.SelectNetDevice(nIndex);
        const std::int32_t nFound = wifi.DiscoverPrinters();
        if (nFound > 0)
            WriteLog(L"Printer is found: ", ToWString(nFound));
        return nFound > 0;
    };
    bool bFound = m_nNetDevice >= 0 && discoverOn(m_nNetDevice);
    for (std::int32_t nIndex = 0; !bFound && nIndex < kSearchedAdapters; ++nIndex) {
        bFound = discoverOn(nIndex);
        m_nNetDevice = bFound ? nIndex : -1;
        if (!bFound)
            WriteLog(L"Printer not found in NetDevice ", ToWString(nIndex));
    }
    if (!bFound) {
        strError = TranslateText(L"ERROR: Printer connection error");
        gate.SetWifiMode(0);
        return false;
    }
    return ConnectPrinter(strError, strSerial, strPassword);
}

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
    std::wstring strError;
    return ConnectPrinter_WIFI_RefreshList(strError, strSerial, L"");
}

void CPrintModel::SaveLastedPrinter(const std::string& strSerial, std::int32_t nConnectType,
                                    std::int32_t nNetDevice)
{
    SetConfigValue(kGlobal, kLastedSerialKey, strSerial);
    SetConfigValue(kGlobal, kLastedTypeKey, ToString(nConnectType));
    SetConfigValue(kGlobal, kLastedNetKey, ToString(nNetDevice));
}

void CPrintModel::ResetForTests()
{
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
