/*
 * Checks the hex text form of three plain records, layer parameters, print parameters and a
 * printer, and the byte codec below them. Each record test encodes a record, compares the text or
 * its length with the expected image, and decodes it into a second object to show that nothing was
 * lost. The last test passes wrong lengths, wrong digits and null records, which must be refused.
 */
#include "base/HexCodec.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/ParamHexCodec.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HexCodec, EncodesUpperCaseAndDecodesEitherCase)
{
    // The explicit length 3 is needed because the first byte is zero and would end a plain C
    // string.
    EXPECT_EQ(HexEncode(std::string("\x00\xAB\x7F", 3)), "00AB7F");
    EXPECT_EQ(HexEncode(""), "");
    EXPECT_EQ(HexDecode("00ab7F"), std::string("\x00\xAB\x7F", 3));
    // A wrong digit, an odd length, a space and an "0x" prefix each make the whole decode answer
    // an empty string, not a partial result.
    for (const char* bad : {"0G", "ABC", "0", " 0", "0x00", "00 "})
        EXPECT_EQ(HexDecode(bad), "") << bad;
}

tagLayerPara SampleLayerPara()
{
    tagLayerPara para;
    para.nSurfAngle = 60;
    para.nSupportArea = -1;
    para.bNoRaft = 1;
    // A spare byte is set too, so the memcmp of the round trip fails if the codec skips unnamed
    // bytes.
    para.nSpare[1] = 0xEE;
    return para;
}

TEST(HexCodec, LayerParaImage)
{
    const tagLayerPara defaults;
    std::string text;
    ASSERT_TRUE(EncodeLayerPara(&defaults, text));
    // 64 digits stand for 32 bytes with the low byte first: "2D000000" is 45.
    EXPECT_EQ(text, "2D00000003000000030000001E00000008000000030000000000010000000000");

    const tagLayerPara sample = SampleLayerPara();
    ASSERT_TRUE(EncodeLayerPara(&sample, text));
    tagLayerPara read;
    ASSERT_TRUE(DecodeLayerPara(&read, text));
    EXPECT_EQ(std::memcmp(&read, &sample, sizeof read), 0);
}

TEST(HexCodec, PrintParamImage)
{
    tagPrintParam param;
    std::string text;
    ASSERT_TRUE(EncodePrintParam(&param, text));
    // Fill style 4 comes first, then the characters of "0.2" as 30 2E 32; the image has 96 digits,
    // or 48 bytes.
    EXPECT_EQ(text, "04000000302E32000000000000000000" + std::string(64, '0'));

    param.nFillStyle = 2;
    std::strcpy(param.dLayerThick, "0.15");
    param.nPrintQuality = 3;
    std::strcpy(param.szText, "user text");
    ASSERT_TRUE(EncodePrintParam(&param, text));
    tagPrintParam read;
    ASSERT_TRUE(DecodePrintParam(&read, text));
    EXPECT_EQ(std::memcmp(&read, &param, sizeof read), 0);
}

TEST(HexCodec, PrinterImageHasZeroHeaderAndKeepsTheReceiversHeader)
{
    tag_KSPrint printer = tag_KSPrint::MakeDefault();
    std::memset(printer.nHeader, 0xA5, sizeof printer.nHeader);
    std::strcpy(printer.szSystemSN, "12345");
    std::string text;
    ASSERT_TRUE(EncodePrinterRecord(&printer, text));
    ASSERT_EQ(text.size(), 7232u);
    EXPECT_EQ(text.substr(0, 16), std::string(16, '0'));

    tag_KSPrint read;
    // A fill unlike the sender's 0xA5 shows whose header survives the decode.
    std::memset(read.nHeader, 0x5A, sizeof read.nHeader);
    ASSERT_TRUE(DecodePrinterRecord(&read, text));
    EXPECT_EQ(read.nHeader[0], 0x5A);
    EXPECT_STREQ(read.szSystemSN, "12345");
    EXPECT_EQ(read.dXMax, printer.dXMax);
    EXPECT_EQ(read.nSetCount, printer.nSetCount);
    std::string again;
    ASSERT_TRUE(EncodePrinterRecord(&read, again));
    EXPECT_EQ(again, text);
}

TEST(HexCodec, ShortOrBadTextLeavesTheRecordAsItWas)
{
    std::string layerText;
    const tagLayerPara sample = SampleLayerPara();
    ASSERT_TRUE(EncodeLayerPara(&sample, layerText));
    std::string printerText;
    const tag_KSPrint printer = tag_KSPrint::MakeDefault();
    ASSERT_TRUE(EncodePrinterRecord(&printer, printerText));

    for (const std::string& bad : {std::string(), layerText.substr(0, 62), layerText + "00",
                                   "G" + layerText.substr(1), layerText.substr(1)}) {
        tagLayerPara para = SampleLayerPara();
        EXPECT_FALSE(DecodeLayerPara(&para, bad));
        EXPECT_EQ(std::memcmp(&para, &sample, sizeof para), 0);

        tagPrintParam param;
        EXPECT_FALSE(DecodePrintParam(&param, bad));
        EXPECT_EQ(param.nFillStyle, 4);
        EXPECT_STREQ(param.dLayerThick, "0.2");
    }
    tag_KSPrint record = tag_KSPrint::MakeDefault();
    EXPECT_FALSE(DecodePrinterRecord(&record, printerText.substr(0, 7230)));
    // The length is right here, and only the last digit is wrong.
    EXPECT_FALSE(DecodePrinterRecord(&record, printerText.substr(0, 7231) + "x"));
    std::string after;
    ASSERT_TRUE(EncodePrinterRecord(&record, after));
    EXPECT_EQ(after, printerText);

    EXPECT_FALSE(DecodeLayerPara(nullptr, layerText));
    std::string out = "kept";
    EXPECT_FALSE(EncodeLayerPara(nullptr, out));
    EXPECT_EQ(out, "kept");
}

} // namespace
