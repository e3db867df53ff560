/*
 * Exercises reading and saving the printer record, the status record and raw SD blocks over USB
 * and over loopback Wi-Fi. Start puts one simulated printer behind the process-wide link and may
 * be called again within a test to replace it; core is then the handle for planting variables and
 * reading what arrived. The tests of broken replies depend on the order in which commands go out:
 * SkipFaults lets a counted number of replies pass so that the next queued fault lands on the
 * chosen one. Changing a command sequence in the library therefore shifts these counts.
 */
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printerlink/WifiApi.h"
#include "printerlink/tagCartridgeInfo.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include "SimWifiLinkTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

enum class Channel { kUsb, kWifi };

// Fields of the packed status record are compared through unary plus, which reads them into a
// value: the test macros bind references, and a reference to a packed field may be misaligned.

// Cuts a reply to this many bytes: long enough to leave every reply whole, so that a fault can
// be queued for a later command.
constexpr int kKeepWhole = 1 << 20;

// Commands that GetPrinterInfo sends before its first SD-block read: connect, description and
// four system variables.
constexpr int kCommandsBeforeBlocks = 6;

std::vector<SimProfile> NumberedProfiles(int nCount)
{
    std::vector<SimProfile> profiles(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        // The name and value 1 both carry the index, so a test can tell which profiles were kept
        // and in which order.
        profiles[i].strName = "P" + std::to_string(i);
        profiles[i].values[1] = static_cast<float>(i);
        profiles[i].values[29] = 0.5f;
    }
    return profiles;
}

template <typename T> T At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    // Copying avoids a misaligned read, whatever the offset. The caller must make sure that the
    // offset plus the size of T lies within the data.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The record exports on one simulated printer, over the USB backend or over loopback Wi-Fi.
class RecordApiTest : public SimWifiLinkTest {
protected:
    void TearDown() override
    {
        SimWifiLinkTest::TearDown();
        CPrinterLink::Process().Usb().SetBackend(nullptr);
    }

    void Start(Channel channel, PrinterSimConfig config = {})
    {
        // A test may start a second printer, so the link leaves Wi-Fi mode and gives up its socket
        // before the old server is destroyed.
        SetWifiMode(0);
        SetWifiSockin(-1);
        server.reset();
        // A flag left by an earlier printer would send the first command in shifted form, before
        // the new printer's firmware is known.
        CPrinterLink::Process().SetNewFirmware(false);
        if (channel == Channel::kUsb) {
            backend = std::make_shared<CSimUsbBackend>();
            SimUsbPrinterSetup setup;
            // Moving config here and again for StartWifi is no conflict, since this branch returns
            // first.
            setup.printer = std::move(config);
            backend->AddPrinter(std::move(setup));
            core = backend->Core(0);
            CPrinterLink::Process().Usb().SetBackend(backend);
            return;
        }
        StartWifi(std::move(config));
    }

    void SkipFaults(int nCommands)
    {
        // A command uses up one queued fault, so SkipFaults(2) followed by a real fault leaves two
        // replies whole and damages the third.
        for (int i = 0; i < nCommands; ++i)
            core->ShortenNextReply(kKeepWhole);
    }

    // The SD-block writes the printer received: block number and data.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> BlockWrites() const
    {
        std::vector<std::pair<int, std::vector<std::uint8_t>>> writes;
        // A write command consists of its code, the block number, the data length and then that
        // many data bytes; the data of a 60-byte block thus fills bytes 3 to 62.
        for (const auto& command : core->ReceivedCommands())
            if (command[0] == CMD_SD_WRITE)
                writes.emplace_back(command[1], std::vector<std::uint8_t>(command.begin() + 3,
                                                                          command.begin() + 3 + command[2]));
        return writes;
    }

    std::shared_ptr<CSimUsbBackend> backend;
};

class RecordApiOnBothChannels : public RecordApiTest, public ::testing::WithParamInterface<Channel> {
protected:
    // Starts a default printer. Tests that need another configuration call Start again, which
    // replaces this one.
    void SetUp() override { Start(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Channels, RecordApiOnBothChannels, ::testing::Values(Channel::kUsb, Channel::kWifi),
                         [](const auto& info) { return info.param == Channel::kUsb ? "Usb" : "Wifi"; });

} // namespace

TEST_P(RecordApiOnBothChannels, DescriptionOfAFreshPrinter)
{
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nFirmwareVer, 352);
    // The flags follow from the version: 352 is past 320 but short of 500.
    EXPECT_EQ(rec.bFirmware320, 1);
    EXPECT_EQ(rec.bFirmware500, 0);
    EXPECT_EQ(rec.nSystemType, 10110);
    EXPECT_STREQ(rec.szSystemType, "Kestrune Simulated Printer");
    EXPECT_STREQ(rec.szSystemSN, "20240001");
    EXPECT_EQ(rec.nNozzleType, 100);
    EXPECT_EQ(rec.nNozzleNum, 1);
    EXPECT_EQ(rec.nHardwareVer, 102);
    EXPECT_FLOAT_EQ(rec.dInfoVersion2, 6.14f);
    EXPECT_EQ(rec.dXMin, -140.0);
    EXPECT_EQ(rec.dYMax, 140.0);
    EXPECT_EQ(rec.dStepsPerUnit[3], 40.0);
    EXPECT_EQ(rec.nTimerFreq, 50000000);
    EXPECT_EQ(rec.dNozzleChangeTime, 2.0);
    EXPECT_DOUBLE_EQ(rec.dTravelTimeBase, 0.3);
    EXPECT_DOUBLE_EQ(rec.dRetractTime, 0.15);
    ASSERT_EQ(rec.nSetCount, 6);
    EXPECT_STREQ(rec.sets[5].szName, "Set 5");
    EXPECT_FLOAT_EQ(rec.sets[5].dValue[17], 2.6f);
    EXPECT_FLOAT_EQ(rec.sets[0].dValue[23], 3000.0f);
    // A fresh printer's SD card holds no blocks: their fields read as zero.
    EXPECT_EQ(rec.dNozzleHeight, 0.0);
    EXPECT_EQ(rec.szPrinterName[0], '\0');
    // Firmware 351 and above: materials from the cartridge record.
    EXPECT_EQ(rec.nMaterial1, 1);
    EXPECT_EQ(rec.nMaterial2, 0);
    EXPECT_DOUBLE_EQ(rec.dMaterialTotal1, 1.0);
    EXPECT_DOUBLE_EQ(rec.dMaterialUsed1, 0.2);
    EXPECT_DOUBLE_EQ(rec.dMaterialCounter1, 0.2);
    EXPECT_DOUBLE_EQ(rec.dMaterialTotal2, 0.5);
}

TEST_P(RecordApiOnBothChannels, TwelveProfilesKeepTheFirstTen)
{
    PrinterSimConfig config;
    config.profiles = NumberedProfiles(12);
    Start(GetParam(), config);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nSetCount, 10);
    EXPECT_STREQ(rec.sets[9].szName, "P9");
    EXPECT_EQ(rec.sets[9].dValue[1], 9.0);
    EXPECT_EQ(rec.sets[9].dValue[29], 0.5);
    // No reply of the description was left behind for the next command.
    int nValue = 0;
    // The two profiles beyond the tenth must still be read and dropped; otherwise this call would
    // take their bytes for its own answer.
    ASSERT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 1);
}

TEST_P(RecordApiOnBothChannels, ScaledProfileFlagMultipliesValue17)
{
    PrinterSimConfig config;
    config.profiles = NumberedProfiles(2);
    // Value 0 decides about the scaling: at 150 value 17 is multiplied by 10, so 0.2 becomes 2.0,
    // while at 100 it stays 0.2. The tolerance below allows for 0.2f not being exactly 0.2.
    config.profiles[0].values[0] = 150.0f;
    config.profiles[0].values[17] = 0.2f;
    config.profiles[1].values[0] = 100.0f;
    config.profiles[1].values[17] = 0.2f;
    Start(GetParam(), config);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_NEAR(rec.sets[0].dValue[17], 2.0, 1e-6);
    EXPECT_NEAR(rec.sets[1].dValue[17], 0.2, 1e-6);
}

TEST_P(RecordApiOnBothChannels, SaveWritesTheBlocksInOrderAndReadsBack)
{
    PrinterSimConfig config;
    config.nFirmwareVersion = 350; // materials stay those of the SD blocks
    Start(GetParam(), config);

    tag_KSPrint saved = tag_KSPrint::MakeDefault();
    saved.dNozzleHeight = 133.625;
    // The limit is 0.05 in either direction and includes 0.05 itself: 0.06 and -0.051 are replaced
    // by 0, while the last value stays.
    const double calib[6] = {0.01, -0.02, 0.03, 0.06, -0.051, 0.05};
    std::memcpy(saved.dXYCalib, calib, sizeof calib);
    // The values run from -0.5 to 0.5 in steps of 0.125. A float holds each of them exactly, so
    // the comparison after the round trip can be exact too.
    for (int i = 0; i < 9; ++i)
        saved.dCompTable[i] = 0.125 * i - 0.5;
    saved.dNozzleOffsets[0] = 33.5;
    saved.dNozzleOffsets[1] = -0.25;
    saved.dMaterialTotal1 = 1.0;
    saved.dMaterialUsed1 = 0.375;
    saved.dMaterialCounter1 = 12.0;
    saved.dMaterialTotal2 = 0.5;
    saved.nMaterial1 = 1;
    saved.nMaterial2 = 2;
    // Sixteen UTF-16 units fill the field without a terminator.
    const char16_t name[17] = u"Workshop printer";
    // Copies 32 bytes, which leaves the seventeenth unit, the terminator, behind. For the same
    // reason the name read back is compared with memcmp and not as a string.
    std::memcpy(saved.szPrinterName, name, sizeof saved.szPrinterName);

    ASSERT_EQ(SavePrinterInfoToSD(&saved), 1);
    // The out-of-range calibration values were dropped from the caller's record too.
    EXPECT_EQ(saved.dXYCalib[3], 0.0);
    EXPECT_EQ(saved.dXYCalib[4], 0.0);
    EXPECT_EQ(saved.dXYCalib[5], 0.05);

    const auto writes = BlockWrites();
    // The order is part of what is checked. The type of a block's first value depends on the
    // block: a double in 12, 10 and 11, a float in 15, 16 and 14, and a 32-bit integer in 17 and
    // 18.
    const std::vector<int> order = {12, 15, 10, 16, 11, 14, 17, 18};
    ASSERT_EQ(writes.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(writes[i].first, order[i]) << i;
    EXPECT_EQ(At<double>(writes[0].second, 0), 123460.0);
    EXPECT_EQ(At<float>(writes[1].second, 0), 123456.0f);
    EXPECT_EQ(At<double>(writes[2].second, 0), 123456.0);
    EXPECT_EQ(At<float>(writes[3].second, 0), 123456.0f);
    EXPECT_EQ(At<double>(writes[4].second, 0), 123457.0);
    // Behind the 8-byte marker the calibration values are doubles, so offset 32 is the fourth of
    // them, dXYCalib[3]: the 0.06 reached the printer as 0.
    EXPECT_EQ(At<double>(writes[4].second, 8 * 4), 0.0);
    EXPECT_EQ(At<float>(writes[5].second, 0), 123457.0f);
    EXPECT_EQ(At<std::int32_t>(writes[6].second, 0), 123457);
    EXPECT_EQ(writes[7].second.size(), 60u);
    EXPECT_EQ(At<std::int32_t>(writes[7].second, 0), 3);

    tag_KSPrint back;
    ASSERT_EQ(GetPrinterInfo(&back), 1);
    EXPECT_EQ(back.dNozzleHeight, 133.625);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.dXYCalib[i], saved.dXYCalib[i]) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back.dCompTable[i], saved.dCompTable[i]) << i;
    EXPECT_EQ(back.dNozzleOffsets[0], 33.5);
    EXPECT_EQ(back.dNozzleOffsets[1], -0.25);
    EXPECT_EQ(back.dMaterialUsed1, 0.375);
    EXPECT_EQ(back.dMaterialCounter1, 12.0);
    EXPECT_EQ(back.dMaterialTotal2, 0.5);
    EXPECT_EQ(back.nMaterial1, 1);
    EXPECT_EQ(back.nMaterial2, 2);
    EXPECT_EQ(std::memcmp(back.szPrinterName, name, sizeof back.szPrinterName), 0);
}

TEST_P(RecordApiOnBothChannels, StatusFromThePrinter)
{
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1); // the steps per unit of the axes
    core->SetVariable(0, 2);
    core->SetVariable(16, 2);
    core->SetVariable(10, 42);
    core->SetVariableFloat(11, 12.34f);
    core->SetVariable(77, 100);
    core->SetVariable(76, 55);
    core->SetVariableFloat(6, 210.5f);
    core->SetVariableFloat(8, 60.0f);
    core->SetVariable(20, 1);
    core->SetVariable(22, 7);
    core->SetVariable(3, 0x0D); // axis 1: low three bits 5
    core->SetVariable(25, 1);   // axis 1: +8
    core->SetVariable(35, 1);   // axis 1: +32
    core->SetVariable(31, 1);   // axis 1: +64
    core->SetVariable(94, -5);
    core->SetVariable(87, 0x40);
    ASSERT_EQ(MotorJog(2, 10.0, 5.0), 1);

    KS_tagPrinterStatus st;
    ASSERT_EQ(GetPrinterStatus(&st), 1);
    EXPECT_EQ(+st.nSystemStatus, 2);
    EXPECT_EQ(+st.nPrinterStatus, 2);
    EXPECT_EQ(+st.nCurLayer, 42);
    // The record packs its values. Heights are in tenths of a millimetre, so 12.34 gives 123, and
    // temperatures are in fiftieths of a degree, so 210.5 gives 10525. nRemain is variable 77
    // times 256 plus variable 76, here 25655.
    EXPECT_EQ(+st.nCurHeight, 123);
    EXPECT_EQ(+st.nRemain, 100 * 256 + 55);
    EXPECT_EQ(+st.nTemperature[0], 10525);
    EXPECT_EQ(+st.nTemperature[2], 3000);
    // Variables 20 and 22 supply bits 0 and 2, which makes 1 + 4 = 5; the 7 in variable 22 counts
    // merely as not zero.
    EXPECT_EQ(+st.nHeaterBits, 5);
    EXPECT_EQ(+st.nMotorStatus[0], 0);
    EXPECT_EQ(+st.nMotorStatus[1], 5 + 8 + 32 + 64);
    EXPECT_FLOAT_EQ(+st.fMotorPos[2], 10.0f);
    EXPECT_EQ(+st.nExtra1, -5);
    EXPECT_EQ(+st.nInPorts, 0x40);
    EXPECT_EQ(+st.nReserved[0], -1);
    EXPECT_EQ(+st.nReserved[1], -1);
    EXPECT_EQ(core->GetVariable(148), 0);
}

TEST_P(RecordApiOnBothChannels, SdBlockLengthLimits)
{
    std::uint8_t data[61] = {1, 2, 3};
    // The length is checked before anything is sent: 61 bytes fail in both directions without a
    // command, while 60 go through and come back unchanged.
    EXPECT_EQ(WriteSDBlock(30, 61, data), 0);
    EXPECT_EQ(ReadSDBlock(30, 61, data), 0);
    EXPECT_TRUE(core->ReceivedCommands().empty());
    ASSERT_EQ(WriteSDBlock(30, 60, data), 1);
    std::uint8_t back[60] = {};
    ASSERT_EQ(ReadSDBlock(30, 60, back), 1);
    EXPECT_EQ(std::memcmp(back, data, 60), 0);
}

TEST_F(RecordApiTest, UsbNozzleCountFollowsTheNozzleType)
{
    // Over USB the count is derived from the type: 200 and 250 give two nozzles, while 0, 99 and
    // 100 give one. The configured 7 must have no effect.
    const int cases[][2] = {{200, 2}, {100, 1}, {0, 1}, {250, 2}, {99, 1}};
    for (const auto& c : cases) {
        PrinterSimConfig config;
        config.nNozzleType = c[0];
        config.nNozzleCount = 7; // what a Wi-Fi description would carry
        Start(Channel::kUsb, config);
        tag_KSPrint rec;
        ASSERT_EQ(GetPrinterInfo(&rec), 1);
        EXPECT_EQ(rec.nNozzleNum, c[1]) << c[0];
    }
}

TEST_F(RecordApiTest, WifiNozzleCountIsTakenAsSent)
{
    PrinterSimConfig config;
    // By the USB rule, type 100 would mean one nozzle; over Wi-Fi the count in the description
    // wins.
    config.nNozzleType = 100;
    config.nNozzleCount = 2;
    Start(Channel::kWifi, config);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nNozzleNum, 2);
}

TEST_F(RecordApiTest, FailedConnectClearsTheFirmwareVersion)
{
    Start(Channel::kUsb);
    core->DropNextReply();
    tag_KSPrint rec;
    // The record starts with a newer version and its flags, so the zeros below can come only from
    // the failed call.
    rec.SetFirmwareVersion(620);
    EXPECT_EQ(GetPrinterInfo(&rec), 0);
    EXPECT_EQ(rec.nFirmwareVer, 0);
    EXPECT_EQ(rec.bFirmware500, 0);
    // The library's own copy is cleared as well: the cartridge needs firmware 351.
    int raw[10];
    const auto before = core->ReceivedCommands().size();
    EXPECT_EQ(GetCurMaterialOnPrinter(raw), -1);
    EXPECT_EQ(core->ReceivedCommands().size(), before);
}

TEST_F(RecordApiTest, ShortUsbDescriptionRepliesFail)
{
    struct Case {
        int nReply; // of the description sequence
        int nBytes;
    };
    // Identity of 27 bytes, geometry of 55 bytes, second value half of a profile of 59 bytes,
    // a missing final reply.
    const Case cases[] = {{1, 27}, {3, 55}, {6, 59}, {22, -1}};
    // With six profiles the replies are 0 for the acknowledgement, 1 for the identity, 2 for the
    // model name, 3 for the geometry, then three for each profile, 4 to 21, and 22 at the end.
    // Reply 6 thus completes the first profile. The reply to the connect command comes before all
    // of these and is skipped.
    for (const Case& c : cases) {
        Start(Channel::kUsb);
        SkipFaults(1);
        if (c.nBytes < 0)
            core->DropNextReply(c.nReply);
        else
            core->ShortenNextReply(c.nBytes, c.nReply);
        tag_KSPrint rec;
        EXPECT_EQ(GetPrinterInfo(&rec), 0) << c.nReply;
    }
}

TEST_F(RecordApiTest, ShortWifiDescriptionKeepsWhatItHolds)
{
    Start(Channel::kWifi, [] {
        PrinterSimConfig config;
        config.profiles = NumberedProfiles(10);
        return config;
    }());
    CKSWifi::Instance().SetWaitLimit(300ms);
    SkipFaults(1);
    // The part before the profiles takes 148 bytes and a profile 136, so these 576 bytes hold
    // three whole profiles and 20 bytes of a fourth, which is dropped. With 147 bytes, as below,
    // not even the first part is whole and the call fails.
    core->ShortenNextReply(148 + 3 * 136 + 20);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nSetCount, 3);
    EXPECT_STREQ(rec.sets[2].szName, "P2");

    SkipFaults(1);
    core->ShortenNextReply(147);
    EXPECT_EQ(GetPrinterInfo(&rec), 0);
}

TEST_F(RecordApiTest, UnreadableSdBlockEndsTheReadWithMinusOne)
{
    Start(Channel::kUsb);
    SkipFaults(kCommandsBeforeBlocks + 2); // blocks 12 and 15 read
    core->ShortenNextReply(15);            // block 10 comes one byte short
    tag_KSPrint rec;
    rec.dNozzleHeight = 99.0;
    EXPECT_EQ(GetPrinterInfo(&rec), -1);
    // The result -1 sets this case apart from an unreadable description, which gives 0. The six
    // profiles are already in the record, but the nozzle height keeps the caller's value.
    EXPECT_EQ(rec.dNozzleHeight, 99.0);
    EXPECT_EQ(rec.nSetCount, 6);
}

TEST_F(RecordApiTest, TimerOfZeroMeansTwentyMillionTicks)
{
    Start(Channel::kUsb);
    core->SetVariable(75, 0);
    core->SetVariable(42, 2500);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nTimerFreq, 20000000);
    EXPECT_EQ(rec.dNozzleChangeTime, 2.0);
}

TEST_F(RecordApiTest, MaterialsFromSdBlocksOrCartridgeByFirmware)
{
    for (const int nFirmware : {350, 351}) {
        PrinterSimConfig config;
        config.nFirmwareVersion = nFirmware;
        Start(Channel::kUsb, config);
        tag_KSPrint saved;
        saved.nMaterial1 = 2;
        saved.dMaterialTotal1 = 0.75;
        // The blocks are written for both versions, so with 351 the expected 5 and 2.0 prove that
        // the cartridge overrides what the SD card holds.
        ASSERT_EQ(SavePrinterInfoToSD(&saved), 1);
        tagCartridgeInfo cartridge;
        cartridge.nMaterialType1 = 5;
        // Cartridge amounts are in millionths of the record's unit, and the total is what remains
        // plus what was used: (1500000 + 500000) / 1000000 = 2.0.
        cartridge.nRemaining1 = 1500000;
        cartridge.nUsed1 = 500000;
        cartridge.nCounter2 = 3000000;
        core->SetCartridge(cartridge);

        tag_KSPrint rec;
        ASSERT_EQ(GetPrinterInfo(&rec), 1);
        if (nFirmware == 350) {
            EXPECT_EQ(rec.nMaterial1, 2);
            EXPECT_EQ(rec.dMaterialTotal1, 0.75);
        } else {
            EXPECT_EQ(rec.nMaterial1, 5);
            EXPECT_EQ(rec.dMaterialTotal1, 2.0);
            EXPECT_EQ(rec.dMaterialUsed1, 0.5);
            EXPECT_EQ(rec.dMaterialCounter2, 3.0);
            int raw[10];
            EXPECT_EQ(GetCurMaterialOnPrinter(raw), 3000000);
        }
    }
}

TEST_F(RecordApiTest, FailedCartridgeReadGivesZeroMaterials)
{
    Start(Channel::kUsb);
    // Six commands and seven block reads pass whole, so the fault falls on the fourteenth reply,
    // the cartridge's.
    SkipFaults(kCommandsBeforeBlocks + 7);
    core->ShortenNextReply(39);
    tag_KSPrint rec;
    rec.nMaterial1 = 4;
    // Unlike an unreadable SD block, a failed cartridge read still counts as success. The caller's
    // 4 must not survive it, or it would look like a material reported by the printer.
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nMaterial1, 0);
    EXPECT_EQ(rec.dMaterialTotal1, 0.0);
}

TEST_F(RecordApiTest, SaveTriesEveryBlockAndReportsAFailedWrite)
{
    Start(Channel::kUsb);
    SkipFaults(2);
    // Blocks 12 and 15 are written first, so the third write is the one that fails. The other five
    // must still go out, which makes eight writes in all, and the failure shows only in the
    // result.
    core->ShortenNextReply(0, 0); // block 10: no count comes back
    tag_KSPrint rec = tag_KSPrint::MakeDefault();
    EXPECT_EQ(SavePrinterInfoToSD(&rec), 0);
    EXPECT_EQ(BlockWrites().size(), 8u);
}

TEST_F(RecordApiTest, UsbStatusFailsWhenThePrinterStatusCannotBeRead)
{
    Start(Channel::kUsb);
    // The first read succeeds and replaces the 9 set below; the second is lost and makes the call
    // fail. A failed call can therefore leave the record partly filled.
    SkipFaults(1);
    core->DropNextReply();
    KS_tagPrinterStatus st;
    st.nSystemStatus = 9;
    EXPECT_EQ(GetPrinterStatus(&st), 0);
    EXPECT_EQ(+st.nPrinterStatus, KS_tagPrinterStatus::kStatusNotRead);
    EXPECT_EQ(+st.nSystemStatus, 3);
}

TEST_F(RecordApiTest, UsbStatusKeepsAPositionWhoseReplyIsShort)
{
    Start(Channel::kUsb);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    // 13 variables, 20 motor flags and the precision switch come before axis 0's position.
    SkipFaults(34);
    core->ShortenNextReply(4);
    KS_tagPrinterStatus st;
    st.fMotorPos[0] = 7.5f;
    st.fMotorPos[1] = 7.5f;
    ASSERT_EQ(GetPrinterStatus(&st), 1);
    EXPECT_EQ(+st.fMotorPos[0], 7.5f);
    EXPECT_EQ(+st.fMotorPos[1], 0.0f);
}

TEST_F(RecordApiTest, PositionsStayZeroWithoutStepsPerUnit)
{
    PrinterSimConfig config;
    // The last four values are the steps per unit of the four axes, all zero here. The simulated
    // motor still counts steps, so dividing them by the scale would not give 0; the library has to
    // treat this case separately.
    config.geometry = {-140, 0, 0, 140, 140, 0, 0, 0, 0};
    Start(Channel::kUsb, config);
    tag_KSPrint rec;
    ASSERT_EQ(GetPrinterInfo(&rec), 1);
    ASSERT_EQ(MotorJog(0, 3.0, 5.0), 1);
    ASSERT_NE(core->MotorSteps(0), 0);
    KS_tagPrinterStatus st;
    st.fMotorPos[0] = 1.0f;
    ASSERT_EQ(GetPrinterStatus(&st), 1);
    EXPECT_EQ(+st.fMotorPos[0], 0.0f);
}

TEST_F(RecordApiTest, ShortWifiStatusFails)
{
    Start(Channel::kWifi);
    CKSWifi::Instance().SetWaitLimit(300ms);
    core->ShortenNextReply(62);
    KS_tagPrinterStatus st;
    EXPECT_EQ(GetPrinterStatus(&st), 0);
    EXPECT_EQ(+st.nPrinterStatus, KS_tagPrinterStatus::kStatusNotRead);
    // The short reply was complete, so the link stays in step.
    int nValue = 0;
    EXPECT_EQ(GetSystemVar(16, nValue), 1);
}

TEST_F(RecordApiTest, WifiStatusRequestIsPaddedTo64Bytes)
{
    Start(Channel::kWifi);
    KS_tagPrinterStatus st;
    ASSERT_EQ(GetPrinterStatus(&st), 1);
    const auto commands = core->ReceivedCommands();
    // Over Wi-Fi a single request fetches the entire status, where USB needs a command for each
    // variable and position.
    ASSERT_EQ(commands.size(), 1u);
    std::vector<std::uint8_t> expect(64, 0);
    expect[0] = CMD_RECORD;
    expect[1] = 1;
    EXPECT_EQ(commands[0], expect);
    EXPECT_EQ(+st.nPrinterStatus, 1);
    EXPECT_EQ(+st.nReserved[1], -1);
}

TEST_F(RecordApiTest, UsbDescriptionWithTooManyProfilesIsRefused)
{
    // The largest count accepted is 255. A higher one must be refused before the first profile is
    // read, so that even a count of 100000 costs no further reads.
    for (const int nProfiles : {256, 100000}) {
        PrinterSimConfig config;
        config.profiles = NumberedProfiles(nProfiles);
        Start(Channel::kUsb, std::move(config));
        tag_KSPrint rec;
        EXPECT_EQ(GetPrinterInfo(&rec), 0) << nProfiles;
        // Connect, acknowledgement, identity, model name and geometry.
        EXPECT_LE(backend->ReadCount(), 5) << nProfiles;
    }
    PrinterSimConfig config;
    config.profiles = NumberedProfiles(255);
    Start(Channel::kUsb, std::move(config));
    tag_KSPrint rec;
    EXPECT_EQ(GetPrinterInfo(&rec), 1);
    EXPECT_EQ(rec.nSetCount, tag_KSPrint::kMaxSets);
}

TEST_P(RecordApiOnBothChannels, SdBlockOutsideOneByteFailsWithoutACommand)
{
    // Cut to one byte, 266 would become 10, so block 10 is filled beforehand to show that no write
    // lands there. In the same way -1 would become 255 and 256 would become 0.
    core->SetSdBlock(10, std::vector<std::uint8_t>(16, 0x5A));
    const std::vector<std::uint8_t> data(16, 0xA5);
    for (const int nBlock : {-1, 256, 266}) {
        std::uint8_t buffer[16] = {};
        EXPECT_EQ(WriteSDBlock(nBlock, 16, data.data()), 0) << nBlock;
        EXPECT_EQ(ReadSDBlock(nBlock, 16, buffer), 0) << nBlock;
    }
    EXPECT_TRUE(core->ReceivedCommands().empty());
    EXPECT_EQ(core->SdBlock(10), std::vector<std::uint8_t>(16, 0x5A));
    EXPECT_EQ(WriteSDBlock(255, 16, data.data()), 1);
    EXPECT_EQ(core->SdBlock(255), data);
}

TEST_F(RecordApiTest, UsbAndWifiStatusShowTheSameHeightsAndTemperatures)
{
    // Heights 0.0 to 200.0 mm in tenths, each also as a nozzle temperature.
    std::vector<float> values;
    for (int i = 0; i <= 2000; ++i)
        values.push_back(static_cast<float>(i) / 10.0f);
    // The variables are set again for each channel because Start replaces the printer. EXPECT is
    // used inside, since ASSERT cannot stand in a function that returns a value.
    auto readAll = [&] {
        std::vector<std::pair<int, int>> shown;
        for (const float f : values) {
            core->SetVariableFloat(11, f);
            core->SetVariableFloat(6, f);
            KS_tagPrinterStatus st;
            EXPECT_EQ(GetPrinterStatus(&st), 1);
            shown.emplace_back(+st.nCurHeight, +st.nTemperature[0]);
        }
        return shown;
    };
    Start(Channel::kUsb);
    const auto usb = readAll();
    Start(Channel::kWifi);
    const auto wifi = readAll();
    ASSERT_EQ(usb.size(), wifi.size());
    // Stops at the first difference, as one rounding error could otherwise repeat over many of the
    // 2001 values.
    for (std::size_t i = 0; i < usb.size(); ++i)
        ASSERT_EQ(usb[i], wifi[i]) << values[i];
    // The float 0.7f lies slightly below 0.7, so cutting off the fraction of ten times its exact
    // value would show 6.
    EXPECT_EQ(usb[7].first, 7) << "0.7 mm shows as 7 tenths";
}

TEST_F(RecordApiTest, AcknowledgementAloneToAStatusRequestFailsAtOnce)
{
    Start(Channel::kWifi);
    // The limit is far above the 500 ms allowed below, so a call that waited for the missing
    // record would fail the time check.
    CKSWifi::Instance().SetWaitLimit(5s);
    core->ShortenNextReply(0);
    KS_tagPrinterStatus st;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetPrinterStatus(&st), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    int nValue = 0;
    EXPECT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 1);
}
