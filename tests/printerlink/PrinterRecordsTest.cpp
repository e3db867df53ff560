/*
 * Pins the byte layouts of the printer records, their SD blocks and the WiFi frames, so that a
 * moved or resized field fails here. The record tests write a record with StoreImage, check the
 * image at fixed offsets and mostly read it back with LoadImage into a second record. The block
 * tests do the same for one SD block at a time with Encode and Decode, and add blocks with a wrong
 * marker or extreme values. The frame tests check header, padding and tail. Apart from
 * g_MaterialDefs, which is just stored from, the tests share no data.
 */
#include "printerlink/KS_tagMaterials.h"
#include "printerlink/KS_tagPrinterStatus.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printerlink/WifiFrameHeader.h"
#include "printerlink/tagCartridgeInfo.h"
#include "printerlink/tag_KSPrint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Copies the bytes out instead of casting the pointer, because several fields sit at odd offsets,
// such as the float at 23 in the status image. The caller must keep offset + sizeof(T) inside the
// image; nothing is checked here.
template <typename T> T At(const std::uint8_t* image, std::size_t offset)
{
    T value;
    std::memcpy(&value, image + offset, sizeof(T));
    return value;
}

} // namespace

TEST(PrinterRecords, DescriptionImageKeepsOffsetsAndZeroesReservedBytes)
{
    tag_KSPrint rec = tag_KSPrint::MakeDefault();
    // Both reserved areas get nonzero bytes, so the zeros expected at 0 to 7 and at 204 must come
    // from StoreImage.
    rec.nHeader[3] = 0x55;
    rec.nReserved204[0] = 0x66;
    std::strcpy(rec.szSystemSN, "20190412");
    rec.nFirmwareVer = 352;
    rec.dCompTable[8] = 0.125;
    rec.sets[9].dValue[29] = 7.5;
    rec.bFirmware500 = 1;

    // The 0xEE fill exposes a byte that StoreImage skips: it would stay 0xEE here but 0 in the
    // second image, which starts zeroed.
    std::vector<std::uint8_t> image(tag_KSPrint::kImageSize, 0xEE);
    rec.StoreImage(image.data());
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(image[204], 0);
    EXPECT_EQ(At<double>(image.data(), 8), 1.0);
    EXPECT_EQ(At<std::int32_t>(image.data(), 16), 10110);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 84), "20190412");
    EXPECT_EQ(At<std::int32_t>(image.data(), 200), 352);
    EXPECT_EQ(At<double>(image.data(), 360), 134.5);
    // Entry 8 of eight-byte doubles starting at 368, so byte 432.
    EXPECT_EQ(At<double>(image.data(), 368 + 8 * 8), 0.125);
    EXPECT_EQ(At<std::int32_t>(image.data(), 560), 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 568 + 304), "Set 1");
    // A set takes 304 bytes and its values start 64 bytes in, after the name: 568 + 2736 + 64 +
    // 232 = 3600 for value 29 of set 9.
    EXPECT_EQ(At<double>(image.data(), 568 + 9 * 304 + 64 + 29 * 8), 7.5);
    EXPECT_EQ(At<std::int32_t>(image.data(), 3612), 1);

    // A foreign header (an old object's table pointer) never reaches the record.
    image[0] = 0x12;
    image[7] = 0x34;
    tag_KSPrint back;
    back.LoadImage(image.data());
    EXPECT_EQ(back.nHeader[0], 0);
    EXPECT_EQ(back.nHeader[7], 0);
    std::vector<std::uint8_t> again(tag_KSPrint::kImageSize);
    back.StoreImage(again.data());
    // The stored copy has a zero header, so the two planted bytes must be cleared before the whole
    // images can be compared.
    image[0] = image[7] = 0;
    EXPECT_EQ(again, image);
}

TEST(PrinterRecords, DefaultDescriptionCarriesBuiltInValues)
{
    const tag_KSPrint rec = tag_KSPrint::MakeDefault();
    EXPECT_EQ(rec.nNozzleType, 100);
    EXPECT_EQ(rec.nNozzleNum, 1);
    EXPECT_EQ(rec.nHardwareVer, 102);
    // Doubles are compared exactly on purpose: these are constants that no arithmetic has touched.
    EXPECT_EQ(rec.dInfoVersion2, 6.14);
    EXPECT_EQ(rec.dXMin, -140.0);
    EXPECT_EQ(rec.dYMax, 140.0);
    EXPECT_EQ(rec.dNozzleMaxHeight, 140.0);
    EXPECT_EQ(rec.dStepsPerUnit[2], 644.0);
    EXPECT_EQ(rec.dStepsPerUnit[3], 40.0);
    EXPECT_EQ(rec.nTimerFreq, 50000000);
    EXPECT_EQ(rec.szSystemSN[0], '\0');

    struct Profile {
        const char* name;
        double thickness, speedContour, speedFill, speedSupport, extrusion;
    };
    const Profile profiles[] = {{"Set 0", 0.15, 30, 40, 40, 0.75},
                                {"Set 1", 0.2, 35, 45, 50, 1.0},
                                {"Set 2", 0.25, 50, 60, 70, 1.33},
                                {"Set 5", 0.4, 50, 60, 60, 2.6}};
    // Pairs each profile row with its place in sets, so row 3 is checked against sets[5]. Keep
    // both arrays in step, and the loop bound with them.
    const int index[] = {0, 1, 2, 5};
    for (int k = 0; k < 4; ++k) {
        const tagPrintSet& set = rec.sets[index[k]];
        const Profile& p = profiles[k];
        EXPECT_STREQ(set.szName, p.name);
        EXPECT_EQ(set.dValue[0], 0.3);
        EXPECT_EQ(set.dValue[1], p.thickness);
        EXPECT_EQ(set.dValue[10], p.speedContour);
        EXPECT_EQ(set.dValue[11], p.speedFill);
        EXPECT_EQ(set.dValue[12], p.speedSupport);
        EXPECT_EQ(set.dValue[17], p.extrusion);
        // From here on the expected values are the same in the four profiles, so they are not in
        // the table.
        EXPECT_EQ(set.dValue[13], 150.0);
        EXPECT_EQ(set.dValue[23], 3000.0);
        EXPECT_EQ(set.dValue[24], 0.0);
    }
    // Six sets occupy 0 to 5, which makes sets[6] the first unused one, recognised by its empty
    // name.
    EXPECT_EQ(rec.nSetCount, 6);
    EXPECT_EQ(rec.sets[6].szName[0], '\0');
}

TEST(PrinterRecords, ClampOffsetsDropsOnlyValuesBeyondTheLimit)
{
    tag_KSPrint rec;
    const double in[6] = {0.06, -0.051, 0.05, -0.05, 0.0, 1e9};
    const double out[6] = {0.0, 0.0, 0.05, -0.05, 0.0, 0.0};
    std::memcpy(rec.dXYCalib, in, sizeof in);
    rec.ClampOffsets();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rec.dXYCalib[i], out[i]) << i;
}

TEST(PrinterRecords, StatusImageRoundTripsAtPackedOffsets)
{
    KS_tagPrinterStatus st;
    st.nPrinterStatus = 19;
    st.nCurHeight = -12;
    st.nRemain = 0x01020304;
    // The last array elements are set because they show the element size as well as the start:
    // temperature 3 at byte 16 is 10 + 3 * 2, directly after the four bytes of nRemain at 6.
    st.nTemperature[3] = 12345;
    st.nMotorStatus[3] = 0xA5;
    st.fMotorPos[0] = -1.5f;
    st.nInPorts = 77;
    st.nReserved[1] = -1;
    std::uint8_t image[KS_tagPrinterStatus::kImageSize];
    st.StoreImage(image);
    EXPECT_EQ(image[1], 19);
    EXPECT_EQ(At<std::int16_t>(image, 4), -12);
    EXPECT_EQ(At<std::int32_t>(image, 6), 0x01020304);
    EXPECT_EQ(At<std::int16_t>(image, 16), 12345);
    EXPECT_EQ(image[22], 0xA5);
    EXPECT_EQ(At<float>(image, 23), -1.5f);
    EXPECT_EQ(At<std::int32_t>(image, 51), 77);
    EXPECT_EQ(At<std::int32_t>(image, 59), -1);

    KS_tagPrinterStatus back;
    back.LoadImage(image);
    // Compares the objects byte for byte, so fields that were not set above must also come back
    // with their initial values.
    EXPECT_EQ(std::memcmp(&back, &st, sizeof st), 0);
}

TEST(PrinterRecords, CartridgeImageIgnoresReservedBytes)
{
    std::uint8_t image[tagCartridgeInfo::kImageSize];
    // Prefilled so that the zero at byte 9 proves StoreImage writes the reserved bytes instead of
    // skipping them.
    std::memset(image, 0xAB, sizeof image);
    tagCartridgeInfo c;
    c.nCounter1 = 5;
    c.nMaterialType2 = 1;
    c.nUsed2 = 250000;
    c.StoreImage(image);
    EXPECT_EQ(image[9], 0);
    EXPECT_EQ(image[24], 1);
    EXPECT_EQ(At<std::int32_t>(image, 36), 250000);
    // Byte 12 is nReserved9[3], as that array starts at 9. LoadImage must drop the stray value.
    image[12] = 0x77;
    tagCartridgeInfo back;
    back.LoadImage(image);
    // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field; the plus
    // yields a temporary copy.
    EXPECT_EQ(+back.nReserved9[3], 0); // + reads the packed fields
    EXPECT_EQ(+back.nCounter1, 5);
    EXPECT_EQ(+back.nUsed2, 250000);
}

TEST(PrinterRecords, MaterialTableImage)
{
    std::uint8_t image[KS_tagMaterials::kImageSize];
    g_MaterialDefs.StoreImage(image);
    const std::uint8_t expectStart[] = {3,  0,   0,   0,   0, 135, 45, 'A', 'B', 'S', 0,   0,   1,   105,
                                        25, 'P', 'L', 'A', 0, 0,   2,  137, 45,  'A', 'B', 'S', '+', 0};
    EXPECT_EQ(std::memcmp(image, expectStart, sizeof expectStart), 0);
    // The table fills just the first 28 bytes; the remainder of the image has to be zero, not
    // leftover stack contents.
    for (std::size_t i = sizeof expectStart; i < sizeof image; ++i)
        EXPECT_EQ(image[i], 0) << i;
}

TEST(PrinterSDBlocks, EncodedBlocksStartWithTheirMarkers)
{
    tag_KSPrint rec = tag_KSPrint::MakeDefault();
    rec.dMaterialTotal1 = 1.0;
    rec.nMaterialExtra = 4;
    std::uint8_t block[PrinterSDBlocks::kMaxBlockSize];

    // Sizes are marker plus values: 8 + 8 = 16 here, 8 + 6 * 8 = 56 for the XY offsets, and 4 + 9
    // * 4 = 40 for the compensation table, whose marker and values are floats. A marker number
    // recurs in several blocks, so it identifies a block only together with the block's index and
    // number type.
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kNozzleHeight, rec, block), 16u);
    EXPECT_EQ(At<double>(block, 0), 123456.0);
    EXPECT_EQ(At<double>(block, 8), 134.5);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kXYCalib, rec, block), 56u);
    EXPECT_EQ(At<double>(block, 0), 123457.0);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kMaterial1, rec, block), 32u);
    EXPECT_EQ(At<double>(block, 0), 123460.0);
    EXPECT_EQ(At<double>(block, 8), 1.0);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kNozzleOffsets, rec, block), 32u);
    EXPECT_EQ(At<float>(block, 0), 123457.0f);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kMaterial2, rec, block), 28u);
    EXPECT_EQ(At<float>(block, 0), 123456.0f);
    EXPECT_EQ(At<float>(block, 24), 4.0f);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kCompTable, rec, block), 40u);
    EXPECT_EQ(At<float>(block, 0), 123456.0f);
    ASSERT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kPrinterName, rec, block), 40u);
    EXPECT_EQ(At<std::int32_t>(block, 0), 123457);
    // Encode returns 0 for this block because it isn't produced from a record, although BlockSize
    // still knows its length.
    EXPECT_EQ(PrinterSDBlocks::Encode(PrinterSDBlocks::kMaterialDefs, rec, block), 0u);
    EXPECT_EQ(PrinterSDBlocks::BlockSize(PrinterSDBlocks::kMaterialDefs), 60u);
}

TEST(PrinterSDBlocks, EveryDescriptionBlockRoundTrips)
{
    tag_KSPrint rec;
    // Values for blocks that store floats are multiples of 0.125, which a float holds exactly, so
    // the final byte comparison can succeed. The XY offsets go through as doubles and stay below
    // the 0.05 limit, the largest being 0.006.
    rec.dNozzleHeight = 133.25;
    for (int i = 0; i < 6; ++i)
        rec.dXYCalib[i] = 0.001 * (i + 1);
    for (int i = 0; i < 9; ++i)
        rec.dCompTable[i] = 0.25 * i - 1.0;
    for (int i = 0; i < 7; ++i)
        rec.dNozzleOffsets[i] = 0.5 * i;
    rec.dMaterialTotal1 = 0.75;
    rec.dMaterialUsed1 = 0.125;
    rec.dMaterialCounter1 = 3.0;
    rec.dMaterialTotal2 = 0.5;
    rec.dMaterialUsed2 = 0.25;
    rec.dMaterialCounter2 = 2.0;
    rec.nMaterial1 = 1;
    rec.nMaterial2 = 2;
    rec.nMaterialExtra = 9;
    // A UTF-16LE name with zero high bytes must survive whole.
    const char16_t name[16] = u"Bench printer A";
    // Fifteen characters and the terminator make 32 bytes. A copy that stopped at the first zero
    // byte would keep just the "B".
    std::memcpy(rec.szPrinterName, name, sizeof name);

    tag_KSPrint back;
    std::uint8_t block[PrinterSDBlocks::kMaxBlockSize];
    for (int b : PrinterSDBlocks::kDescriptionBlocks) {
        // A failed Encode must end the test, or Decode would read the bytes left by the previous
        // block.
        ASSERT_GT(PrinterSDBlocks::Encode(b, rec, block), 0u) << b;
        EXPECT_TRUE(PrinterSDBlocks::Decode(b, block, back)) << b;
    }
    std::uint8_t a[tag_KSPrint::kImageSize], c[tag_KSPrint::kImageSize];
    rec.StoreImage(a);
    back.StoreImage(c);
    EXPECT_EQ(std::memcmp(a, c, sizeof a), 0);
}

TEST(PrinterSDBlocks, OffsetsReadBeyondTheLimitAreDropped)
{
    tag_KSPrint rec;
    const double in[6] = {0.06, -0.02, 0.05, -1e9, 0.0, 0.01};
    std::memcpy(rec.dXYCalib, in, sizeof in);
    std::uint8_t block[PrinterSDBlocks::kMaxBlockSize];
    ASSERT_GT(PrinterSDBlocks::Encode(PrinterSDBlocks::kXYCalib, rec, block), 0u);
    tag_KSPrint back;
    // Decode still succeeds: an offset out of range is zeroed on its own and does not invalidate
    // the block or its neighbours.
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kXYCalib, block, back));
    const double out[6] = {0.0, -0.02, 0.05, 0.0, 0.0, 0.01};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.dXYCalib[i], out[i]) << i;
}

TEST(PrinterSDBlocks, ForeignMarkersClearTheirFields)
{
    tag_KSPrint rec = tag_KSPrint::MakeDefault();
    // Given nonzero values first, so that the zeros checked below show a rejected block clearing
    // its fields rather than leaving the old ones.
    rec.dCompTable[4] = 1.0;
    rec.nMaterial1 = 1;
    rec.szPrinterName[0] = 'x';
    const std::uint8_t foreign[PrinterSDBlocks::kMaxBlockSize] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int b : PrinterSDBlocks::kDescriptionBlocks)
        EXPECT_FALSE(PrinterSDBlocks::Decode(b, foreign, rec)) << b;
    EXPECT_EQ(rec.dNozzleHeight, 0.0);
    EXPECT_EQ(rec.dCompTable[4], 0.0);
    EXPECT_EQ(rec.nMaterial1, 0);
    EXPECT_EQ(rec.dMaterialTotal1, 0.0);
    EXPECT_EQ(rec.szPrinterName[0], '\0');
    // Fields of other blocks stay.
    EXPECT_EQ(rec.dStepsPerUnit[0], 644.0);
}

TEST(PrinterSDBlocks, TextNameBlockIsCutToTheField)
{
    std::uint8_t block[40] = {};
    const std::int32_t marker = PrinterSDBlocks::kNameTextMarker;
    std::memcpy(block, &marker, 4);
    // Four bytes, to include the terminator.
    std::memcpy(block + 4, "Lab", 4);
    tag_KSPrint rec;
    // The 'z' fill shows that the field's tail is cleared too, up to byte 31.
    std::memset(rec.szPrinterName, 'z', sizeof rec.szPrinterName);
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kPrinterName, block, rec));
    EXPECT_STREQ(rec.szPrinterName, "Lab");
    EXPECT_EQ(rec.szPrinterName[31], '\0');

    // 36 characters arrive for a 32-byte field, so 31 are kept and the last byte is the
    // terminator.
    std::memset(block + 4, 'n', 36); // no NUL at all
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kPrinterName, block, rec));
    EXPECT_EQ(std::strlen(rec.szPrinterName), 31u);
}

TEST(PrinterSDBlocks, UnreasonableMaterialFloatsDoNotOverflow)
{
    std::uint8_t block[28] = {};
    // Entries 4 to 6 end up in integer fields. Converting a float beyond the int32 range, or NaN,
    // is undefined in C++, so Decode has to saturate to the limits and turn NaN into 0.
    const float values[7] = {123456.0f, 0, 0, 0, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()};
    std::memcpy(block, values, sizeof values);
    tag_KSPrint rec;
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kMaterial2, block, rec));
    EXPECT_EQ(rec.nMaterial1, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rec.nMaterial2, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(rec.nMaterialExtra, 0);
}

TEST(WifiFrame, CommandFrameOfAVariableRead)
{
    const std::uint8_t cmd[] = {'v', 10};
    std::vector<std::uint8_t> frame;
    BuildWifiCommandFrame(cmd, sizeof cmd, frame);
    std::vector<std::uint8_t> expect = {0xF0, 0xF0, 0x00, 0x0E, 0x20, 0x40, 0x00, 0x00, 0x00, 'v', 10};
    // Short commands are padded with zeros to 64 bytes: 9 header bytes + 64 = 73. The length field
    // at byte 5 counts the padding, hence 0x40 and not 2.
    expect.resize(73, 0);
    EXPECT_EQ(frame, expect);

    WifiFrameHeader header;
    ASSERT_TRUE(header.Load(frame.data()));
    EXPECT_EQ(+header.nType, WifiFrameHeader::kTypeCommand); // + reads the packed field
    EXPECT_EQ(+header.nLength, 64);
    frame[1] = 0xF1;
    EXPECT_FALSE(header.Load(frame.data()));
}

TEST(WifiFrame, LongCommandIsNotPadded)
{
    const std::vector<std::uint8_t> cmd(100, 0x22);
    std::vector<std::uint8_t> frame;
    BuildWifiCommandFrame(cmd.data(), cmd.size(), frame);
    // 9 + 100: a command over 64 bytes keeps its own length.
    ASSERT_EQ(frame.size(), 109u);
    EXPECT_EQ(At<std::uint16_t>(frame.data(), 5), 100);
}

TEST(WifiFrame, ProgramFrameEndsWithPacketCounter)
{
    std::vector<std::uint8_t> cmd(62, 0x11);
    cmd[0] = '/';
    cmd[1] = 3;
    std::vector<std::uint8_t> frame;
    BuildWifiProgramFrame(cmd.data(), cmd.size(), 0x01020304, frame);
    // The counter follows the command directly and counts towards the length: 62 + 4 = 66, and 9 +
    // 66 = 75. Padding the command to 64 first would move the counter from 71 to 73.
    ASSERT_EQ(frame.size(), 75u);
    const std::uint8_t head[] = {0xF0, 0xF0, 0x00, 0x10, 0x20, 66, 0x00, 0x00, 0x00, '/', 3};
    EXPECT_EQ(std::memcmp(frame.data(), head, sizeof head), 0);
    EXPECT_EQ(At<std::int32_t>(frame.data(), 71), 0x01020304);
}
