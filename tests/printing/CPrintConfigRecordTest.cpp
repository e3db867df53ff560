/*
 * Checks the printer record held by CPrintConfig and the values derived from it. The record is
 * followed through its hex text in the configuration store, through the SD card blocks of a
 * simulated printer, and through threads that replace and copy it at the same time. Fixture tests
 * start from the default record, while the last one finds a printer over Wi-Fi discovery. Whole
 * records are compared by their stored image.
 */
#include "PrintingRig.h"

#include "base/ConfigStore.h"
#include "base/HexCodec.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace printing_test;

// Byte image of the record, so that one comparison covers everything that is stored.
std::vector<std::uint8_t> Image(const tag_KSPrint& record)
{
    std::vector<std::uint8_t> image(tag_KSPrint::kImageSize);
    record.StoreImage(image.data());
    return image;
}

// All 16 units, including those after the terminator, so the tests can also see that the rest is
// zero-filled.
std::u16string NameField(const tag_KSPrint& record)
{
    std::u16string units(16, u'\0');
    std::memcpy(units.data(), record.szPrinterName, sizeof record.szPrinterName);
    return units;
}

class CPrintConfigRecordTest : public ::testing::Test {
protected:
    // CPrintConfig is a single shared instance, so a record set by an earlier test has to be
    // replaced.
    void SetUp() override { config.SetPrinterInfo(DefaultPrinterRecord()); }

    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
};

TEST_F(CPrintConfigRecordTest, DefaultRecordInItsStoredForm)
{
    tag_KSPrint record;
    ASSERT_TRUE(CPrintConfig::LoadDefaultPrinterInfo(record));
    ASSERT_TRUE(CPrintConfig::SavePrinterInfoToConfig(record));
    std::string text;
    ASSERT_TRUE(GetConfigValue(text, "Global", "KSPRINT"));
    // Two hex digits per byte: 7232 digits are a record of 3616 bytes.
    EXPECT_EQ(text.size(), 7232u);
    EXPECT_EQ(text.substr(0, 16), std::string(16, '0'));

    tag_KSPrint decoded;
    ASSERT_TRUE(DecodePrinterRecord(&decoded, text));
    EXPECT_EQ(Image(decoded), Image(record));

    const tag_KSPrint link = tag_KSPrint::MakeDefault();
    EXPECT_EQ(record.nSetCount, link.nSetCount);
    for (int i = 0; i < tag_KSPrint::kMaxSets; ++i) {
        EXPECT_STREQ(record.sets[i].szName, link.sets[i].szName);
        EXPECT_EQ(std::memcmp(record.sets[i].dValue, link.sets[i].dValue, sizeof link.sets[i].dValue), 0);
    }
    // The value went through a float, so it equals 1.16f widened to double and not the double
    // 1.16.
    EXPECT_EQ(record.dCompTable[0], static_cast<double>(1.16f));
    EXPECT_STREQ(record.szSystemSN, "20001043");
    EXPECT_STREQ(record.szSystemType, "QV Plus");
    EXPECT_EQ(record.nFirmwareVer, 347);
    std::string name;
    EXPECT_TRUE(config.GetPrinterName(name));
    EXPECT_EQ(name, " QV");
}

TEST_F(CPrintConfigRecordTest, StoredTextOfAnotherLengthOrNotHexLoadsNothing)
{
    tag_KSPrint stored = DefaultPrinterRecord();
    // A version unlike the default's, which shows whether the stored text was really loaded.
    stored.nFirmwareVer = 999;
    std::string good;
    ASSERT_TRUE(EncodePrinterRecord(&stored, good));
    tag_KSPrint record = DefaultPrinterRecord();
    const std::vector<std::uint8_t> before = Image(record);

    tag_KSPrint missing;
    EXPECT_FALSE(CPrintConfig::LoadPrinterInfoFromConfig(missing));
    // In turn one byte too short, the right length with a non-hex digit, one byte too long, and
    // empty.
    for (const std::string& text :
         {good.substr(0, 7230), "0G" + good.substr(2), good + "00", std::string()}) {
        ASSERT_TRUE(SetConfigValue("Global", "KSPRINT", text));
        EXPECT_FALSE(CPrintConfig::LoadPrinterInfoFromConfig(record)) << text.size();
        // A refused text leaves the caller's record as it was, with no partly decoded fields.
        EXPECT_EQ(Image(record), before);
    }
    ASSERT_TRUE(SetConfigValue("Global", "KSPRINT", good));
    EXPECT_TRUE(CPrintConfig::LoadPrinterInfoFromConfig(record));
    EXPECT_EQ(record.nFirmwareVer, 999);
}

TEST_F(CPrintConfigRecordTest, PrinterNameKeepsFifteenUnitsAndReachesTheSdCard)
{
    struct Case {
        std::wstring name;
        std::u16string field;
    };
    // The field has 16 units and the last stays zero: of the 20 letters A to T, the 15 up to O
    // remain. In the third case 14 + 2 units would need 16, so only the 14 are kept.
    const std::vector<Case> cases = {
        {L"ABCDEFGHIJKLMNOPQRST", std::u16string(u"ABCDEFGHIJKLMNO") + std::u16string(1, u'\0')},
        {L"Kes", std::u16string(u"Kes") + std::u16string(13, u'\0')},
        // A character beyond the 15th unit that needs two units is left out whole.
        {std::wstring(14, L'a') + L"\U0001F600", std::u16string(14, u'a') + std::u16string(2, u'\0')},
    };
    for (const Case& c : cases) {
        // Narrowing the first three characters is harmless as they are plain ASCII in each case.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.begin() + 3));
        ASSERT_TRUE(config.SetPrinterName(c.name));
        const tag_KSPrint record = config.GetPrinterInfoCopy();
        EXPECT_EQ(NameField(record), c.field);

        const std::vector<std::uint8_t> block = rig.Printer().SdBlock(PrinterSDBlocks::kPrinterName);
        ASSERT_GE(block.size(), sizeof(std::int32_t) + sizeof record.szPrinterName);
        // In the block the name follows a leading 32-bit integer.
        EXPECT_EQ(std::memcmp(block.data() + sizeof(std::int32_t), record.szPrinterName,
                              sizeof record.szPrinterName),
                  0);

        tag_KSPrint readBack;
        // Reads the record back from the printer, so the name is checked there and not just in the
        // local copy.
        ASSERT_NE(PrinterCtrl::Instance().GetPrinterInfo(&readBack), 0);
        EXPECT_EQ(NameField(readBack), c.field);
    }
}

TEST_F(CPrintConfigRecordTest, PlatformLevelsReachTheSdCard)
{
    const double levels[9] = {0.1, -0.2, 0.3, 0.4, 0.5, -0.6, 0.7, 0.8, 0.9};
    ASSERT_TRUE(config.SetPlatformLevels(levels));
    tag_KSPrint stored;
    const std::vector<std::uint8_t> block = rig.Printer().SdBlock(PrinterSDBlocks::kCompTable);
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kCompTable, block.data(), stored));
    for (int i = 0; i < 9; ++i) {
        // The card holds floats, so 0.1 comes back as 0.1f widened to double, while the record in
        // memory keeps the full double.
        EXPECT_EQ(stored.dCompTable[i], static_cast<double>(static_cast<float>(levels[i]))) << i;
        EXPECT_EQ(config.GetPrinterInfoCopy().dCompTable[i], levels[i]) << i;
    }
}

TEST_F(CPrintConfigRecordTest, NozzleCurrentHeightIsTheNegatedZPosition)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    for (const auto& [position, height] : {std::pair{-12.5, 12.5}, std::pair{0.0, 0.0}}) {
        ASSERT_NE(gate.MotorJogTo(2, position, 20.0), 0);
        // A start value that neither case expects, so a call that writes nothing is noticed.
        double value = 99.0;
        config.GetNozzleCurHeight(value);
        EXPECT_EQ(value, height) << position;
    }
    // A record without steps per unit cannot turn steps into a position.
    config.SetPrinterInfo(tag_KSPrint{});
    double kept = 7.25;
    config.GetNozzleCurHeight(kept);
    // Without steps per unit the output is left untouched, so the caller's old value stays.
    EXPECT_EQ(kept, 7.25);
}

TEST_F(CPrintConfigRecordTest, MaterialFromRecordOrCartridge)
{
    int type = -1, total = -1, remaining = -1;
    ASSERT_TRUE(config.GetMaterialInfo(type, total, remaining));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(total, 500);
    EXPECT_EQ(remaining, 423);

    tag_KSPrint record = DefaultPrinterRecord();
    // With the default's version 347 the figures come from the record; with 352 they come from the
    // cartridge.
    record.SetFirmwareVersion(352);
    config.SetPrinterInfo(record);
    ASSERT_NE(PrinterCtrl::Instance().GetPrinterInfo(&record), 0);
    config.GetMaterialInfo(type, total, remaining);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(remaining, 800);

    tagCartridgeInfo other = SimReplyFormats::kInitialCartridge;
    // A cartridge with 3 here is reported as type 0, while its total is still delivered.
    other.nMaterialType1 = 3;
    rig.Printer().SetCartridge(other);
    config.GetMaterialInfo(type, total, remaining);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(total, 1000);

    // While the gate is held the cartridge cannot be asked; the call must return zeros without
    // waiting and not repeat the earlier 1000.
    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    config.GetMaterialInfo(type, total, remaining);
    PrinterCtrl::Instance().Unlock();
    EXPECT_EQ(type, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(remaining, 0);
}

TEST_F(CPrintConfigRecordTest, NozzleHeightOnlyWithAnAnsweringPrinter)
{
    double height = 0.0;
    config.m_nPrinterStatus = -1;
    EXPECT_FALSE(config.GetNozzleHeight(height));
    config.m_nPrinterStatus = 1;
    ASSERT_TRUE(config.GetNozzleHeight(height));
    EXPECT_EQ(height, 134.5);
    // An answering printer is not enough: with an empty record there is no height to give.
    config.SetPrinterInfo(tag_KSPrint{});
    EXPECT_FALSE(config.GetNozzleHeight(height));
}

TEST_F(CPrintConfigRecordTest, AxisLightsCallThePage)
{
    EXPECT_TRUE(CPrintConfig::SetAxisLightOn(2));
    EXPECT_TRUE(CPrintConfig::SetAxisLightOff());
    EXPECT_EQ(rig.Page().Scripts(),
              (std::vector<std::string>{"SYNC.axisLightOn('2');", "SYNC.axisLightOff();"}));
}

TEST_F(CPrintConfigRecordTest, CopiesAreAlwaysOneWholeRecord)
{
    tag_KSPrint other = DefaultPrinterRecord();
    // Changes values throughout the sets, so a copy mixing both records would match neither image.
    for (auto& set : other.sets)
        std::fill(std::begin(set.dValue), std::end(set.dValue), 7.0);
    std::string text;
    ASSERT_TRUE(EncodePrinterRecord(&other, text));
    ASSERT_TRUE(SetConfigValue("Global", "KSPRINT", text));
    const std::vector<std::uint8_t> a = Image(DefaultPrinterRecord());
    const std::vector<std::uint8_t> b = Image(other);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            // The copy is taken while the other thread replaces the record; it must equal one of
            // the two images in full.
            const std::vector<std::uint8_t> copy = Image(config.GetPrinterInfoCopy());
            if (copy != a && copy != b)
                ++torn;
        }
    });
    for (int i = 0; i < 10000; ++i) {
        tag_KSPrint refreshed;
        // Even rounds load the default and odd ones the stored text, so each SetPrinterInfo
        // changes the record under the reader.
        ASSERT_TRUE(i % 2 == 0 ? CPrintConfig::LoadDefaultPrinterInfo(refreshed)
                               : CPrintConfig::LoadPrinterInfoFromConfig(refreshed));
        config.SetPrinterInfo(refreshed);
    }
    // Must be set before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(CPrintConfigSerialTest, SerialOfTheConnectedWifiPrinter)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    CSimDiscoveryResponder::Announcement announcement;
    // Above 2147483647, the largest signed 32-bit number; handled as signed it would appear as
    // -1294967296.
    announcement.nSerialNumber = 3000000000u;
    rig.Responder()->SetAnnouncement(announcement);
    CPrintConfig& config = *CPrintConfig::Instance();
    PrinterWIFI& wifi = *PrinterWIFI::Instance();

    std::string serial;
    ASSERT_TRUE(config.GetCurrentPrinterSN(serial));
    // Without a connected printer the call still succeeds and gives "0".
    EXPECT_EQ(serial, "0");
    // Discovery comes first, so that the printer is known by its serial number when it is
    // connected.
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    ASSERT_EQ(wifi.ConnectPrinter("3000000000"), 1);
    config.GetCurrentPrinterSN(serial);
    EXPECT_EQ(serial, "3000000000");
    std::wstring wide;
    config.GetCurrentPrinterSN(wide);
    EXPECT_EQ(wide, L"3000000000");

    // Selecting device 0 drops the printer, and the serial number falls back to "0".
    wifi.SelectNetDevice(0);
    config.GetCurrentPrinterSN(serial);
    EXPECT_EQ(serial, "0");
}

} // namespace
