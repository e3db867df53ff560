/*
 * Drives the Wi-Fi module calls of a printer link against a simulated printer and checks both the
 * results and the bytes the printer received. A request goes from CWifiModule through CPrinterLink
 * to CTimedBackend, whose devices forward it to the simulator and charge bounded reads to a shared
 * simulated clock. Waiting is booked on that clock, so elapsed times and read limits can be
 * compared with exact numbers. Several tests call SetUp again to get a fresh printer and link for
 * a second scenario. The last test uses the exported functions and the process-wide link instead
 * of the fixture.
 */
#include "printerlink/WifiModuleSetup.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/CWifiModule.h"
#include "printerlink/LinkLog.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A simulated printer's device whose bounded reads take time on the test clock as a real one
// would: a read that times out waits its whole limit, one that brings a reply kLatency. The
// limits asked for are recorded.
class CTimedDevice final : public IUsbDevice {
public:
    static constexpr std::chrono::milliseconds kLatency{8};

    // The list of limits and its mutex are the backend's and the clock is the test's; the device
    // keeps references only, so both must outlive it.
    CTimedDevice(std::unique_ptr<IUsbDevice> pInner, CSimClock& clock, std::vector<unsigned>& limits,
                 std::mutex& mutex)
        : m_pInner(std::move(pInner)), m_clock(clock), m_limits(limits), m_mutex(mutex)
    {
    }

    bool GetDeviceDescriptor(UsbDeviceDescriptor& d) override { return m_pInner->GetDeviceDescriptor(d); }
    int GetStringDescriptor(std::uint8_t n, std::uint16_t l, std::uint8_t* p, int c) override
    {
        return m_pInner->GetStringDescriptor(n, l, p, c);
    }
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& e) override { return m_pInner->QueryEndpoints(e); }
    bool SetPipeTimeout(std::uint8_t p, unsigned ms) override { return m_pInner->SetPipeTimeout(p, ms); }
    bool ResetPipe(std::uint8_t p) override { return m_pInner->ResetPipe(p); }
    UsbTransfer BulkWrite(std::uint8_t p, const std::uint8_t* d, int n) override
    {
        return m_pInner->BulkWrite(p, d, n);
    }
    UsbTransfer BulkRead(std::uint8_t p, std::uint8_t* b, int n) override
    {
        return m_pInner->BulkRead(p, b, n);
    }
    // The only read that is recorded and timed; BulkRead costs nothing on the clock. The lock
    // covers the list alone and is released before the transfer and the sleep, so Limits() is not
    // held up by them.
    UsbTransfer BulkReadFor(std::uint8_t p, std::uint8_t* b, int n, unsigned ms) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_limits.push_back(ms);
        }
        const UsbTransfer result = m_pInner->BulkReadFor(p, b, n, ms);
        // A timeout costs the limit asked for, 11 ms for a read bounded by 11. Any other result
        // costs 8 ms, even if the limit was shorter.
        m_clock.Sleep(result.eStatus == UsbStatus::Timeout ? std::chrono::milliseconds(ms) : kLatency);
        return result;
    }

private:
    std::unique_ptr<IUsbDevice> m_pInner;
    CSimClock& m_clock;
    std::vector<unsigned>& m_limits;
    std::mutex& m_mutex;
};

// Wraps each device the simulator opens and owns the list of limits they share, so the list runs
// on when the device is reopened.
class CTimedBackend final : public IUsbBackend {
public:
    CTimedBackend(std::shared_ptr<CSimUsbBackend> pInner, CSimClock& clock)
        : m_pInner(std::move(pInner)), m_clock(clock)
    {
    }
    std::vector<std::string> EnumeratePaths() override { return m_pInner->EnumeratePaths(); }
    std::unique_ptr<IUsbDevice> Open(const std::string& strPath) override
    {
        std::unique_ptr<IUsbDevice> pDevice = m_pInner->Open(strPath);
        // A failed open stays a null device; wrapping it would give the link a device whose first
        // call dereferences null.
        if (!pDevice)
            return nullptr;
        return std::make_unique<CTimedDevice>(std::move(pDevice), m_clock, m_limits, m_mutex);
    }
    // Returns a copy made under the lock, so the caller can compare it while a device may still be
    // appending.
    std::vector<unsigned> Limits()
    {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }

private:
    std::shared_ptr<CSimUsbBackend> m_pInner;
    CSimClock& m_clock;
    std::mutex m_mutex;
    std::vector<unsigned> m_limits;
};

// Limits a hundred times shorter than the module's own, so waiting cases stay short even on the
// test clock.
WifiModuleTimeLimits ShortLimits()
{
    WifiModuleTimeLimits limits;
    // The elapsed times expected below follow from these values: 150 ms for a silent scan, 250 for
    // an unanswered join, 20 for a status request.
    limits.scan = 150ms;
    limits.entry = 20ms;
    limits.block = 10ms;
    limits.join = 250ms;
    limits.status = 20ms;
    limits.setMode = 50ms;
    limits.getMode = 20ms;
    return limits;
}

// Network i is "net-i" with password "pw-i", so a returned name also tells its position in the
// scan.
std::vector<SimAccessPoint> Networks(int nCount)
{
    std::vector<SimAccessPoint> points;
    for (int i = 0; i < nCount; ++i)
        points.push_back({"net-" + std::to_string(i), "pw-" + std::to_string(i)});
    return points;
}

class WifiModuleSetupTest : public ::testing::Test {
protected:
    // Also called from inside tests. It replaces printer, backend, link and module, so request
    // lists, scan counts and recorded limits start empty, but clock and logLines carry on; a later
    // scenario must measure time from its own start.
    void SetUp() override
    {
        simBackend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup setup;
        // Below the 500 above which the module requests are no longer sent.
        setup.printer.nFirmwareVersion = 320;
        simBackend->AddPrinter(setup);
        backend = std::make_shared<CTimedBackend>(simBackend, clock);
        link = std::make_unique<CPrinterLink>(backend, clock);
        module = std::make_unique<CWifiModule>(*link, ShortLimits());
        SetLinkLogSink([this](std::string_view strLine) { logLines.emplace_back(strLine); });
    }
    // The sink captures this fixture and writes to logLines, so it has to go before the fixture
    // does.
    void TearDown() override { SetLinkLogSink(nullptr); }

    CSimWifiModule& Module() { return simBackend->Core(0)->WifiModule(); }
    // The module requests received with this code.
    std::vector<Bytes> Requests(std::uint8_t nCode)
    {
        // Keeps the order of arrival, so index 11 is the twelfth request with that code. Each
        // received command must have at least its code byte.
        std::vector<Bytes> found;
        for (const Bytes& command : simBackend->Core(0)->ReceivedCommands())
            if (command[0] == nCode)
                found.push_back(command);
        return found;
    }
    long long ElapsedMs() const { return clock.SleptMs(); }

    // Declared first and so destroyed last, since the backend and its devices refer to it. For the
    // same reason the module comes after the link it works on.
    CSimClock clock;
    std::shared_ptr<CSimUsbBackend> simBackend;
    std::shared_ptr<CTimedBackend> backend;
    std::unique_ptr<CPrinterLink> link;
    std::unique_ptr<CWifiModule> module;
    std::vector<std::string> logLines;
    // Ten names of 32 bytes, not initialised here; a name that fills its row has no terminator.
    char names[10][32];
};

TEST_F(WifiModuleSetupTest, ScanReadsEveryEntryAndReturnsAtMostTenNames)
{
    std::vector<SimAccessPoint> points = Networks(12);
    // A name of the full 32 bytes has no terminator.
    points[3].strName = std::string(32, 'L');
    Module().SetAccessPoints(points);
    // With a non-zero fill, the string comparisons below pass only if the scan itself wrote the
    // terminators.
    std::memset(names, 0x55, sizeof names);
    ASSERT_EQ(module->SearchAP(names), 10);
    // All twelve listed entries are read, although only ten fit the caller's array.
    EXPECT_EQ(Requests(CWifiModule::kEntry).size(), 12u);
    EXPECT_EQ(Requests(CWifiModule::kScan), (std::vector<Bytes>{{0x80, 0}}));
    EXPECT_EQ(Requests(CWifiModule::kEntry)[11], (Bytes{0x81, 0, 11, 0, 0, 0}));
    EXPECT_STREQ(names[0], "net-0");
    // Compared by length, because a string comparison would run on into names[4].
    EXPECT_EQ(std::string(names[3], 32), std::string(32, 'L'));
    EXPECT_STREQ(names[9], "net-9");
}

TEST_F(WifiModuleSetupTest, ScanIsRepeatedUntilNetworksAreReported)
{
    struct Case {
        std::vector<int> counts;
        int nResult;
        int nScans;
    };
    // Counts reported by successive scans. {0, 0, 0, 5} succeeds on the fourth scan and {0, 3}
    // stops at the second; with {0, 0, 0, 0, 5} the search gives up after four and never sees the
    // 5.
    const Case cases[] = {{{0, 0, 0, 5}, 5, 4}, {{0, 3}, 3, 2}, {{0, 0, 0, 0, 5}, 0, 4}};
    for (const Case& c : cases) {
        SetUp();
        Module().SetAccessPoints(Networks(5));
        Module().ScriptScanCounts(c.counts);
        EXPECT_EQ(module->SearchAP(names), c.nResult);
        EXPECT_EQ(Module().ScanCount(), c.nScans);
    }
}

TEST_F(WifiModuleSetupTest, ScanStopsAtAnEmptyNameOrAMissingEntry)
{
    Module().SetAccessPoints({{"first", ""}, {"", ""}, {"third", ""}});
    // The empty second name ends the list, so "third" is not counted although it follows.
    EXPECT_EQ(module->SearchAP(names), 1);

    // Every scan lists two networks, but the entries never come: the scans find nothing.
    SetUp();
    Module().SetAccessPoints(Networks(2));
    Module().SetSilent(CWifiModule::kEntry, true);
    EXPECT_EQ(module->SearchAP(names), 0);
    // A scan whose entries cannot be read counts as empty and is repeated up to the same four
    // attempts.
    EXPECT_EQ(Module().ScanCount(), 4);
}

TEST_F(WifiModuleSetupTest, UnreachableModuleFailsTheScanWithinItsLimit)
{
    Module().SetSilent(CWifiModule::kScan, true);
    // An unanswered scan request gives -1, unlike the 0 for scans that found nothing, and is not
    // repeated.
    EXPECT_EQ(module->SearchAP(names), -1);
    EXPECT_EQ(Module().ScanCount(), 0);
    EXPECT_EQ(Requests(CWifiModule::kScan).size(), 1u);
    EXPECT_GE(ElapsedMs(), 150);
    // The 150 ms limit plus 2 ms of slack for pauses between reads.
    EXPECT_LE(ElapsedMs(), 152);
}

TEST_F(WifiModuleSetupTest, JoinSendsBoundedFieldsAndNeverLogsThePassword)
{
    const std::string strNetwork(32, 'N');
    const std::string strPassword(40, 'p');
    // The network's password is the first 32 of the 40 characters, so the join succeeds only if
    // the longer password is cut there.
    Module().SetAccessPoints({{strNetwork, strPassword.substr(0, 32)}});
    ASSERT_EQ(module->ConnectAP(strNetwork.c_str(), strPassword.c_str(), 0x1234, 1, nullptr), 1);
    EXPECT_TRUE(Requests(CWifiModule::kJoinBlock).empty());
    const std::vector<Bytes> joins = Requests(CWifiModule::kJoin);
    ASSERT_EQ(joins.size(), 1u);
    // The name and password fields take 32 bytes each whatever their text, 64 of the 69; the
    // lengths are sent separately.
    EXPECT_EQ(joins[0].size(), 69u);
    const SimJoinRequest join = Module().LastJoin();
    // Only the low byte of 0x1234 is sent.
    EXPECT_EQ(join.nValue, 0x34);
    EXPECT_EQ(join.nNameLength, 32);
    EXPECT_EQ(join.nPasswordLength, 32);
    EXPECT_EQ(join.name, Bytes(32, 'N'));
    EXPECT_EQ(join.password, Bytes(32, 'p'));
    EXPECT_EQ(Module().JoinedNetwork(), strNetwork);

    // A short password is zero-filled; the wrong one gets no answer within the join's limit.
    const long long nStart = ElapsedMs();
    EXPECT_EQ(module->ConnectAP(strNetwork.c_str(), "secret", 1, 1, nullptr), 0);
    EXPECT_EQ(Module().LastJoin().nPasswordLength, 6);
    EXPECT_EQ(Module().LastJoin().password,
              (Bytes{'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_LE(ElapsedMs() - nStart, 252);
    // Without any log line the loop below would pass while checking nothing.
    EXPECT_FALSE(logLines.empty());
    for (const std::string& strLine : logLines) {
        EXPECT_EQ(strLine.find("secret"), std::string::npos) << strLine;
        // Three letters are enough to catch a shortened piece of the long password too.
        EXPECT_EQ(strLine.find("ppp"), std::string::npos) << strLine;
    }
}

TEST_F(WifiModuleSetupTest, JoinBlockGoesFirstAndMustBeAccepted)
{
    Module().SetAccessPoints(Networks(1));
    std::uint8_t block[24];
    // Values 1 to 24 all differ, so a shifted or reordered byte would show.
    for (int i = 0; i < 24; ++i)
        block[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(module->ConnectAP("net-0", "pw-0", 0, 0, block), 1);
    EXPECT_EQ(Module().JoinBlock(), Bytes(block, block + 24));
    // Two leading bytes and the 24 of the block.
    EXPECT_EQ(Requests(CWifiModule::kJoinBlock)[0].size(), 26u);

    SetUp();
    Module().SetAccessPoints(Networks(1));
    Module().SetRejectJoinBlock(true);
    EXPECT_EQ(module->ConnectAP("net-0", "pw-0", 0, 0, block), 0);
    // A refused block ends the attempt before any join request goes out.
    EXPECT_TRUE(Requests(CWifiModule::kJoin).empty());
    // With 0 as fourth argument a missing block gives 0 as well; the joins without a block
    // elsewhere pass 1.
    EXPECT_EQ(module->ConnectAP("net-0", "pw-0", 0, 0, nullptr), 0);
}

TEST_F(WifiModuleSetupTest, AccessModeIsWrittenAndReadBack)
{
    const char a[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The zeros between the values show that the field is copied by length and not as a string.
    const char b[8] = {1, 0, 2, 0, 3, 0, 4, 0};
    ASSERT_EQ(module->SetWifiAccessMode(2, 5, a, b, nullptr), 1);
    const std::vector<Bytes> sets = Requests(CWifiModule::kSetMode);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].size(), 27u);
    // Mode and value share one byte: 5 * 8 + 2 = 42.
    EXPECT_EQ(sets[0][2], 42);
    EXPECT_EQ(Bytes(sets[0].begin() + 3, sets[0].begin() + 11), Bytes(a, a + 8));
    // The three 8-byte fields start at bytes 3, 11 and 19; the null third one is sent as zeros.
    EXPECT_EQ(Bytes(sets[0].begin() + 19, sets[0].end()), Bytes(8, 0));

    int nMode = -1, nValue = -1;
    // readC starts with 'x' so that the zero read back must have been written by the call.
    char readA[8] = {}, readB[8] = {}, readC[8] = {'x'};
    ASSERT_EQ(module->GetWifiAccessMode(&nMode, &nValue, readA, readB, readC), 1);
    EXPECT_EQ(nMode, 2);
    EXPECT_EQ(nValue, 5);
    EXPECT_EQ(std::memcmp(readA, a, 8), 0);
    EXPECT_EQ(std::memcmp(readB, b, 8), 0);
    EXPECT_EQ(readC[0], 0);

    Module().SetSilent(CWifiModule::kGetMode, true);
    EXPECT_EQ(module->GetWifiAccessMode(&nMode, &nValue, nullptr, nullptr, nullptr), 0);
    Module().SetSilent(CWifiModule::kSetMode, true);
    EXPECT_EQ(module->SetWifiAccessMode(1, 0, a, a, a), 0);
}

TEST_F(WifiModuleSetupTest, ConnectionStatusNeedsTheWholeReply)
{
    Module().SetAccessPoints(Networks(2));
    ASSERT_EQ(module->ConnectAP("net-1", "pw-1", 0, 1, nullptr), 1);
    std::uint8_t status[58] = {};
    ASSERT_EQ(module->GetWifiConnectStatus(status), 1);
    // The address as a little-endian number whose most significant byte is the first octet.
    EXPECT_EQ(Bytes(status, status + 4), (Bytes{23, 1, 168, 192}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(status + 26)), "net-1");

    std::memset(status, 0xEE, sizeof status);
    // 59 bytes exceed the 58 the caller receives, yet the reply is incomplete, as it holds more
    // than the copied status. The 0xEE fill shows that nothing is copied then.
    Module().ShortenNextStatusReply(59);
    EXPECT_EQ(module->GetWifiConnectStatus(status), 0);
    EXPECT_EQ(status[0], 0xEE);
}

// Replies with another code are dropped and the wait goes on, but only for the time left: each
// read is bounded by what remains of the limit.
TEST_F(WifiModuleSetupTest, WaitsUseTheRemainingTime)
{
    std::uint8_t status[58];
    // Two stray replies use 2 * (8 + 1) = 18 of the 20 ms, so the status reply is still read
    // within the limit.
    Module().SendStrayReplies(2);
    ASSERT_EQ(module->GetWifiConnectStatus(status), 1);

    SetUp();
    Module().SetSilent(CWifiModule::kStatus, true);
    Module().SendStrayReplies(1);
    const long long nStart = ElapsedMs();
    EXPECT_EQ(module->GetWifiConnectStatus(status), 0);
    // 20 ms in all: the stray reply took 8 and the pause 1, so the second read had 11 left.
    EXPECT_EQ(backend->Limits(), (std::vector<unsigned>{20, 11}));
    // 8 + 1 + 11 = 20 ms, with 1 ms to spare.
    EXPECT_LE(ElapsedMs() - nStart, 21);
}

// Above 500 the scan code would reach the printer as the shifted variable read: the requests
// are not sent at all.
TEST_F(WifiModuleSetupTest, NewFirmwareGetsNoModuleRequest)
{
    SimUsbPrinterSetup setup;
    setup.printer.nFirmwareVersion = 600;
    const int nNew = simBackend->AddPrinter(setup);
    // The printer itself takes the scan code for a variable read and answers it as one.
    const std::vector<CPrinterSimCore::Reply> replies =
        simBackend->Core(nNew)->HandleCommand(std::vector<std::uint8_t>{0x80, 0});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Bytes{3, 0, 0, 0}));

    // The link's own flag decides whether requests are sent, so it is set by hand here.
    link->SetNewFirmware(true);
    const int nWrites = simBackend->WriteCount();
    std::uint8_t status[58];
    EXPECT_EQ(module->SearchAP(names), -1);
    EXPECT_EQ(module->ConnectAP("net", "pw", 0, 1, nullptr), 0);
    EXPECT_EQ(module->GetWifiConnectStatus(status), 0);
    EXPECT_EQ(module->SetWifiAccessMode(0, 0, nullptr, nullptr, nullptr), 0);
    // An unchanged write count proves that the calls failed before reaching USB, not through a
    // missing answer.
    EXPECT_EQ(simBackend->WriteCount(), nWrites);
    EXPECT_FALSE(logLines.empty());
}

// The exports work on the process's link with the module's own limits; the simulated module
// answers at once, so nothing waits.
TEST(WifiModuleSetupExports, ScanJoinAndStatusOnTheProcessLink)
{
    auto backend = std::make_shared<CSimUsbBackend>();
    SimUsbPrinterSetup setup;
    setup.printer.nFirmwareVersion = 320;
    backend->AddPrinter(setup);
    backend->Core(0)->WifiModule().SetAccessPoints(Networks(3));
    // The process link is shared by all tests in the program, so its mode flags are set here
    // instead of relying on what an earlier test left.
    CPrinterLink::Process().SetWifiMode(false);
    CPrinterLink::Process().SetNewFirmware(false);
    CPrinterLink::Process().Usb().SetBackend(backend);

    char names[10][32] = {};
    EXPECT_EQ(SearchAP(names), 3);
    EXPECT_STREQ(names[2], "net-2");
    EXPECT_EQ(ConnectAP("net-2", "pw-2", 7, 1, nullptr), 1);
    unsigned char status[58] = {};
    EXPECT_EQ(GetWifiConnectStatus(status), 1);
    // The last octet comes first in the status, hence index 3.
    EXPECT_EQ(status[0], SimReplyFormats::kModuleAddress[3]);
    EXPECT_EQ(SetWifiAccessMode(3, 1, "12345678", "abcdefgh", "ABCDEFGH"), 1);
    int nMode = 0, nValue = 0;
    char c[8] = {};
    // Null outputs are accepted on a successful read; the other values are still delivered.
    EXPECT_EQ(GetWifiAccessMode(&nMode, &nValue, nullptr, nullptr, c), 1);
    EXPECT_EQ(nMode, 3);
    EXPECT_EQ(nValue, 1);
    EXPECT_EQ(std::string(c, 8), "ABCDEFGH");

    // Detaches the simulator so that later users of the process link do not reach it.
    CPrinterLink::Process().Usb().SetBackend(nullptr);
}

} // namespace
