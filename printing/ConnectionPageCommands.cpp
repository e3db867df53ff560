/*
 * Answers the page's commands for listing printers, connecting to one and setting up its Wi-Fi
 * module. Slow commands hand their work to a command worker and reply later through the proxy they
 * were given; the others talk to the gate or the printer configuration and reply on the calling
 * thread. The two connect commands share one busy flag and one pair of strings: StartConnect
 * claims the flag, fills the strings and starts the worker, which connects, confirms the serial
 * number, replies and gives the flag back last. Printer lists change the link mode for the search
 * and restore it before they reply.
 */
#include "printing/ConnectionPageCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "printing/PrintingEnvironment.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The request that turns this from false to true owns the two strings below until it is false
// again.
std::atomic<bool> g_bConnecting{false};
std::wstring g_strConnectSN;
std::wstring g_strConnectPW;

namespace {

constexpr int kMaxUsbPrinters = 20;
constexpr int kMaxAccessPoints = 10;
// Names and serial numbers of the USB list, and access-point names: 32-byte fields.
constexpr std::size_t kFieldBytes = 32;

// The Wi-Fi module's status record, as far as the commands read it. The first byte is 0 while
// the module has joined no network.
constexpr std::size_t kStatusSize = 58;
constexpr std::size_t kStatusAddress = 0;
constexpr std::size_t kStatusNetmask = 4;
constexpr std::size_t kStatusGateway = 8;
constexpr std::size_t kStatusDns = 16;
// The network name runs from byte 26 to the record's end, 58 - 26 = 32 bytes, and is read without
// relying on a terminating NUL.
constexpr std::size_t kStatusSsid = 26;

// A connection is confirmed in up to this many checks, a pause apart.
constexpr int kConnectChecks = 6;
// Six checks have five pauses between them, so the pauses add up to 2.5 s over USB and 5 s over
// Wi-Fi.
constexpr std::chrono::milliseconds kUsbCheckPause{500};
constexpr std::chrono::milliseconds kWifiCheckPause{1000};
// After a join request the module is asked for its address this many times, a wait apart.
constexpr int kJoinPolls = 10;
constexpr std::chrono::milliseconds kJoinPollWait{1000};
constexpr std::int32_t kErrorPopup = 2;
constexpr std::int32_t kErrorPopupMs = 5000;
// The module keeps this many bytes of each access-mode text.
constexpr std::size_t kAccessFieldBytes = 8;
constexpr int kAccessOpen = 0;
constexpr int kAccessPassword = 2;
constexpr int kAccessPasswordValue = 7;

using Worker = void (*)(const CefRefPtr<CallbackProxy>&);

// The 8-bit text of a fixed field, up to its first NUL or the field's end.
std::string FieldText(const char* pField, std::size_t nBytes)
{
    // strnlen stops at nBytes, so a field filled to its last byte without a NUL is taken whole and
    // nothing behind it is read.
    return std::string(pField, strnlen(pField, nBytes));
}

std::string Joined(const std::vector<std::string>& values)
{
    // An empty value keeps its place, which keeps the columns of a list aligned: a, an empty text
    // and c give a||c. No values give an empty text.
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text.append(i > 0 ? "|" : "").append(values[i]);
    return text;
}

// The model's display name of a printer type code; "ERROR" for a code that is not listed.
std::string ModelName(std::int32_t nType)
{
    std::wstring strName;
    CPrintConfig::PrinterTypeToModelName(CPrintConfig::TypeCodeModelIndex(nType), strName);
    return ToUtf8(strName);
}

// An address of the module's status record: a little-endian number whose most significant byte
// is the first octet.
std::string DottedAddress(const std::uint8_t* pStatus, std::size_t nOffset)
{
    std::string text;
    // The test comes before the decrement, so the unsigned i runs 3, 2, 1, 0 and never wraps
    // inside the body. Bytes 1, 2, 3, 4 are written as 4, 3, 2, 1 with dots between.
    for (std::size_t i = 4; i-- > 0;)
        text.append(i < 3 ? "." : "").append(ToString(std::int32_t{pStatus[nOffset + i]}));
    return text;
}

// The columns of a printer list, one entry per printer in list order.
struct PrinterColumns {
    std::vector<std::string> ids;
    std::vector<std::string> names;
    std::vector<std::string> serials;
    std::vector<std::string> models;

    // A printer without a name of its own is listed with its model name.
    void Add(std::u16string name, std::string serial, std::int32_t nType)
    {
        // The id is the count before this entry, so ids start at 0 and match the position in the
        // list.
        ids.push_back(ToString(static_cast<std::int32_t>(ids.size())));
        // The model goes in before the name because an empty name is replaced by models.back().
        models.push_back(ModelName(nType));
        names.push_back(name.empty() ? models.back() : ToUtf8(FromUtf16(name)));
        serials.push_back(std::move(serial));
    }

    // The members every list answers, the names URL-encoded so that a "|" in one stays apart.
    ObjectMembers Members() const
    {
        return {{"pid", Joined(ids)},
                {"pname", UrlEncode(Joined(names))},
                {"psn", Joined(serials)},
                {"ptype", Joined(models)}};
    }
};

// Puts the link back into the mode noted before a list; a mode that could not be read (the gate
// was not obtained) is left as the list set it.
void RestoreMode(PrinterCtrl& gate, int nMode)
{
    if (nMode >= 0)
        gate.SetWifiMode(nMode);
}

void GetPrinterListUSB(const CefRefPtr<CallbackProxy>& proxy)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    char names[kMaxUsbPrinters][kFieldBytes] = {};
    char serials[kMaxUsbPrinters][kFieldBytes] = {};
    int types[kMaxUsbPrinters] = {};
    // The mode is noted before it is forced to 0 and put back as soon as the list is read, before
    // the reply goes out.
    const int nMode = gate.IsWifiMode();
    gate.SetWifiMode(0);
    // The count bounds the loop over arrays of 20 entries, so it is clamped: a negative result
    // lists nothing and a larger one stops at 20.
    const int nCount = std::clamp(gate.GetUSBPrinterList(kMaxUsbPrinters, names, serials, types), 0, kMaxUsbPrinters);
    RestoreMode(gate, nMode);

    PrinterColumns columns;
    for (int i = 0; i < nCount; ++i)
        columns.Add(Utf16LEField(names[i], kFieldBytes), FieldText(serials[i], kFieldBytes), types[i]);
    WriteLog(L"GetPrinterList: [Type] USB ", L"  [pname] ", FromUtf8(Joined(columns.names)), L"  [psn] ",
             FromUtf8(Joined(columns.serials)), L"  [ptype] ", FromUtf8(Joined(columns.models)));
    AnswerObject(proxy, columns.Members());
}

void GetPrinterListWifi(const CefRefPtr<CallbackProxy>& proxy)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const int nMode = gate.IsWifiMode();
    gate.SetWifiMode(1);
    PrinterColumns columns;
    std::vector<std::string> locks;
    std::vector<std::string> hosts;
    std::vector<std::string> codes;
    {
        PrinterWIFI& wifi = *PrinterWIFI::Instance();
        // The guard is held from the search until the answers are copied, because the count and
        // the announcements belong to the shared instance and are read by reference. The block
        // ends before the mode is restored, so the lock is not kept for that.
        const PrinterWIFI::Guard sequence = wifi.Lock();
        CPrintModel::Instance()->SearchWifiPrinters();
        for (std::int32_t i = 0; i < wifi.m_nCount; ++i) {
            const tagPrinterAnnounce& announce = wifi.m_pAnswered[static_cast<std::size_t>(i)]->announce;
            columns.Add(Utf16LEField(announce.szPrinterName, sizeof announce.szPrinterName),
                        ToString(std::uint32_t{announce.nSerialNumber}), announce.nSystemType);
            locks.push_back(ToString(std::int32_t{announce.byLock}));
            hosts.push_back(ToString(std::int32_t{announce.byHaveHost}));
            codes.push_back(ToString(std::int32_t{announce.nSystemType}));
        }
    }
    RestoreMode(gate, nMode);

    WriteLog(L"GetPrinterList: [Type] WIFI", L"  [pname] ", FromUtf8(Joined(columns.names)), L"  [psn] ",
             FromUtf8(Joined(columns.serials)), L"  [ptype] ", FromUtf8(Joined(columns.models)),
             L"  [pmodel number] ", FromUtf8(Joined(codes)));
    ObjectMembers members = columns.Members();
    members.emplace_back("plock", Joined(locks));
    members.emplace_back("phavehost", Joined(hosts));
    AnswerObject(proxy, members);
}

void GetAPList(const CefRefPtr<CallbackProxy>& proxy)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    std::uint8_t status[kStatusSize] = {};
    char names[kMaxAccessPoints][kFieldBytes] = {};
    int nCount = 0;
    // Access points are searched only when the module answers its status request. If it does not,
    // the page gets an empty list and no failure.
    if (gate.GetWifiConnectStatus(status))
        nCount = std::clamp(gate.SearchAP(names), 0, kMaxAccessPoints);
    std::vector<std::string> list;
    for (int i = 0; i < nCount; ++i)
        list.push_back(FieldText(names[i], kFieldBytes));
    AnswerObject(proxy, {{"name", Joined(list)}});
}

// Runs check up to kConnectChecks times, pause apart, until it holds; false when it never did or
// the program exits first.
bool ConfirmConnection(std::chrono::milliseconds pause, const std::function<bool()>& check)
{
    for (int n = 0; n < kConnectChecks; ++n) {
        // The first check comes at once; pauses fall only between checks. A true result of
        // WaitAppExit gives up the remaining checks.
        if (n > 0 && PrintingEnvironment::WaitAppExit(pause))
            return false;
        if (check())
            return true;
    }
    return false;
}

void AnswerConnect(const CefRefPtr<CallbackProxy>& proxy, bool bConnected, const std::wstring& strError)
{
    if (bConnected) {
        CallbackSuccess(proxy);
        return;
    }
    ShowPopupTips(kErrorPopup, kErrorPopupMs, TranslateText(L"ERROR"), strError);
    CallbackFailure(proxy);
}

// A USB printer is confirmed by the serial number of the description the selected printer
// reports; the serial of the last Wi-Fi connection says nothing about a USB one.
void thread_async_connect_usb(const CefRefPtr<CallbackProxy>& proxy)
{
    const std::wstring strError = TranslateText(L"Connection Error");
    const std::string serial = ToUtf8(g_strConnectSN);
    // ConnectPrinter comes first and the && skips the checks when it fails, so a refused
    // connection is reported without any pause.
    const bool bConnected =
        CPrintModel::Instance()->ConnectPrinter(g_strConnectSN) && ConfirmConnection(kUsbCheckPause, [&serial] {
            tag_KSPrint record;
            return PrinterCtrl::Instance().GetPrinterInfo(&record) != 0 &&
                   FieldText(record.szSystemSN, sizeof record.szSystemSN) == serial;
        });
    AnswerConnect(proxy, bConnected, strError);
}

void thread_async_connect_wifi(const CefRefPtr<CallbackProxy>& proxy)
{
    std::wstring strError = TranslateText(L"Connection Error");
    bool bConnected = CPrintModel::Instance()->ConnectPrinter(strError, g_strConnectSN, g_strConnectPW);
    if (bConnected) {
        std::wstring strCurrent;
        // The connection counts once CPrintConfig reports the requested serial as current.
        // strCurrent is captured by reference so that the log below can show the last serial seen.
        bConnected = ConfirmConnection(kWifiCheckPause, [&strCurrent] {
            CPrintConfig::Instance()->GetCurrentPrinterSN(strCurrent);
            return strCurrent == g_strConnectSN;
        });
        if (!bConnected)
            WriteLog(L"Printer Connect ok,but current sn error , getcurrent sn: ", strCurrent, L"  connect sn: ",
                     g_strConnectSN);
    }
    AnswerConnect(proxy, bConnected, strError);
}

void AnswerModuleAddresses(const CefRefPtr<CallbackProxy>& proxy, const std::uint8_t* pStatus, bool bWithSsid)
{
    // pStatus has to point at a whole record of kStatusSize bytes, since the fields are read at
    // fixed offsets. async_get_ap also asks for the network name; thread_async_set_ap leaves it
    // out.
    ObjectMembers members = {{"ip", DottedAddress(pStatus, kStatusAddress)},
                                                                {"mask", DottedAddress(pStatus, kStatusNetmask)},
                                                                {"gate", DottedAddress(pStatus, kStatusGateway)},
                                                                {"dns", DottedAddress(pStatus, kStatusDns)}};
    if (bWithSsid)
        members.emplace_back(
            "ssid", FieldText(reinterpret_cast<const char*>(pStatus + kStatusSsid), kStatusSize - kStatusSsid));
    AnswerObject(proxy, members);
}

// Joins the module to the network over USB and waits for it to report an address. The link is
// left in USB mode.
void thread_async_set_ap(const CefRefPtr<CallbackProxy>& proxy, const std::string& strName,
                         const std::string& strPassword)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    if (gate.IsWifiMode() > 0)
        gate.SetWifiMode(0);
    // The result of the request is not used: whether the join worked is judged by the status polls
    // below.
    gate.ConnectAP(strName.c_str(), strPassword.c_str(), 0, 1, nullptr);
    for (std::int32_t n = 0; n < kJoinPolls; ++n) {
        // After an exit signal the module is not asked in that round; when the rounds run out, the
        // failure reply follows.
        if (PrintingEnvironment::WaitAppExit(kJoinPollWait))
            continue;
        WriteLog(L"GetWifiConnectStatus begin", ToWString(n));
        // The buffer is cleared for each poll, so bytes of an earlier answer cannot pass for an
        // address.
        std::uint8_t status[kStatusSize] = {};
        if (gate.GetWifiConnectStatus(status) && status[0] != 0) {
            AnswerModuleAddresses(proxy, status, false);
            WriteLog(L"GetWifiConnectStatus setOK", ToWString(n), L" reselt:");
            return;
        }
    }
    CallbackFailure(proxy);
}

// Starts a connect command's worker unless one runs; a request while one runs is answered false
// at once and changes nothing.
void StartConnect(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& request, bool bWifi, Worker worker,
                  const wchar_t* pName)
{
    // exchange sets the flag and returns its old value in one atomic step, so of two simultaneous
    // requests only one sees false and goes on. A plain test followed by a store could let both
    // in.
    if (g_bConnecting.exchange(true)) {
        CallbackFailure(proxy);
        return;
    }
    // The parameters are taken here because the worker receives no request; they must be in place
    // before it starts.
    g_strConnectSN = GetRequestParamW(request, L"psn");
    // A USB request leaves the password alone; it is already empty, since each connect clears it
    // at the end.
    if (bWifi)
        g_strConnectPW = GetRequestParamW(request, L"pw");
    auto work = [held = proxy, worker]() mutable {
        worker(held);
        held = nullptr;
        // Overwriting comes before clear(), which resets the length but need not erase the
        // characters in the buffer.
        std::fill(g_strConnectPW.begin(), g_strConnectPW.end(), L'\0');
        g_strConnectPW.clear();
        // The flag goes last: released earlier, a new request could fill the strings while this
        // worker is still wiping them.
        g_bConnecting = false;
    };
    // When no worker starts, the lambda's clean-up does not run, so the strings and flag are
    // released here. proxy is still usable because the lambda took a copy.
    if (!StartCommandWorker(std::move(work), pName)) {
        g_strConnectPW.clear();
        g_bConnecting = false;
        CallbackFailure(proxy);
    }
}

void StartWorker(const CefRefPtr<CallbackProxy>& proxy, Worker worker, const wchar_t* pName)
{
    // Unlike StartConnect this takes no busy flag, so these commands can start while a connect
    // runs. mutable is needed because the captured callback is reset.
    auto work = [held = proxy, worker]() mutable {
        worker(held);
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(work), pName))
        CallbackFailure(proxy);
}

} // namespace

void ResetConnectionCommandsForTests()
{
    // This stops no worker, so it must be called only when none is running; otherwise the strings
    // change under it.
    g_bConnecting = false;
    g_strConnectSN.clear();
    g_strConnectPW.clear();
}

// Returns true whether or not the worker starts; the page learns the outcome through proxy alone.
// The other commands here follow the same rule.
bool ChromeBrowserCallback::async_getlist_usb(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                              const XCefRpcRequest&)
{
    StartWorker(proxy, &GetPrinterListUSB, L"async_getlist_usb");
    return true;
}

bool ChromeBrowserCallback::async_getlist_wifi(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                               const XCefRpcRequest&)
{
    StartWorker(proxy, &GetPrinterListWifi, L"async_getlist_wifi");
    return true;
}

bool ChromeBrowserCallback::async_getlist_ap(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                             const XCefRpcRequest&)
{
    StartWorker(proxy, &GetAPList, L"async_getlist_ap");
    return true;
}

bool ChromeBrowserCallback::async_connect_usb(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                              const XCefRpcRequest& request)
{
    StartConnect(proxy, request, false, &thread_async_connect_usb, L"async_connect_usb");
    return true;
}

// Takes the same flag as async_connect_usb, so a USB connect in progress also turns this one away.
bool ChromeBrowserCallback::async_connect_wifi(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                               const XCefRpcRequest& request)
{
    StartConnect(proxy, request, true, &thread_async_connect_wifi, L"async_connect_wifi");
    return true;
}

bool ChromeBrowserCallback::async_set_ap(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest& request)
{
    // Name and password travel inside the lambda as copies, so this command needs neither the
    // shared strings nor the busy flag of the connects.
    auto work = [held = proxy, name = ToUtf8(GetRequestParamW(request, L"ap")),
                 password = ToUtf8(GetRequestParamW(request, L"ap_pw"))]() mutable {
        thread_async_set_ap(held, name, password);
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(work), L"async_set_ap"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_set_privatepw(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                                const XCefRpcRequest& request)
{
    // The module reads exactly kAccessFieldBytes of each text, so each goes out in a zero-padded
    // field of that size; only the first bytes of a longer password count.
    const std::string text = ToUtf8(GetRequestParamW(request, L"private_pw"));
    // A password of three bytes goes out followed by five zeros, one of ten is cut to its first
    // eight. At eight bytes or more there is no NUL at the end, so the field is valid only as a
    // fixed-size one.
    std::array<char, kAccessFieldBytes> password{};
    std::copy_n(text.begin(), std::min(text.size(), password.size()), password.begin());
    const std::array<char, kAccessFieldBytes> empty{};
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // An empty password selects open access, with zero-filled fields for all three texts.
    // Otherwise the one password is used for all three. This runs on the calling thread, not on a
    // worker.
    const int nResult =
        text.empty() ? gate.SetWifiAccessMode(kAccessOpen, 0, password.data(), empty.data(), empty.data())
                     : gate.SetWifiAccessMode(kAccessPassword, kAccessPasswordValue, password.data(), password.data(),
                                              password.data());
    if (nResult != 0)
        CallbackSuccess(proxy);
    else
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_get_current_printer(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                      CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                      CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CPrintConfig* config = CPrintConfig::Instance();
    std::string serial;
    // Without a current serial number the page gets a failure, not an answer with empty members.
    if (!config->GetCurrentPrinterSN(serial)) {
        CallbackFailure(proxy);
        return true;
    }
    AnswerObject(proxy, {{"psn", serial}, {"ptype", config->m_nPrinterConnectType.load() != 0 ? "wifi" : "usb"}});
    return true;
}

bool ChromeBrowserCallback::async_get_current_info(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CPrintConfig* config = CPrintConfig::Instance();
    std::string name;
    config->GetPrinterName(name);
    // One copy supplies serial, model and firmware, so the three belong together even if the
    // record is replaced meanwhile. The name is read by a separate call.
    const tag_KSPrint record = config->GetPrinterInfoCopy();
    AnswerObject(proxy, {{"pname", name},
                         {"psn", FieldText(record.szSystemSN, sizeof record.szSystemSN)},
                         {"ptype", ModelName(record.nSystemType)},
                         {"pfirmware", ToString(static_cast<std::uint32_t>(record.nFirmwareVer))}});
    return true;
}

bool ChromeBrowserCallback::async_get_ap(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest&)
{
    std::string serial;
    // The serial number is only used in the log line; failing to read it does not stop the
    // command.
    CPrintConfig::Instance()->GetCurrentPrinterSN(serial);
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // The status is read in USB mode, and the link is left in that mode afterwards, unlike after a
    // printer list.
    gate.SetWifiMode(0);
    std::uint8_t status[kStatusSize] = {};
    const bool bRead = gate.GetWifiConnectStatus(status) != 0 && status[0] != 0;
    if (bRead)
        AnswerModuleAddresses(proxy, status, true);
    else
        CallbackFailure(proxy);
    WriteLog(L"async_get_ap ", ToWString(bRead), L" ", FromUtf8(serial));
    return true;
}
