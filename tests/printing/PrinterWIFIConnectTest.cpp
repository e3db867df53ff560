/*
 * Runs PrinterWIFI's discovery and connect-back against a simulated responder over loopback
 * sockets, then checks the address rules of WifiNetConfig. Discovery has to come first, because
 * ConnectPrinter looks for the serial number among the printers that answered. A successful
 * connect leaves an open socket in the printer's entry, which the link layer can then use for
 * status requests. The tests judge an attempt by its result, the time slept on the rig's clock,
 * the requests that reached the peer and the number of open descriptors.
 */
#include "PrintingRig.h"

#include "printerlink/WifiApi.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "tools/printer-sim/CSimClock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace printing_test;

// The directory iterator holds a descriptor of its own while it counts, and that one is included.
// Only the difference between two calls is meaningful, not the number itself.
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A UDP socket on 127.0.0.1 that takes datagrams and never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        m_hSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel choose a free port; getsockname then reads the chosen one back,
        // so that Address() gives senders a real destination.
        sockaddr_in address = Ipv4Address("127.0.0.1", 0);
        socklen_t n = sizeof address;
        if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&address), &n) != 0)
            throw std::runtime_error("no loopback UDP socket");
        m_address = address;
    }
    ~SilentPeer() { close(m_hSocket); }
    const sockaddr_in& Address() const { return m_address; }
    int Received() const
    {
        int count = 0;
        std::uint8_t buffer[2048];
        // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop instead of
        // blocking. Counting also drains the queue, so each call reports just what arrived since
        // the previous one.
        while (recv(m_hSocket, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
            ++count;
        return count;
    }

private:
    int m_hSocket = -1;
    sockaddr_in m_address{};
};

class PrinterWIFIConnectTest : public ::testing::Test {
protected:
    std::string SerialText() { return std::to_string(rig.Printer().Config().nSerialNumber); }

    // The order of these members matters: responder and wifi are both initialised from rig, and
    // wifi is destroyed before the rig it talks to.
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    CSimDiscoveryResponder& responder = *rig.Responder();
    PrinterWIFI wifi{rig.ResponderNetConfig()};
};

TEST_F(PrinterWIFIConnectTest, WithoutPrinterDiscoveryFindsNothingAndConnectSendsNothing)
{
    SilentPeer peer;
    PrinterWIFI lonely{WifiNetConfig::Loopback(peer.Address())};
    CSimClock clock;
    rig.UseClock(clock);

    EXPECT_EQ(lonely.DiscoverPrinters(), 0);
    EXPECT_EQ(clock.SleptMs(), 600);
    // One datagram per round is expected. This call also empties the peer's queue, so the zero
    // further down shows that ConnectPrinter itself sent nothing.
    EXPECT_EQ(peer.Received(), PrinterWIFI::kDiscoverRounds);

    EXPECT_EQ(lonely.ConnectPrinter("20240001"), 0);
    // The total is still the 600 ms of the discovery, so connecting to an unlisted serial number
    // gives up without waiting.
    EXPECT_EQ(clock.SleptMs(), 600);
    EXPECT_EQ(peer.Received(), 0);
}

TEST_F(PrinterWIFIConnectTest, AnsweringPrinterIsListedAtItsPortAndConnectsBack)
{
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    const tagWifiPrinter& printer = *wifi.m_pAnswered[0];
    // Both ports are in network byte order, so they compare without conversion.
    EXPECT_EQ(printer.announce.addrPrinter.sin_port, responder.Address().sin_port);
    EXPECT_EQ(printer.announce.nSerialNumber, 20240001u);

    // The ID is set before connecting because the responder learns it from the connect request.
    wifi.m_host.SetHostID(0x0A1B2C3D);
    ASSERT_EQ(wifi.ConnectPrinter(SerialText()), 1);
    EXPECT_EQ(wifi.ConnectedSerial(), 20240001u);
    EXPECT_EQ(responder.HostId(), 0x0A1B2C3Du);
    char name[64] = {};
    gethostname(name, sizeof name - 1);
    // The name arrives cut to 31 characters: a host name of 40 characters is expected as its first
    // 31.
    EXPECT_EQ(responder.HostName(), std::string(name).substr(0, 31));

    sockaddr_in peer{};
    socklen_t nPeer = sizeof peer;
    ASSERT_EQ(getpeername(printer.nSocket, reinterpret_cast<sockaddr*>(&peer), &nPeer), 0);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

    // Variable 0 should come back as nSystemStatus through the socket that was just connected,
    // which shows that the socket reaches this printer and carries commands.
    rig.Printer().SetVariable(0, 2);
    SetWifiSockin(printer.nSocket);
    SetWifiMode(1);
    KS_tagPrinterStatus status;
    ASSERT_EQ(PrinterCtrl::Instance().GetPrinterStatus(&status), 1);
    EXPECT_EQ(status.nSystemStatus, 2);
}

// One rig at a time: each case makes its own.
TEST(PrinterWIFIKnobTest, LateAnswersAndJunkBeforeTheFrame)
{
    struct Case {
        const char* name;
        std::function<void(CSimDiscoveryResponder&)> knob;
        std::int32_t nFound;
    };
    // Rounds 4 and 5 mark the edge: an answer starting at 4 is still heard, one starting at 5
    // comes too late.
    const std::vector<Case> cases = {
        {"answers from the last round", [](CSimDiscoveryResponder& r) { r.AnswerFromRound(4); }, 1},
        {"answers after the last round", [](CSimDiscoveryResponder& r) { r.AnswerFromRound(5); }, 0},
        {"junk before the frame", [](CSimDiscoveryResponder& r) { r.PutJunkBeforeFrames(5); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingRig caseRig{PrinterChannel::kWifiDiscovery};
        PrinterWIFI caseWifi{caseRig.ResponderNetConfig()};
        c.knob(*caseRig.Responder());
        EXPECT_EQ(caseWifi.DiscoverPrinters(), c.nFound);
        // The full number of rounds is expected in each case, so an early answer does not cut
        // discovery short.
        EXPECT_EQ(caseRig.Responder()->DiscoverRequests(), PrinterWIFI::kDiscoverRounds);
    }
}

// The answer's source port counts, not the configured one: the printer is listed there and the
// connect request has to go there too.
TEST_F(PrinterWIFIConnectTest, PrinterAnsweringFromAnotherPortIsReachedThere)
{
    responder.AnswerFromOtherPort();
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    EXPECT_NE(wifi.m_pAnswered[0]->announce.addrPrinter.sin_port, responder.Address().sin_port);
    EXPECT_EQ(wifi.ConnectPrinter(SerialText()), 1);
}

// One rig at a time: each case makes its own.
TEST(PrinterWIFIRefusalTest, RefusalsAndSilenceEndTheAttempt)
{
    struct Case {
        const char* name;
        std::function<void(PrinterWIFI&, CSimDiscoveryResponder&)> arrange;
        std::int32_t nResult;
        long long nSleptMs;
    };
    const in_addr other{htonl(0x7F000002)};
    // A refusal comes back as the responder's own code, such as 275, after at least 1500 ms.
    // Silence gives 0 after at least 20500 ms, and a connection from the wrong address must end
    // the same way, as if nobody had connected.
    const std::vector<Case> cases = {
        {"wrong password",
         [](PrinterWIFI& w, CSimDiscoveryResponder& r) {
             r.SetPassword("right");
             w.m_host.SetPassword("wrong");
         },
         272, 1500},
        {"refused", [](PrinterWIFI&, CSimDiscoveryResponder& r) { r.RefuseConnect(275); }, 275, 1500},
        {"silent", [](PrinterWIFI&, CSimDiscoveryResponder& r) { r.StaySilentOnConnect(); }, 0, 20500},
        {"connects from another address",
         [other](PrinterWIFI&, CSimDiscoveryResponder& r) { r.ConnectFrom(other); }, 0, 20500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingRig caseRig{PrinterChannel::kWifiDiscovery};
        PrinterWIFI caseWifi{caseRig.ResponderNetConfig()};
        ASSERT_EQ(caseWifi.DiscoverPrinters(), 1);
        // The knobs are turned after discovery has succeeded, so each case can fail in the connect
        // step alone.
        c.arrange(caseWifi, *caseRig.Responder());
        // Counted after discovery, so that any growth belongs to the failed attempt.
        const int descriptors = OpenDescriptors();
        const auto start = caseRig.Clock().Now();
        EXPECT_EQ(caseWifi.ConnectPrinter(std::to_string(caseRig.Printer().Config().nSerialNumber)),
                  c.nResult);
        const auto slept =
            std::chrono::duration_cast<std::chrono::milliseconds>(caseRig.Clock().Now() - start);
        EXPECT_GE(slept.count(), c.nSleptMs);
        EXPECT_EQ(caseWifi.ConnectedSerial(), 0u);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

TEST_F(PrinterWIFIConnectTest, AdapterBeyondTheHostAddressesFindsNothing)
{
    wifi.SelectNetDevice(3);
    EXPECT_EQ(wifi.DiscoverPrinters(), 0);
    EXPECT_EQ(responder.DiscoverRequests(), 0);
    // Going back to adapter 0 on the same object must work, so the failed choice leaves nothing
    // behind.
    wifi.SelectNetDevice(0);
    EXPECT_EQ(wifi.DiscoverPrinters(), 1);
}

TEST_F(PrinterWIFIConnectTest, SerialAboveTwoToTheThirtyOneConnectsAndReconnectingLeaksNothing)
{
    // 3000000000 does not fit a signed 32-bit integer; wrapped, it would read 3000000000 -
    // 4294967296 = -1294967296. That text is refused below, and so are a leading plus sign and a
    // leading zero, although both spell the same number.
    CSimDiscoveryResponder::Announcement announcement;
    announcement.nSerialNumber = 3000000000u;
    responder.SetAnnouncement(announcement);
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    EXPECT_EQ(wifi.m_pAnswered[0]->announce.nSerialNumber, 3000000000u);
    EXPECT_EQ(wifi.ConnectPrinter("+3000000000"), 0);
    EXPECT_EQ(wifi.ConnectPrinter("03000000000"), 0);
    EXPECT_EQ(wifi.ConnectPrinter("-1294967296"), 0);

    ASSERT_EQ(wifi.ConnectPrinter("3000000000"), 1);
    EXPECT_EQ(wifi.ConnectedSerial(), 3000000000u);
    // The baseline already includes one open connection. Each of the 40 reconnects must release
    // the socket it replaces, or the final count would be higher.
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(wifi.ConnectPrinter("3000000000"), 1);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(PrinterWIFIConnectTest, CloseSocketsForgetsTheConnectedPrinter)
{
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    ASSERT_EQ(wifi.ConnectPrinter(SerialText()), 1);
    wifi.CloseSockets();
    // Zero stands for no connected printer, the same value a failed connect leaves.
    EXPECT_EQ(wifi.ConnectedSerial(), 0u);
    EXPECT_EQ(wifi.m_host.szHostName[0], 0);
}

TEST_F(PrinterWIFIConnectTest, SecondCallerWaitsForTheFirstSequence)
{
    std::atomic<int> found{-1};
    // Declared outside the block so that it can be joined after the guard is released; joining
    // while the guard is held would wait forever.
    std::thread second;
    {
        const PrinterWIFI::Guard sequence = wifi.Lock();
        second = std::thread([&] { found = wifi.DiscoverPrinters(); });
        // This is real time, long enough for the second thread to send a request if it did not
        // wait for the guard. The -1 and the zero requests show that it is still blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(found.load(), -1);
        EXPECT_EQ(responder.DiscoverRequests(), 0);
    }
    second.join();
    EXPECT_EQ(found.load(), 1);
    EXPECT_EQ(responder.DiscoverRequests(), PrinterWIFI::kDiscoverRounds);
}

TEST(WifiNetConfigTest, LoopbackRefusesDestinationsOffTheHost)
{
    for (const char* ip : {"192.168.1.255", "10.0.0.1", "0.0.0.0", "255.255.255.255", "128.0.0.1"})
        EXPECT_THROW(WifiNetConfig::Loopback(Ipv4Address(ip, 31246)), std::invalid_argument) << ip;
    const WifiNetConfig config = WifiNetConfig::Loopback(Ipv4Address("127.0.0.9", 4000));
    EXPECT_FALSE(config.bBroadcast);
    // The record port is kept in host byte order, unlike sin_port in the address it came from.
    EXPECT_EQ(config.nRecordPort, 4000);
    ASSERT_EQ(config.HostAddresses().size(), 1u);
    EXPECT_EQ(ntohl(config.HostAddresses()[0].s_addr), INADDR_LOOPBACK);
}

TEST(WifiNetConfigTest, SystemAddressesAreUpNonLoopbackIPv4)
{
    const std::vector<in_addr> addresses = WifiNetConfig::SystemHostAddresses();
    // The list may be empty on a machine without a network; the test then passes with no address
    // to check.
    EXPECT_LE(addresses.size(), static_cast<std::size_t>(WifiNetConfig::kMaxHostAddresses));
    for (const in_addr& address : addresses)
        EXPECT_FALSE(IsLoopbackAddress(address));
}

} // namespace
