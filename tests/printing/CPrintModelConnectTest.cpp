/*
 * Drives CPrintModel's connect calls against a simulated printer and checks the result, the error
 * text, the log lines and the mode the link is left in. A test first builds its PrintingRig, then
 * arranges the responder, the USB backend or the stored config keys, and then calls the model
 * singleton. The direct Wi-Fi connect works on printers found by an earlier DiscoverPrinters call,
 * while the refresh-list connect selects adapters and searches by itself. Connecting from the
 * config picks USB or Wi-Fi by the stored type. Link mode, config and model are shared state, so
 * failures are also checked for what they leave behind.
 */
#include "PrintingRig.h"

#include "base/ConfigStore.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printerlink/CPrinterLink.h"
#include "printing/CPrintModel.h"
#include "printing/HostIdentifier.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace printing_test;

// Reads the process-wide link, so it shows the mode the last connect attempt left behind, whatever
// that attempt returned.
bool IsWifiMode()
{
    return CPrinterLink::Process().IsWifiMode();
}

std::wstring SerialOf(PrintingRig& rig)
{
    return std::to_wstring(rig.Printer().Config().nSerialNumber);
}

// Takes text rather than numbers so that a case can store a type that does not parse, such as
// "USB".
void StoreLastedPrinter(const char* szSerial, const char* szType, const char* szNet)
{
    SetConfigValue("Global", "LastedPrinter_SN", szSerial);
    SetConfigValue("Global", "LastedPrinter_ConnectType", szType);
    SetConfigValue("Global", "LastedPrinter_NET", szNet);
}

// The Wi-Fi operations' error texts come from the message table.
class CPrintModelWifiTest : public ::testing::Test {
protected:
    void SetUp() override { InitMessageTable(); }
};
using CPrintModelRefreshTest = CPrintModelWifiTest;

TEST(CPrintModelUsbTest, SelectsThePrinterOfTheSerialAndLogsTheResult)
{
    PrintingRig rig;
    SimUsbPrinterSetup second;
    // Differs from the USB serial below, which shows that the printer is chosen by its system
    // serial.
    second.printer.nSerialNumber = 20240002;
    second.strUsbSerial = "SIM0002";
    rig.UsbBackend()->AddPrinter(second);
    CPrintModel& model = *CPrintModel::Instance();
    const std::wstring strSecond = std::to_wstring(second.printer.nSerialNumber);

    ASSERT_TRUE(model.ConnectPrinter(strSecond));
    tag_KSPrint record;
    // Asking the connected printer for its own record proves that the link reached the second
    // printer and not just the first one on the bus.
    ASSERT_EQ(PrinterCtrl::Instance().GetPrinterInfo(&record), 1);
    EXPECT_EQ(std::string(record.szSystemSN), ToUtf8(strSecond));
    EXPECT_NE(rig.Shell().LogText().find("ConnectPrinter[USB]:" + ToUtf8(strSecond) + " OK\r"),
              std::string::npos);

    EXPECT_FALSE(model.ConnectPrinter(L"777"));
    EXPECT_NE(rig.Shell().LogText().find("ConnectPrinter[USB]:777 Error\r"), std::string::npos);
    EXPECT_FALSE(IsWifiMode());
}

TEST_F(CPrintModelWifiTest, WithoutDiscoveryNoResponseAndUsbMode)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    // Wi-Fi mode is switched on beforehand, so finding USB mode at the end proves that the failed
    // connect reset it.
    PrinterCtrl::Instance().SetWifiMode(1);
    std::wstring strError;
    EXPECT_FALSE(CPrintModel::Instance()->ConnectPrinter(strError, SerialOf(rig), L""));
    EXPECT_EQ(strError, L"ERROR: Printer no response");
    EXPECT_FALSE(IsWifiMode());
    // An undiscovered printer gives the same text as a silent one, but fails without a connect
    // request being sent.
    EXPECT_EQ(rig.Responder()->ConnectRequests(), 0);
}

// One rig at a time: each case makes its own.
TEST_F(CPrintModelWifiTest, RefusalsAndSilenceGiveTheirTexts)
{
    struct Case {
        const char* name;
        std::function<void(CSimDiscoveryResponder&)> arrange;
        std::wstring strError;
        // Least time that must pass on the rig's clock. With 0 the check cannot fail; the silent
        // printer has to use up the 20.5 seconds of waiting first.
        long long nMinSleptMs;
    };
    // Codes 273 and 274 have texts of their own, while 275 has none and shows up as a number
    // behind the general text.
    const std::vector<Case> cases = {
        {"password", [](CSimDiscoveryResponder& r) { r.SetPassword("secret"); },
         L"ERROR: Printer password error", 0},
        {"other client", [](CSimDiscoveryResponder& r) { r.RefuseConnect(273); },
         L"ERROR: Printer connected by other clients", 0},
        {"no certification", [](CSimDiscoveryResponder& r) { r.RefuseConnect(274); },
         L"ERROR: Printer none certification", 0},
        {"refused", [](CSimDiscoveryResponder& r) { r.RefuseConnect(275); },
         L"ERROR: Printer connection error: 275", 0},
        {"silent", [](CSimDiscoveryResponder& r) { r.StaySilentOnConnect(); }, L"ERROR: Printer no response",
         20500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingRig rig{PrinterChannel::kWifiDiscovery};
        // The printer must be discovered before the connect, or every case would end in "no
        // response" without reaching the arranged refusal.
        ASSERT_EQ(PrinterWIFI::Instance()->DiscoverPrinters(), 1);
        c.arrange(*rig.Responder());
        std::wstring strError;
        const auto start = rig.Clock().Now();
        EXPECT_FALSE(CPrintModel::Instance()->ConnectPrinter(strError, SerialOf(rig), L""));
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(rig.Clock().Now() - start).count(),
                  c.nMinSleptMs);
        EXPECT_EQ(strError, c.strError);
        EXPECT_FALSE(IsWifiMode());
    }
}

TEST_F(CPrintModelWifiTest, LogLineCarriesTheSocketAndNeverThePassword)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->SetPassword("kestrel9");
    ASSERT_EQ(PrinterWIFI::Instance()->DiscoverPrinters(), 1);
    std::wstring strError = L"untouched";
    CPrintModel& model = *CPrintModel::Instance();
    // Differs from the right password in the eighth character alone, so the refusal shows that
    // this character is compared.
    EXPECT_FALSE(model.ConnectPrinter(strError, SerialOf(rig), L"kestrel8"));
    // The first eight characters match and the rest is ignored, so the longer text is accepted.
    ASSERT_TRUE(model.ConnectPrinter(strError, SerialOf(rig), L"kestrel9 and more"));
    EXPECT_TRUE(IsWifiMode());

    const std::string log = rig.Shell().LogText();
    const std::string serial = ToUtf8(SerialOf(rig));
    EXPECT_NE(log.find("ConnectPrinter[WIFI]:" + serial + " Error ERROR: Printer password error Socket: 0\r"),
              std::string::npos);
    // The two spaces enclose an empty error text. The log thus shows that success dropped both the
    // initial "untouched" and the password error of the first attempt.
    const std::string ok = "ConnectPrinter[WIFI]:" + serial + " OK  Socket: ";
    ASSERT_NE(log.find(ok), std::string::npos);
    // The character right after the label would be a minus sign if the socket number were
    // negative.
    EXPECT_NE(log[log.find(ok) + ok.size()], '-');
    // Both attempted passwords and the right one share this stem, so one search over the whole log
    // covers them all.
    EXPECT_EQ(log.find("kestrel"), std::string::npos);
}

TEST_F(CPrintModelWifiTest, HostIdentifierGoesIntoTheConnectRequest)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    const auto machineId = rig.Shell().Path() / "machine-id";
    std::ofstream(machineId) << "0a1b2c3d4e5f60718293a4b5c6d7e8f9\n";
    // The path has to be set before the connect, because the identifier travels in the connect
    // request.
    HostIdentifier::SetPathForTests(machineId);
    ASSERT_EQ(PrinterWIFI::Instance()->DiscoverPrinters(), 1);
    std::wstring strError;
    ASSERT_TRUE(CPrintModel::Instance()->ConnectPrinter(strError, SerialOf(rig), L""));
    // The first eight hex digits of the file, 0a1b2c3d, read as one 32-bit number; the other 24
    // digits have no influence.
    EXPECT_EQ(rig.Responder()->HostId(), 0x0A1B2C3Du);
}

TEST(HostIdentifierTest, FirstEightHexDigitsOrZero)
{
    PrintingRig rig;
    // Digits after the eighth are ignored, and eight times F must fit the unsigned 32 bits. Seven
    // digits, a wrong last digit, a leading sign that common number parsers would accept, and an
    // empty file all give 0.
    const struct {
        const char* text;
        std::uint32_t nId;
    } cases[] = {
        {"FFFFFFFF00", 0xFFFFFFFFu}, {"0a1b2c3", 0}, {"0a1b2c3g", 0}, {"+a1b2c3d", 0}, {"", 0},
    };
    const auto path = rig.Shell().Path() / "machine-id";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream truncates the file and closes it at the end of this statement, so
        // the read below sees this case's text alone.
        std::ofstream(path) << c.text;
        EXPECT_EQ(HostIdentifier::ReadFrom(path), c.nId);
    }
    EXPECT_EQ(HostIdentifier::ReadFrom(rig.Shell().Path() / "missing"), 0u);
}

TEST_F(CPrintModelRefreshTest, UnknownAdapterSearchesFromTheFirst)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    CPrintModel& model = *CPrintModel::Instance();
    // The model is a singleton, so this makes sure that no adapter is remembered from an earlier
    // test; -1 means none.
    ASSERT_EQ(model.m_nNetDevice, -1);
    std::wstring strError;
    ASSERT_TRUE(model.ConnectPrinter_WIFI_RefreshList(strError, SerialOf(rig), L""));
    EXPECT_EQ(model.m_nNetDevice, 0);
    EXPECT_TRUE(IsWifiMode());
    const std::string log = rig.Shell().LogText();
    EXPECT_NE(log.find("ConnectPrinter_WIFI_RefreshList Begin,SN:" + ToUtf8(SerialOf(rig)) + "\r"),
              std::string::npos);
    EXPECT_NE(log.find("SelectNetDevice 0\r"), std::string::npos);
    EXPECT_NE(log.find("Printer is found: 1\r"), std::string::npos);
}

TEST_F(CPrintModelRefreshTest, NothingAnywhereSearchesEveryAdapterAndReturnsToUsb)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    // One round later than a full search sends, so a search of kDiscoverRounds rounds ends without
    // an answer.
    rig.Responder()->AnswerFromRound(PrinterWIFI::kDiscoverRounds + 1);
    CPrintModel& model = *CPrintModel::Instance();
    model.m_nNetDevice = 3;
    std::wstring strError;
    EXPECT_FALSE(model.ConnectPrinter_WIFI_RefreshList(strError, SerialOf(rig), L""));
    EXPECT_EQ(strError, L"ERROR: Printer connection error");
    // The remembered adapter 3 is forgotten, so the next call starts without one.
    EXPECT_EQ(model.m_nNetDevice, -1);
    EXPECT_FALSE(IsWifiMode());
    const std::string log = rig.Shell().LogText();
    for (const char* entry :
         {"SelectNetDevice 3\r", "SelectNetDevice 0\r", "Printer not found in NetDevice 0\r",
          "SelectNetDevice 4\r", "Printer not found in NetDevice 4\r"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry;
    // One try of the remembered adapter and five for the search that runs from 0 to 4.
    EXPECT_EQ(CountOf(log, "SelectNetDevice "), 6);
}

// The printer is found here but refuses. That ends the call with the refusal's own text and keeps
// the adapter, unlike a printer that is not found, which starts the search of the others.
TEST_F(CPrintModelRefreshTest, FailureOnTheRememberedAdapterSearchesNoOther)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->RefuseConnect(275);
    CPrintModel& model = *CPrintModel::Instance();
    model.m_nNetDevice = 0;
    std::wstring strError;
    EXPECT_FALSE(model.ConnectPrinter_WIFI_RefreshList(strError, SerialOf(rig), L""));
    EXPECT_EQ(strError, L"ERROR: Printer connection error: 275");
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "SelectNetDevice "), 1);
    EXPECT_EQ(model.m_nNetDevice, 0);
    EXPECT_FALSE(IsWifiMode());
}

TEST(CPrintModelLastedTest, SaveWritesTheThreeKeysInOrder)
{
    PrintingRig rig;
    CPrintModel::SaveLastedPrinter("123", 1, 2);
    std::string value;
    for (const auto& [key, expected] :
         {std::pair{"LastedPrinter_SN", "123"}, std::pair{"LastedPrinter_ConnectType", "1"},
          std::pair{"LastedPrinter_NET", "2"}}) {
        ASSERT_TRUE(GetConfigValue(value, "Global", key)) << key;
        EXPECT_EQ(value, expected) << key;
    }
    // The order of the keys can be seen only in the file, so the store is written out before the
    // raw text is examined.
    ASSERT_TRUE(SaveConfigFile());
    std::wstring path;
    ASSERT_TRUE(GetConfigFilePath(path));
    std::ifstream file(ToUtf8(path), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto serial = text.find("LastedPrinter_SN");
    const auto type = text.find("LastedPrinter_ConnectType");
    ASSERT_NE(serial, std::string::npos);
    EXPECT_LT(serial, type);
    EXPECT_LT(type, text.find("LastedPrinter_NET"));
}

TEST(CPrintModelLastedTest, WifiPrinterNowhereLeavesUsbMode)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Responder()->AnswerFromRound(PrinterWIFI::kDiscoverRounds + 1);
    StoreLastedPrinter("123", "1", "-1");
    EXPECT_FALSE(CPrintModel::Instance()->ConnectLastedPrinterFromConfig());
    EXPECT_FALSE(IsWifiMode());
    EXPECT_EQ(rig.Responder()->DiscoverRequests(), PrinterWIFI::kDiscoverRounds);
    // After the Wi-Fi search has found nothing, the same serial is tried over USB, which is why a
    // USB line appears for a stored Wi-Fi type.
    EXPECT_NE(rig.Shell().LogText().find("ConnectPrinter[USB]:123 Error\r"), std::string::npos);
}

TEST(CPrintModelLastedTest, OtherTypesAndMissingKeysConnectNothing)
{
    const struct {
        const char* name;
        std::function<void()> store;
    } cases[] = {
        {"type 2", [] { StoreLastedPrinter("20240001", "2", "0"); }},
        {"type not a number", [] { StoreLastedPrinter("20240001", "USB", "0"); }},
        {"empty serial", [] { StoreLastedPrinter("", "0", "0"); }},
        {"no type",
         [] {
             // The two cases with a missing key need a rig that starts without the keys stored by
             // earlier cases, hence a new rig for each.
             SetConfigValue("Global", "LastedPrinter_SN", "20240001");
             SetConfigValue("Global", "LastedPrinter_NET", "0");
         }},
        {"no adapter",
         [] {
             SetConfigValue("Global", "LastedPrinter_SN", "20240001");
             SetConfigValue("Global", "LastedPrinter_ConnectType", "0");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingRig rig;
        c.store();
        // Taken after the setup, so that enumerations made while the rig was built do not count.
        const int enumerations = rig.UsbBackend()->EnumerationCount();
        EXPECT_FALSE(CPrintModel::Instance()->ConnectLastedPrinterFromConfig());
        EXPECT_EQ(rig.UsbBackend()->EnumerationCount(), enumerations);
        EXPECT_EQ(rig.Shell().LogText().find("ConnectPrinter"), std::string::npos);
    }
}

TEST(CPrintModelLastedTest, UsbTypeConnectsOverUsb)
{
    PrintingRig rig;
    // An adapter of -1 is no obstacle for the USB type, whereas a missing adapter key is.
    StoreLastedPrinter("20240001", "0", "-1");
    EXPECT_TRUE(CPrintModel::Instance()->ConnectLastedPrinterFromConfig());
    EXPECT_FALSE(IsWifiMode());
}

} // namespace
