/*
 * Feeds hand-built bytes to PrinterWIFI and checks the printer table and the datagrams it sends
 * back. Frame, Announcement and StateReply build what a printer would send, and the fixture's
 * Receive passes it to HandleDatagram with a chosen sender address. Tests of the answered list
 * call RebuildAnsweredList before they read m_nCount and m_pAnswered. Outgoing datagrams are
 * compared at fixed byte offsets, and the last test checks which destination settings are
 * accepted.
 */
#include "PrintingTestSupport.h"

#include "printing/PrinterWIFI.h"

#include "printerlink/ByteOrder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The nine-byte header is F0 F0 00, the type and the length, each low byte first, then two zeros.
// The length is taken as given and not from the payload, so the caller must keep the two in step:
// type 0x4003 with length 128 starts F0 F0 00 03 40 80 00 00 00.
Bytes Frame(std::uint16_t type, std::uint16_t length, const Bytes& payload)
{
    Bytes frame{0xF0,
                0xF0,
                0x00,
                static_cast<std::uint8_t>(type),
                static_cast<std::uint8_t>(type >> 8),
                static_cast<std::uint8_t>(length),
                static_cast<std::uint8_t>(length >> 8),
                0x00,
                0x00};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Fills the payload by offset: serial at 0, keyHigh at 4, system type at 8, lock and host flags at
// 12 and 14, two-byte name characters from 64. Serial and keyHigh together identify a printer, so
// changing either one yields another record.
Bytes Announcement(std::uint32_t serial, std::uint32_t keyHigh = 7)
{
    Bytes payload(128, 0);
    le::Put(payload.data(), serial);
    le::Put(payload.data() + 4, keyHigh);
    le::Put(payload.data() + 8, std::int32_t{12});
    payload[12] = 1;
    payload[14] = 1;
    // Bytes the printer fills with something the host must not take as the address.
    for (int i = 16; i < 32; ++i)
        payload[i] = 0xAA;
    payload[64] = 'K';
    payload[66] = 'S';
    return Frame(PrinterWIFI::WIFI_ANNOUNCE, 128, payload);
}

// The payload is the code alone, low byte first: 272 is 0x0110 and goes out as 10 01.
Bytes StateReply(std::uint16_t code)
{
    return Frame(PrinterWIFI::WIFI_STATE, 2,
                 {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)});
}

class PrinterWIFITest : public ::testing::Test {
protected:
    // Each datagram in a buffer of its own size, so AddressSanitizer sees any read past it.
    void Receive(const Bytes& datagram, const sockaddr_in& sender)
    {
        const auto copy = std::make_unique<std::uint8_t[]>(datagram.size());
        std::copy(datagram.begin(), datagram.end(), copy.get());
        wifi.HandleDatagram(copy.get(), datagram.size(), sender);
    }
    int Records() const
    {
        int count = 0;
        // NextTableEntry returns the first used slot at or after its argument, so the loop must
        // pass slot + 1; passing slot would return the same one for ever.
        for (int slot = wifi.NextTableEntry(0); slot >= 0; slot = wifi.NextTableEntry(slot + 1))
            ++count;
        return count;
    }

    PrinterWIFI wifi;
    const sockaddr_in printer = printing_test::Ipv4Address("192.168.1.40", 40000);
};

TEST_F(PrinterWIFITest, DiscoverDatagramCarriesListenerAddressAndReceivePort)
{
    wifi.m_host.addrHost = printing_test::Ipv4Address("192.168.1.23", 0x1234);
    wifi.m_host.nUdpPort = htons(0x5678);
    const auto datagram = wifi.BuildDiscoverDatagram();
    const Bytes expected{0xF0, 0xF0, 0x00, 0x01, 0x10, 0x12, 0x00, 0x00, 0x00, 0x02, 0x00, 0x12, 0x34, 0xC0,
                         0xA8, 0x01, 0x17, 0,    0,    0,    0,    0,    0,    0,    0,    0x56, 0x78};
    EXPECT_EQ(Bytes(datagram.begin(), datagram.end()), expected);
}

TEST_F(PrinterWIFITest, ConnectDatagramLayout)
{
    wifi.m_host.addrHost = printing_test::Ipv4Address("192.168.1.23", 0x1234);
    wifi.m_host.nUdpPort = htons(0x5678);
    wifi.m_host.SetHostID(0x11223344);
    wifi.m_host.SetHostName("workshop");
    wifi.m_host.SetPassword("secret123");
    const auto d = wifi.BuildConnectDatagram();
    // 9 header bytes plus 0x4C = 76: address and port 18, host ID 4, zeros 12, name 32, password
    // 8, zeros 2.
    ASSERT_EQ(d.size(), 85u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 9), (Bytes{0xF0, 0xF0, 0x00, 0x02, 0x10, 0x4C, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(d.begin() + 9, d.begin() + 27),
              (Bytes{0x02, 0x00, 0x12, 0x34, 0xC0, 0xA8, 0x01, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0x56, 0x78}));
    EXPECT_EQ(Bytes(d.begin() + 27, d.begin() + 31), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Bytes(d.begin() + 31, d.begin() + 43), Bytes(12, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 43)), "workshop");
    EXPECT_EQ(Bytes(d.begin() + 51, d.begin() + 75), Bytes(24, 0));
    // The password field holds eight bytes, so the ninth character of secret123 is dropped.
    EXPECT_EQ(std::string(d.begin() + 75, d.begin() + 83), "secret12");
    EXPECT_EQ(d[83], 0);
    EXPECT_EQ(d[84], 0);
}

TEST_F(PrinterWIFITest, EmptyPasswordIsEightZeros)
{
    wifi.m_host.SetPassword("secret123");
    // The empty password must wipe the earlier one, or secret12 would still be sent.
    wifi.m_host.SetPassword("");
    const auto d = wifi.BuildConnectDatagram();
    EXPECT_EQ(Bytes(d.begin() + 75, d.begin() + 85), Bytes(10, 0));
}

TEST_F(PrinterWIFITest, LongHostNameIsCutTo31BytesAndNul)
{
    wifi.m_host.SetHostName(std::string(40, 'h'));
    const auto d = wifi.BuildConnectDatagram();
    // The name field spans offsets 43 to 74. Its last byte stays zero, because the password starts
    // right behind it and a reader would run on into it.
    EXPECT_EQ(Bytes(d.begin() + 43, d.begin() + 74), Bytes(31, 'h'));
    EXPECT_EQ(d[74], 0);
}

TEST_F(PrinterWIFITest, BroadcastDestinationIsLastOctet255OnWifiPort)
{
    in_addr host{};
    inet_pton(AF_INET, "10.1.2.3", &host);
    const sockaddr_in destination = PrinterWIFI::BroadcastDestination(host);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &destination.sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, "10.1.2.255");
    EXPECT_EQ(ntohs(destination.sin_port), 31246);
    EXPECT_EQ(destination.sin_family, AF_INET);
}

TEST_F(PrinterWIFITest, AnnouncementCreatesRecord)
{
    Receive(Announcement(1001), printer);
    ASSERT_EQ(Records(), 1);
    const tagWifiPrinter* record = wifi.TableEntry(0);
    EXPECT_EQ(record->nSocket, -1);
    EXPECT_EQ(record->nState, 0);
    EXPECT_EQ(record->announce.nSerialNumber, 1001u);
    EXPECT_EQ(record->announce.nSystemType, 12);
    EXPECT_EQ(record->announce.byLock, 1);
    EXPECT_EQ(record->announce.byHaveHost, 1);
    EXPECT_EQ(record->announce.szPrinterName[0], u'K');
    EXPECT_EQ(record->announce.szPrinterName[1], u'S');
    EXPECT_EQ(record->announce.addrPrinter.sin_family, AF_INET);
    // A first announcement stores the Wi-Fi port, not the sender's 40000, while the address comes
    // from the sender and not from the 0xAA bytes in the payload.
    EXPECT_EQ(ntohs(record->announce.addrPrinter.sin_port), 31246);
    EXPECT_EQ(record->announce.addrPrinter.sin_addr.s_addr, printer.sin_addr.s_addr);
    EXPECT_NE(record->bAnswered, 0);
}

TEST_F(PrinterWIFITest, JunkBeforeFrameIsSkipped)
{
    // The lone 0xF0 followed by 0x02 is not a frame start, so the search for F0 F0 has to carry on
    // past it.
    Bytes datagram{0x01, 0xF0, 0x02};
    const Bytes frame = Announcement(1001);
    datagram.insert(datagram.end(), frame.begin(), frame.end());
    Receive(datagram, printer);
    EXPECT_EQ(Records(), 1);
}

// In order: no bytes, a bare marker, a marker at the very end after junk, a header declaring 128
// bytes with none behind it, an announcement one byte short, an announcement of 127 bytes instead
// of 128, and a complete frame of type 0x4003. The table must stay empty throughout.
TEST_F(PrinterWIFITest, MalformedDatagramsAreSkipped)
{
    Receive({}, printer);
    Receive({0xF0, 0xF0}, printer);
    Receive({0x00, 0x01, 0x02, 0xF0, 0xF0}, printer);
    Receive({0xF0, 0xF0, 0x00, 0x01, 0x40, 0x80, 0x00, 0x00, 0x00}, printer);
    Bytes truncated = Announcement(1001);
    truncated.pop_back();
    Receive(truncated, printer);
    Receive(Frame(PrinterWIFI::WIFI_ANNOUNCE, 127, Bytes(127, 0)), printer);
    Receive(Frame(0x4003, 128, Bytes(128, 0)), printer);
    EXPECT_EQ(Records(), 0);
}

TEST_F(PrinterWIFITest, ShortStateReplyIsIgnored)
{
    Receive(Announcement(1001), printer);
    Receive(Frame(PrinterWIFI::WIFI_STATE, 1, {0x10}), printer);
    EXPECT_EQ(wifi.TableEntry(0)->nState, 0);
}

TEST_F(PrinterWIFITest, RepeatedAnnouncementsKeepOneRecordListedOnce)
{
    for (int i = 0; i < 4; ++i)
        Receive(Announcement(1001), printer);
    wifi.RebuildAnsweredList();
    EXPECT_EQ(Records(), 1);
    ASSERT_EQ(wifi.m_nCount, 1);
    EXPECT_EQ(wifi.m_pAnswered[0], wifi.TableEntry(0));
}

TEST_F(PrinterWIFITest, RefreshTakesSenderPortAndKeepsAddress)
{
    Receive(Announcement(1001), printer);
    const sockaddr_in moved = printing_test::Ipv4Address("192.168.1.41", 40001);
    // Serial and key are the same, so the record is updated in place, and this time the sender's
    // port replaces 31246.
    Receive(Announcement(1001), moved);
    ASSERT_EQ(Records(), 1);
    const tagWifiPrinter* record = wifi.TableEntry(0);
    EXPECT_EQ(record->announce.addrPrinter.sin_family, AF_INET);
    EXPECT_EQ(ntohs(record->announce.addrPrinter.sin_port), 40001);
    EXPECT_EQ(record->announce.addrPrinter.sin_addr.s_addr, moved.sin_addr.s_addr);
}

TEST_F(PrinterWIFITest, SameSerialWithOtherKeyIsAnotherPrinter)
{
    Receive(Announcement(1001, 1), printer);
    Receive(Announcement(1001, 2), printer);
    EXPECT_EQ(Records(), 2);
}

TEST_F(PrinterWIFITest, FullTableIgnoresNewPrintersButRefreshes)
{
    // Serials 0 to 256 are 257 printers for 256 slots, so the one with serial 256 is dropped.
    for (std::uint32_t serial = 0; serial < 257; ++serial)
        Receive(Announcement(serial), printer);
    EXPECT_EQ(Records(), 256);
    wifi.ClearAnsweredFlags();
    Receive(Announcement(5), printing_test::Ipv4Address("192.168.1.50", 40002));
    wifi.RebuildAnsweredList();
    ASSERT_EQ(wifi.m_nCount, 1);
    EXPECT_EQ(wifi.m_pAnswered[0]->announce.nSerialNumber, 5u);
    EXPECT_EQ(ntohs(wifi.m_pAnswered[0]->announce.addrPrinter.sin_port), 40002);
}

TEST_F(PrinterWIFITest, AnsweredListStopsAtTwentyInTableOrder)
{
    for (std::uint32_t serial = 0; serial < 25; ++serial)
        Receive(Announcement(serial), printer);
    wifi.RebuildAnsweredList();
    ASSERT_EQ(wifi.m_nCount, 20);
    // Slots fill from 0 in order of arrival, so list entry i is slot i; slots 20 to 24 stay
    // unlisted.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(wifi.m_pAnswered[i], wifi.TableEntry(i));
}

TEST_F(PrinterWIFITest, ClearedFlagsListNothing)
{
    Receive(Announcement(1001), printer);
    wifi.ClearAnsweredFlags();
    wifi.RebuildAnsweredList();
    EXPECT_EQ(wifi.m_nCount, 0);
    EXPECT_EQ(Records(), 1);
}

TEST_F(PrinterWIFITest, StateReplyGoesToRecordOfSenderAddress)
{
    Receive(Announcement(1001), printer);
    Receive(StateReply(PrinterWIFI::WIFI_STATE_PASSWORD_ERROR),
            printing_test::Ipv4Address("192.168.1.99", 40000));
    EXPECT_EQ(wifi.TableEntry(0)->nState, 0);
    Receive(StateReply(PrinterWIFI::WIFI_STATE_PASSWORD_ERROR),
            printing_test::Ipv4Address("192.168.1.40", 5555));
    EXPECT_EQ(wifi.TableEntry(0)->nState, 272);
}

TEST_F(PrinterWIFITest, NextTableEntrySkipsFreeSlots)
{
    EXPECT_EQ(wifi.NextTableEntry(0), -1);
    Receive(Announcement(1), printer);
    Receive(Announcement(2), printer);
    EXPECT_EQ(wifi.NextTableEntry(0), 0);
    EXPECT_EQ(wifi.NextTableEntry(1), 1);
    EXPECT_EQ(wifi.NextTableEntry(2), -1);
}

TEST_F(PrinterWIFITest, SelectNetDeviceReleasesEveryRecord)
{
    // Thirty records exceed the twenty that can be listed, so a release that walked just the
    // answered list would leave ten behind.
    for (std::uint32_t serial = 0; serial < 30; ++serial)
        Receive(Announcement(serial), printer);
    wifi.m_host.SetHostName("workshop");
    wifi.RebuildAnsweredList();
    wifi.SelectNetDevice(1);
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(wifi.m_nCount, 0);
    EXPECT_EQ(wifi.m_pAnswered[0], nullptr);
    EXPECT_EQ(wifi.m_host.szHostName[0], 0);
    Receive(Announcement(1001), printer);
    EXPECT_EQ(Records(), 1);
}

} // namespace

TEST(WifiDestinationSetting, TakesLoopbackAddressesOnly)
{
    const auto plain = WifiNetConfig::FromDestinationSetting("127.0.0.1");
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(plain->destination.has_value());
    EXPECT_EQ(ntohs(plain->destination->sin_port), WifiNetConfig::kPrinterPort);
    EXPECT_EQ(ntohl(plain->destination->sin_addr.s_addr), 0x7F000001u);
    EXPECT_FALSE(plain->bBroadcast);
    EXPECT_EQ(ntohl(plain->bindAddress.s_addr), 0x7F000001u);

    const auto withPort = WifiNetConfig::FromDestinationSetting("127.0.0.2:40001");
    ASSERT_TRUE(withPort.has_value());
    EXPECT_EQ(ntohs(withPort->destination->sin_port), 40001);
    EXPECT_EQ(withPort->nRecordPort, 40001);

    // The refusals cover an empty text, addresses outside loopback, a name instead of an address,
    // and ports that are missing, zero, above 65535 or followed by other characters. Cut to 16
    // bits, 70000 would pass as port 4464.
    for (const char* refused : {"", "192.168.1.255", "10.0.0.1:31246", "255.255.255.255", "localhost",
                                "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:12x"})
        EXPECT_FALSE(WifiNetConfig::FromDestinationSetting(refused).has_value()) << refused;
}
