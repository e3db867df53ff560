/*
 * Sends JSON requests to the registered page commands through a fake router and checks the
 * answers, the popup scripts, the log and what the simulated printer received. PageClient carries
 * a request to its command and waits for the workers, while the rigs supply the printer, its
 * channel and the clock. The Wi-Fi mode, the connecting flag and the print configuration are
 * process-wide, so a test builds its rig first and its page client last. Where two commands must
 * overlap, the test holds the printer gate and a HeldClock keeps the first worker in its sleep.
 */
#include "PrintingRig.h"
#include "PrintingTestSupport.h"
#include "tests/Interface/FakeMessageRouter.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "base/MessageTable.h"
#include "base/WorkerCounter.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/ILinkClock.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printing/CPrintModel.h"
#include "printing/ConnectionPageCommands.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using page_test::FakeBrowser;
using page_test::FakeFrame;
using page_test::FakeMessageRouter;
using printing_test::PrinterChannel;
using printing_test::PrintingRig;
using printing_test::SnapshotMembers;

namespace {

// The registered page commands behind the fake router, asked as the main page asks them.
class PageClient {
public:
    // The client owns the handler and the router gets a bare pointer to it, so m_handler is
    // declared before m_router and is destroyed after it.
    PageClient()
    {
        InitMessageTable();
        ChromeBrowserCallback callback;
        callback.RegisterCommands();
        std::set<CefMessageRouterBrowserSide::Handler*> handlers;
        callback.CreateMessageHandlers(handlers);
        // The set is ordered by address and the cast is unchecked, so this relies on the callback
        // supplying just the one XAsyncBrowserHandler.
        m_handler.reset(static_cast<XAsyncBrowserHandler*>(*handlers.begin()));
        m_router = std::make_unique<FakeMessageRouter>(m_handler.get());
    }

    // The tests declare the client after the rig, so this wait runs while the simulated printer
    // and the clock still exist for a late worker.
    ~PageClient() { EXPECT_TRUE(WaitWorkers()); }

    // The limit is real time, not the rig's clock: a worker that hangs gives false after 60
    // seconds instead of blocking the test for good.
    static bool WaitWorkers()
    {
        return WorkerCounter::Shell().WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    }

    // Sends the request with params (a JSON object) and gives the query's identifier.
    std::int64_t Send(const std::string& method, const std::string& params = "{}")
    {
        // The params text goes in as it stands, as the single element of the array: {"psn":"222"}
        // is sent as "params":[{"psn":"222"}]. It must therefore be valid JSON already.
        const std::string request = R"({"jsonrpc":"2.0","protocol":"app://","method":")" + method +
                                    R"(","params":[)" + params + R"(],"id":9})";
        return m_router->Query(m_browser, m_main.get(), request, false);
    }

    // The list is empty while the command's worker is still busy, which the overlapping connect
    // test uses to show that the first one has not answered.
    std::vector<page_test::Delivery> Answers(std::int64_t nId) const { return m_router->Deliveries(nId); }

    // The one answer of a command once every worker has ended: success or failure and its
    // "result" printed unformatted.
    std::pair<bool, std::string> Ask(const std::string& method, const std::string& params = "{}")
    {
        // The wait covers other commands' workers too, so a test that holds the gate or the clock
        // has to use Send, or this would run into its time limit.
        const std::int64_t nId = Send(method, params);
        EXPECT_TRUE(WaitWorkers());
        return Printed(nId);
    }

    // No answer and a repeated answer both count as failures. The pair is then {false, ""}, which
    // differs from kFalse, so a missing answer cannot pass for a refusal.
    std::pair<bool, std::string> Printed(std::int64_t nId) const
    {
        const auto deliveries = Answers(nId);
        if (deliveries.size() != 1u) {
            ADD_FAILURE() << deliveries.size() << " answers";
            return {};
        }
        const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(deliveries[0].text.c_str()),
                                                                     &cJSON_Delete);
        // An answer that does not parse, or has no "result", makes cJSON print null, and the text
        // is then empty. The printed text belongs to the caller and is freed once copied.
        char* printed = cJSON_PrintUnformatted(cJSON_GetObjectItem(answer.get(), "result"));
        std::pair<bool, std::string> out{deliveries[0].bSuccess, printed != nullptr ? printed : ""};
        cJSON_free(printed);
        return out;
    }

private:
    std::unique_ptr<XAsyncBrowserHandler> m_handler;
    std::unique_ptr<FakeMessageRouter> m_router;
    // Declared before m_browser, whose initializer takes this frame.
    CefRefPtr<FakeFrame> m_main = new FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<FakeBrowser> m_browser = new FakeBrowser(1, m_main);
};

std::pair<bool, std::string> Success(const std::string& result)
{
    return {true, result};
}

// A command that fails answers with the JSON value false, which Printed gives as text.
const std::pair<bool, std::string> kFalse{false, "false"};

// The text is set between single quotes unescaped, so it must not contain one itself.
std::string PopupOf(const std::string& text)
{
    return "Popup.tips('2','ERROR','" + text + "','5000');";
}

// A printer description's name block holding a UTF-16LE name.
std::vector<std::uint8_t> NameBlock(const std::u16string& name)
{
    tag_KSPrint record;
    // The low byte of each unit comes first: 'L' (0x4C) is stored as 4C 00. The name has to fit
    // the record's field.
    for (std::size_t i = 0; i < name.size(); ++i) {
        record.szPrinterName[2 * i] = static_cast<char>(name[i] & 0xFF);
        record.szPrinterName[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    // Encode writes into the caller's buffer, so the vector gets the block's full size beforehand.
    std::vector<std::uint8_t> block(PrinterSDBlocks::BlockSize(PrinterSDBlocks::kPrinterName));
    PrinterSDBlocks::Encode(PrinterSDBlocks::kPrinterName, record, block.data());
    return block;
}

PrinterSimConfig Printer(std::int32_t nSerial, std::int32_t nModel)
{
    PrinterSimConfig config;
    config.nSerialNumber = nSerial;
    config.nModelCode = nModel;
    return config;
}

// A rig whose USB system holds the printers "111" (model code 10110, no name) and "222" (code
// 10009, not a listed model, named "Lab").
class TwoUsbPrinters {
public:
    // The member initializer has already built the rig with printer 111, so the second printer is
    // added behind it. That order gives the ids 0 and 1 in the list answers.
    TwoUsbPrinters()
    {
        SimUsbPrinterSetup second;
        second.printer = Printer(222, 10009);
        second.strUsbSerial = "SIM0222";
        rig.UsbBackend()->Core(rig.UsbBackend()->AddPrinter(second))->SetSdBlock(PrinterSDBlocks::kPrinterName,
                                                                                NameBlock(u"Lab"));
    }

    PrintingRig rig{PrinterChannel::kUsb, Printer(111, 10110)};
};

// A UDP port on 127.0.0.1 that takes datagrams and never answers.
class SilentPort {
public:
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one it
    // was. The socket stays open though nobody reads it: a closed port could report an error to
    // the sender instead of plain silence.
    SilentPort()
    {
        m_hSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = printing_test::Ipv4Address("127.0.0.1", 0);
        socklen_t nLength = sizeof address;
        if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&m_address), &nLength) != 0)
            ADD_FAILURE() << "no loopback port";
    }
    ~SilentPort() { close(m_hSocket); }
    // The object owns its descriptor, and a copy would close it a second time.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    const sockaddr_in& Address() const { return m_address; }

private:
    int m_hSocket = -1;
    sockaddr_in m_address{};
};

// A printing clock whose sleeps wait until the test opens it; it tells when a sleep began. Once
// open, a sleep lasts a tenth of its time: the gate's retries then still leave its holder time
// for its call, as they do in the program.
class HeldClock final : public ILinkClock {
public:
    // Time itself is not held, so deadlines computed from this clock go on expiring while a sleep
    // is stopped.
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

    // The sleeping flag is set under the lock and stays set, so AwaitSleeper also returns when the
    // sleep began before it was called. Sleepers and the test wait on the same condition variable,
    // hence notify_all: waking a single waiter could pick the wrong one.
    void Sleep(std::chrono::milliseconds duration) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_bSleeping = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
        }
        // Done outside the lock so that sleeps of several workers can overlap. The division is in
        // whole milliseconds: 50 ms becomes 5 ms, and less than 10 ms becomes none.
        std::this_thread::sleep_for(duration / 10);
    }

    // There is no time limit here, so the caller must first make sure that a worker will sleep, as
    // the tests do by taking the gate.
    void AwaitSleeper()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bSleeping; });
    }

    // The clock cannot be closed again. It has to be opened before the workers are waited for, or
    // the held one would never end.
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSleeping = false;
    bool m_bOpen = false;
};

// The columns run in parallel: the second entry of each describes printer 222, whose unlisted
// model code shows as ERROR. The names must be passed in already encoded.
std::string UsbListAnswer(const char* names)
{
    return std::string(R"({"pid":"0|1","pname":")") + names + R"(","psn":"111|222","ptype":"QV Plus|ERROR"})";
}

// Printer 111 has no name of its own, so its model name stands in both the name and the type
// column. Listing must leave the Wi-Fi mode as it was, which is why both starting values are
// tried.
TEST(ConnectionPageCommands, UsbListInListOrderAndTheModeNotedBefore)
{
    TwoUsbPrinters printers;
    PageClient page;
    for (const bool bWifiBefore : {false, true}) {
        SCOPED_TRACE(bWifiBefore);
        CPrinterLink::Process().SetWifiMode(bWifiBefore);
        // The names are joined and then URL-encoded: the bar between them arrives encoded.
        EXPECT_EQ(page.Ask("async_getlist_usb"), Success(UsbListAnswer("QV%20Plus%7CLab")));
        EXPECT_EQ(CPrinterLink::Process().IsWifiMode(), bWifiBefore);
    }
    // The log line carries the names as they were before the encoding.
    EXPECT_NE(printers.rig.Shell().LogText().find(
                  "GetPrinterList: [Type] USB   [pname] QV Plus|Lab  [psn] 111|222  [ptype] QV Plus|ERROR"),
              std::string::npos);
}

TEST(ConnectionPageCommands, WifiListWithNoPrinterTriesTheRememberedAdapterAndFiveOthers)
{
    PrintingRig rig;
    SilentPort nobody;
    // The search is directed at a port that stays silent, so each adapter tried ends without a
    // printer.
    PrinterWIFI::Instance()->SetNetConfig(WifiNetConfig::Loopback(nobody.Address()));
    CPrintModel::Instance()->m_nNetDevice = 3;
    PageClient page;

    EXPECT_EQ(page.Ask("async_getlist_wifi"),
              Success(R"({"pid":"","pname":"","psn":"","ptype":"","plock":"","phavehost":""})"));
    EXPECT_EQ(CPrintModel::Instance()->m_nNetDevice, -1);
    EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
    const std::string log = rig.Shell().LogText();
    // Each search starts from the previous match, so the lines must come in order: adapter 3
    // first, then 0 to 4, each selected and reported as not found. The first try of adapter 3
    // cannot stand in for its second, since that search begins after the line for adapter 2.
    std::size_t nAt = log.find("SelectNetDevice 3");
    ASSERT_NE(nAt, std::string::npos);
    for (int nIndex = 0; nIndex < 5; ++nIndex) {
        SCOPED_TRACE(nIndex);
        nAt = log.find("SelectNetDevice " + std::to_string(nIndex), nAt);
        ASSERT_NE(nAt, std::string::npos);
        nAt = log.find("Printer not found in NetDevice " + std::to_string(nIndex), nAt);
        ASSERT_NE(nAt, std::string::npos);
    }
}

// The serial 3000000000 is above 2147483647, the largest signed 32-bit number, so the answer is
// right only if it is handled as unsigned. The bar inside the name arrives encoded as %7C.
TEST(ConnectionPageCommands, WifiListShowsWhatThePrinterAnnounces)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->SetAnnouncement({.nSerialNumber = 3000000000u,
                                      .nKeyHigh = 7,
                                      .nSystemType = 10110,
                                      .byLock = 1,
                                      .byHaveHost = 2,
                                      .strName = u"Lab|1"});
    PageClient page;
    EXPECT_EQ(page.Ask("async_getlist_wifi"),
              Success(R"({"pid":"0","pname":"Lab%7C1","psn":"3000000000","ptype":"QV Plus","plock":"1",)"
                      R"("phavehost":"2"})"));
    // The adapter that found a printer stays remembered, whereas a search without result leaves
    // -1.
    EXPECT_EQ(CPrintModel::Instance()->m_nNetDevice, 0);
    EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
    EXPECT_NE(rig.Shell().LogText().find("  [pmodel number] 10110"), std::string::npos);
}

// The width of the network name field, and in the join command also the distance from the name to
// the password.
constexpr std::size_t kNameField = 32;
const std::string kLongName(kNameField, 'N');

// The module reports the simulator's network settings once it has joined: each address is a
// little-endian number whose most significant byte is the first octet (23 01 A8 C0 is
// 192.168.1.23), the network's name fills its 32 bytes without a terminator.
TEST(ConnectionPageCommands, JoinedNetworkAsDottedAddressesAndItsName)
{
    PrintingRig rig;
    rig.Printer().WifiModule().SetAccessPoints({{"home", "home-secret"}, {kLongName, "long-secret"}});
    PageClient page;
    const std::string addresses = R"("ip":"192.168.1.23","mask":"255.255.255.0","gate":"192.168.1.1","dns":"8.8.8.8")";
    for (const auto& [name, password] : {std::pair{std::string("home"), "home-secret"}, {kLongName, "long-secret"}}) {
        SCOPED_TRACE(name);
        // The mode is switched on before each command, so finding it off afterwards shows that the
        // command itself cleared it.
        CPrinterLink::Process().SetWifiMode(true);
        EXPECT_EQ(page.Ask("async_set_ap", R"({"ap":")" + name + R"(","ap_pw":")" + password + R"("})"),
                  Success("{" + addresses + "}"));
        EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
        CPrinterLink::Process().SetWifiMode(true);
        EXPECT_EQ(page.Ask("async_get_ap"), Success("{" + addresses + R"(,"ssid":")" + name + R"("})"));
        EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
    }
    const std::string log = rig.Shell().LogText();
    EXPECT_NE(log.find("GetWifiConnectStatus setOK0 reselt:"), std::string::npos);
    // Both passwords end in this text and neither network name contains it, so one search covers
    // them.
    EXPECT_EQ(log.find("-secret"), std::string::npos);
}

TEST(ConnectionPageCommands, JoinThatNeverGivesAnAddressFailsAfterTenPolls)
{
    PrintingRig rig;
    rig.Printer().WifiModule().SetAccessPoints({{"home", "home-secret"}});
    rig.Printer().WifiModule().SetAnswerFailedJoins(true);
    PageClient page;
    EXPECT_EQ(page.Ask("async_set_ap", R"({"ap":"home","ap_pw":"wrong-secret"})"), kFalse);
    // The failed join leaves no network to report, so asking for the settings fails as well.
    EXPECT_EQ(page.Ask("async_get_ap"), kFalse);
    const std::string log = rig.Shell().LogText();
    // The polls are numbered from 0, so ten of them end with "begin9". The count also rules out an
    // eleventh.
    EXPECT_EQ(printing_test::CountOf(log, "GetWifiConnectStatus begin"), 10);
    EXPECT_NE(log.find("GetWifiConnectStatus begin9"), std::string::npos);
    EXPECT_EQ(log.find("setOK"), std::string::npos);
    EXPECT_NE(log.find("async_get_ap 0 0"), std::string::npos);
    EXPECT_EQ(log.find("-secret"), std::string::npos);
}

// Two joins asked for while the first still waits for the gate each send their own network and
// password.
TEST(ConnectionPageCommands, OverlappingJoinsKeepTheirOwnParameters)
{
    PrintingRig rig;
    rig.Printer().WifiModule().SetAccessPoints({{"home", "home-secret"}, {"lab", "lab-secret"}});
    HeldClock clock;
    rig.UseClock(clock);
    PageClient page;
    // With the gate taken here, the first join can only sleep and retry. Once AwaitSleeper
    // returns, the second request is certain to arrive while the first is still waiting.
    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    const std::int64_t nFirst = page.Send("async_set_ap", R"({"ap":"home","ap_pw":"home-secret"})");
    clock.AwaitSleeper();
    const std::int64_t nSecond = page.Send("async_set_ap", R"({"ap":"lab","ap_pw":"lab-secret"})");
    // The gate is released before the clock opens, so that the woken worker finds it free.
    PrinterCtrl::Instance().Unlock();
    clock.Open();
    ASSERT_TRUE(PageClient::WaitWorkers());

    EXPECT_TRUE(page.Printed(nFirst).first);
    EXPECT_TRUE(page.Printed(nSecond).first);
    // Either worker may get the gate first, so the order is left open, but a multiset still
    // notices the same network sent twice.
    std::multiset<std::string> joins;
    // Bytes 3 and 4 hold the lengths of the name and the password, whose fields start at 5 and 37.
    // For the first join the lengths 4 and 11 give "home/home-secret". The size is tested first,
    // so commands shorter than 69 bytes are skipped before anything in them is read.
    for (const std::vector<std::uint8_t>& command : rig.Printer().ReceivedCommands())
        if (command.size() >= 5 + 2 * kNameField && command[0] == 0x83)
            joins.insert(std::string(command.begin() + 5, command.begin() + 5 + command[3]) + "/" +
                         std::string(command.begin() + 5 + kNameField, command.begin() + 5 + kNameField + command[4]));
    EXPECT_EQ(joins, (std::multiset<std::string>{"home/home-secret", "lab/lab-secret"}));
}

TEST(ConnectionPageCommands, AccessPointNamesEachWithinItsField)
{
    PrintingRig rig;
    PageClient page;
    // Finding no network is a success with an empty name, not a failure.
    EXPECT_EQ(page.Ask("async_getlist_ap"), Success(R"({"name":""})"));
    // The second name has no terminator within its 32 bytes, so reading past the field would show
    // up as extra characters in the answer.
    rig.Printer().WifiModule().SetAccessPoints({{"home", "a"}, {kLongName, "b"}});
    EXPECT_EQ(page.Ask("async_getlist_ap"), Success(R"({"name":"home|)" + kLongName + R"("})"));
}

TEST(ConnectionPageCommands, PrivatePasswordSetsTheAccessMode)
{
    struct Case {
        const char* password;
        std::vector<std::uint8_t> record;
    };
    // Builds the expected record: the mode byte, then the password three times in fields of 8
    // bytes. "abc" is filled up with five zeros, and "secret-long-pw" is cut to "secret-l".
    const auto fields = [](std::uint8_t nMode, const std::string& field) {
        std::vector<std::uint8_t> record{nMode};
        for (int i = 0; i < 3; ++i) {
            std::string padded = field;
            padded.resize(8, '\0');
            record.insert(record.end(), padded.begin(), padded.end());
        }
        return record;
    };
    // One mode byte and three fields of 8 bytes make 25. An empty password clears them all, the
    // mode byte included.
    std::vector<std::uint8_t> open(25, 0);
    const std::vector<Case> cases = {
        {"", open},
        {"abc", fields(7 << 3 | 2, "abc")},
        {"secret-long-pw", fields(7 << 3 | 2, "secret-l")},
    };
    PrintingRig rig;
    PageClient page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(page.Ask("async_set_privatepw", std::string(R"({"private_pw":")") + c.password + R"("})"),
                  Success("true"));
        EXPECT_EQ(rig.Printer().WifiModule().AccessMode(), c.record);
    }
    // The shorter search text also catches the password in its cut form.
    EXPECT_EQ(rig.Shell().LogText().find("secret"), std::string::npos);
}

TEST(ConnectionPageCommands, UsbConnectBySerialOrErrorPopup)
{
    TwoUsbPrinters printers;
    PageClient page;
    EXPECT_EQ(page.Ask("async_connect_usb", R"({"psn":"222"})"), Success("true"));
    tag_KSPrint record;
    // The record is asked for through PrinterCtrl, so the serial shows which printer commands now
    // reach, independently of the command's own answer.
    ASSERT_NE(PrinterCtrl::Instance().GetPrinterInfo(&record), 0);
    EXPECT_STREQ(record.szSystemSN, "222");
    EXPECT_TRUE(printers.rig.Page().Scripts().empty());

    EXPECT_EQ(page.Ask("async_connect_usb", R"({"psn":"333"})"), kFalse);
    EXPECT_EQ(printers.rig.Page().Scripts(), std::vector<std::string>{PopupOf("Connection Error")});
    // The flag has to be down after a failure as well, since a connect is refused while another
    // one is under way.
    EXPECT_FALSE(g_bConnecting);
}

TEST(ConnectionPageCommands, SecondConnectWhileOneRunsIsRefusedAtOnce)
{
    TwoUsbPrinters printers;
    HeldClock clock;
    printers.rig.UseClock(clock);
    PageClient page;
    // The first connect waits for the gate the test holds, on the held clock.
    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    const std::int64_t nFirst = page.Send("async_connect_usb", R"({"psn":"222"})");
    clock.AwaitSleeper();

    const std::int64_t nSecond = page.Send("async_connect_wifi", R"({"psn":"111","pw":"other-secret"})");
    // Read without waiting for the workers: the refusal must already be there while the first
    // connect is still held.
    EXPECT_EQ(page.Printed(nSecond), kFalse);
    // The refused request must leave the shared parameters alone: they still hold the first
    // request's serial and its empty password.
    EXPECT_EQ(g_strConnectSN, L"222");
    EXPECT_EQ(g_strConnectPW, L"");
    EXPECT_TRUE(page.Answers(nFirst).empty());

    PrinterCtrl::Instance().Unlock();
    clock.Open();
    ASSERT_TRUE(PageClient::WaitWorkers());
    EXPECT_EQ(page.Printed(nFirst), Success("true"));
    EXPECT_FALSE(g_bConnecting);
    // The refusal is told by its answer alone and shows no popup.
    EXPECT_TRUE(printers.rig.Page().Scripts().empty());
}

TEST(ConnectionPageCommands, WifiConnectWithWrongPasswordShowsWhy)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->SetPassword("kestrel9");
    PageClient page;
    ASSERT_EQ(page.Ask("async_getlist_wifi").first, true);
    const std::string serial = std::to_string(rig.Printer().Config().nSerialNumber);
    EXPECT_EQ(page.Ask("async_connect_wifi", R"({"psn":")" + serial + R"(","pw":"wrong-pw"})"), kFalse);
    // The popup gives the password as the reason, not the general text of a failed USB connect.
    EXPECT_EQ(rig.Page().Scripts(), std::vector<std::string>{PopupOf("ERROR: Printer password error")});
    EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
    // The shared password is empty again after the attempt, and the log may hold neither the
    // password given nor the right one.
    EXPECT_EQ(g_strConnectPW, L"");
    const std::string log = rig.Shell().LogText();
    EXPECT_EQ(log.find("wrong-pw"), std::string::npos);
    EXPECT_EQ(log.find("kestrel9"), std::string::npos);
}

TEST(ConnectionPageCommands, CurrentPrinterAndItsRecord)
{
    PrintingRig rig;
    PageClient page;
    // With no printer chosen yet the serial is "0". The type follows m_nPrinterConnectType, where
    // 1 gives "wifi".
    EXPECT_EQ(page.Ask("async_get_current_printer"), Success(R"({"psn":"0","ptype":"usb"})"));
    CPrintConfig::Instance()->m_nPrinterConnectType = 1;
    EXPECT_EQ(page.Ask("async_get_current_printer"), Success(R"({"psn":"0","ptype":"wifi"})"));

    tag_KSPrint record = printing_test::DefaultPrinterRecord();
    record.nSystemType = 10114;
    // The answer prints the firmware number as unsigned 32-bit, so -1 appears as 4294967295.
    record.nFirmwareVer = -1;
    CPrintConfig::Instance()->SetPrinterInfo(record);
    EXPECT_EQ(page.Ask("async_get_current_info"),
              Success(R"({"pname":" QV","psn":"20001043","ptype":"QV Lite","pfirmware":"4294967295"})"));
}

// The page's road to a Wi-Fi printer: the list finds it on loopback, the connect command has it
// connect back with the password, and the printer's description then comes over that socket.
TEST(ConnectionPageEndToEnd, ListConnectWifiThenInfo)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->SetPassword("kestrel9");
    const std::string serial = std::to_string(rig.Printer().Config().nSerialNumber);
    PageClient page;
    EXPECT_EQ(page.Ask("async_getlist_wifi"),
              Success(R"({"pid":"0","pname":"QV%20Plus","psn":")" + serial +
                      R"(","ptype":"QV Plus","plock":"0","phavehost":"0"})"));
    ASSERT_EQ(page.Ask("async_connect_wifi", R"({"psn":")" + serial + R"(","pw":"kestrel9"})"), Success("true"));
    EXPECT_TRUE(CPrinterLink::Process().IsWifiMode());
    EXPECT_NE(page.Ask("async_get_current_printer").second.find(R"("psn":")" + serial + '"'), std::string::npos);

    // More frames after the read show that the description was fetched over the socket and not
    // taken from stored data.
    const int nFramesBefore = rig.WifiServer()->FramesReceived();
    EXPECT_TRUE(page.Ask("async_read_printer_info").first);
    EXPECT_GT(rig.WifiServer()->FramesReceived(), nFramesBefore);
    // The name is empty here although the list showed "QV Plus", so the two answers cannot be
    // compared by name.
    EXPECT_EQ(page.Ask("async_get_current_info"),
              Success(R"({"pname":"","psn":")" + serial + R"(","ptype":"QV Plus","pfirmware":"352"})"));
    EXPECT_TRUE(rig.Page().Scripts().empty());
}

// Setting up the module of a printer attached by USB (firmware up to 500): its networks, a
// private password, the join and its settings.
TEST(ConnectionPageEndToEnd, SetupModuleOverUsb)
{
    PrintingRig rig{PrinterChannel::kUsb, Printer(111, 10110)};
    // States the test's premise: if the simulator's default firmware rises above 500, the test
    // stops here instead of failing further down for an unclear reason.
    ASSERT_LE(rig.Printer().Config().nFirmwareVersion, 500);
    rig.Printer().WifiModule().SetAccessPoints({{"home", "home-secret"}, {"lab", "lab-secret"}});
    PageClient page;
    ASSERT_EQ(page.Ask("async_connect_usb", R"({"psn":"111"})"), Success("true"));
    EXPECT_EQ(page.Ask("async_getlist_ap"), Success(R"({"name":"home|lab"})"));
    EXPECT_EQ(page.Ask("async_set_privatepw", R"({"private_pw":"pw-secret"})"), Success("true"));
    EXPECT_EQ(page.Ask("async_set_ap", R"({"ap":"lab","ap_pw":"lab-secret"})").first, true);
    // Asks the simulated module itself, so the join is not judged by the command's answer alone.
    EXPECT_EQ(rig.Printer().WifiModule().JoinedNetwork(), "lab");
    const auto settings = page.Ask("async_get_ap");
    EXPECT_TRUE(settings.first);
    EXPECT_NE(settings.second.find(R"("ssid":"lab")"), std::string::npos) << settings.second;
    EXPECT_EQ(rig.Shell().LogText().find("-secret"), std::string::npos);
}

} // namespace
