/*
 * Drives the settings half of CPrintConfig: layer and print parameters, the printer name and the
 * fill style table, each written to the store and read back. The fixture first gives the config a
 * printer record, because that record names the section that Stored and Store work on, and its
 * profiles decide which layer thickness is accepted. Tests either save through the config and look
 * at the raw text, or plant raw text and look at what the config makes of it. Corrections are
 * expected on reading as well as on saving.
 */
#include "PrintingRig.h"

#include "base/ConfigStore.h"
#include "printing/CPrintConfig.h"
#include "printing/ParamHexCodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

// The length is bounded by the field because a text of eight characters has no terminator; a plain
// C string read would run into the next field.
std::string Thickness(const tagPrintParam& para)
{
    return std::string(para.dLayerThick, strnlen(para.dLayerThick, sizeof para.dLayerThick));
}

// Eight bytes of text, without a terminator when it fills them.
void SetThickness(tagPrintParam& para, const std::string& text)
{
    // Clearing first zeroes the tail after a short text, which the byte comparisons of whole
    // records below rely on. The copy is not bounded, so callers pass at most eight characters.
    std::memset(para.dLayerThick, 0, sizeof para.dLayerThick);
    std::memcpy(para.dLayerThick, text.data(), text.size());
}

class CPrintConfigSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { config.SetPrinterInfo(DefaultPrinterRecord()); }

    // The default record with profiles of these thicknesses, of which the first nSetCount count.
    void UseProfiles(std::initializer_list<double> thicknesses, int nSetCount)
    {
        // Entry 1 of a profile's dValue is its thickness. All the given thicknesses are written
        // even when nSetCount is smaller, so a test can place a profile beyond the count and
        // expect it to be ignored.
        tag_KSPrint record = DefaultPrinterRecord();
        int i = 0;
        for (const double thickness : thicknesses)
            record.sets[i++].dValue[1] = thickness;
        record.nSetCount = nSetCount;
        config.SetPrinterInfo(record);
    }
    // Reads the raw text without the config's decoding or checking. The section is worked out at
    // call time, so the result depends on the printer record set last.
    std::string Stored(const char* key) const
    {
        std::string text;
        GetConfigValue(text, config.MakePrinterSection(), key);
        return text;
    }
    void Store(const char* key, const std::string& text) const
    {
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(SetConfigValue(config.MakePrinterSection(), key, text));
    }

    // The rig is declared before the config reference, so it is already built when Instance() is
    // called.
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
};

TEST_F(CPrintConfigSettingsTest, SectionFollowsThePrinterRecord)
{
    // The section name is "Printer" followed by the record's serial number, so an empty record
    // gives the bare word and a different section.
    EXPECT_EQ(config.MakePrinterSection(), "Printer20001043");
    tagLayerPara para;
    para.nSurfLayer = 5;
    ASSERT_TRUE(config.SaveLayerPara(para));

    config.SetPrinterInfo(tag_KSPrint{});
    EXPECT_EQ(config.MakePrinterSection(), "Printer");
    tagLayerPara other;
    other.nSurfLayer = 6;
    // Reading succeeds even with nothing stored: the 6 put in beforehand is overwritten by the
    // default 3.
    EXPECT_TRUE(config.GetLayerPara(other));
    EXPECT_EQ(other.nSurfLayer, 3) << "the new printer's section has nothing stored";

    config.SetPrinterInfo(DefaultPrinterRecord());
    EXPECT_TRUE(config.GetLayerPara(other));
    EXPECT_EQ(other.nSurfLayer, 5);
}

// Nothing usable stored: the defaults of a new record, the caller's spare bytes untouched.
TEST_F(CPrintConfigSettingsTest, LayerParaDefaultsWhenNothingUsableIsStored)
{
    const tagLayerPara fresh;
    std::string encoded;
    ASSERT_TRUE(EncodeLayerPara(&fresh, encoded));
    // The record takes 32 bytes, hence 64 hex digits. Integers are written low byte first, so the
    // angle 45 opens the text as 2D000000.
    EXPECT_EQ(encoded, "2D00000003000000030000001E00000008000000030000000000010000000000");

    tagLayerPara stored;
    stored.nSurfLayer = 5;
    std::string valid;
    ASSERT_TRUE(EncodeLayerPara(&stored, valid));
    // Besides the absent value, the texts are one byte short (62 digits), one byte long (66) and
    // of odd length (63). The absent case must come first, while the section is still empty. The
    // valid text carries 5 for nSurfLayer, so a partial decode would show up as 5 instead of 3.
    for (const std::string& text : {std::string(), valid.substr(0, 62), valid + "00", valid.substr(1)}) {
        SCOPED_TRACE(text.size());
        if (!text.empty())
            Store("LayerPara", text);
        // Every setting here differs from its default, so a field that the read left alone would
        // be noticed.
        tagLayerPara para{50, 6, 6, 60, 12, 20, 1, 1, 0, 1, 1, 1, {7, 9}};
        EXPECT_TRUE(config.GetLayerPara(para));
        EXPECT_EQ(std::vector<int>({para.nSurfAngle, para.nSurfLayer, para.nSupportLayer, para.nSupportAngle,
                                    para.nSupportInterval, para.nSupportArea}),
                  std::vector<int>({45, 3, 3, 30, 8, 3}));
        EXPECT_EQ(std::vector<int>({para.bStableSupport, para.nHeaterOn, para.bUnSolidModel, para.bNoRaft,
                                    para.bNoSupport, para.bThinWall}),
                  std::vector<int>({0, 0, 1, 0, 0, 0}));
        EXPECT_EQ(para.nSpare[0], 7);
        EXPECT_EQ(para.nSpare[1], 9);
    }
}

TEST_F(CPrintConfigSettingsTest, LayerParaValuesOutsideTheirSetsAreReplacedOnReadAndSave)
{
    // 7 and 35 lie outside their sets while 15 is allowed, so the check has to correct single
    // fields and leave the rest of the record, spare bytes included, as stored.
    tagLayerPara stored;
    stored.nSupportArea = 7;
    stored.nSurfAngle = 35;
    stored.nSupportInterval = 15;
    stored.bNoRaft = 1;
    stored.nSpare[1] = 4;
    std::string text;
    ASSERT_TRUE(EncodeLayerPara(&stored, text));
    Store("LayerPara", text);
    tagLayerPara para;
    EXPECT_TRUE(config.GetLayerPara(para));
    EXPECT_EQ(para.nSupportArea, 3);
    EXPECT_EQ(para.nSurfAngle, 45);
    EXPECT_EQ(para.nSupportInterval, 15);
    EXPECT_EQ(para.bNoRaft, 1);
    EXPECT_EQ(para.nSpare[1], 4);

    // The record passed in still holds the bad 7 and 35, since the read above corrected another
    // one; the save has to correct them itself.
    EXPECT_TRUE(config.SaveLayerPara(stored));
    EXPECT_EQ(stored.nSupportArea, 3) << "the caller's record keeps the correction";
    EXPECT_EQ(stored.nSurfAngle, 45);
    tagLayerPara saved{};
    ASSERT_TRUE(DecodeLayerPara(&saved, Stored("LayerPara")));
    EXPECT_EQ(std::memcmp(&saved, &stored, sizeof saved), 0);
}

TEST_F(CPrintConfigSettingsTest, EachLayerValueIsCheckedAgainstItsOwnSet)
{
    // Pointers to members let one loop cover six fields. The sets differ: nSupportInterval refuses
    // 5, which nSurfLayer accepts in the first test, and nSupportArea accepts 0.
    const struct {
        std::int32_t tagLayerPara::*field;
        std::int32_t kept;
        std::int32_t refused;
        std::int32_t replacement;
    } cases[] = {
        {&tagLayerPara::nSurfAngle, 60, 55, 45},       {&tagLayerPara::nSurfLayer, 2, 7, 3},
        {&tagLayerPara::nSupportLayer, 6, 1, 3},       {&tagLayerPara::nSupportAngle, 10, 20, 30},
        {&tagLayerPara::nSupportInterval, 4, 5, 8},    {&tagLayerPara::nSupportArea, 0, -3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        tagLayerPara para;
        para.*c.field = c.kept;
        CPrintConfig::CheckLayerPara(para);
        EXPECT_EQ(para.*c.field, c.kept);
        para.*c.field = c.refused;
        CPrintConfig::CheckLayerPara(para);
        EXPECT_EQ(para.*c.field, c.replacement);
    }
}

// The thickness text must be one of the printer's first nSetCount profile thicknesses, as
// written without regard to the locale; it is read within its eight bytes.
TEST_F(CPrintConfigSettingsTest, PrintParamIsCheckedAgainstTheProfilesInAnyLocale)
{
    // Fill styles 1 to 6 and qualities 0 to 3 are kept; anything else becomes 4 and 0. A thickness
    // that matches no counted profile becomes "0.2", even when the printer has no profiles at all.
    const struct {
        const char* name;
        int nSetCount;
        std::int32_t nFillStyle;
        std::string thickness;
        std::int32_t nPrintQuality;
        std::int32_t nFillStyleAfter;
        std::string thicknessAfter;
        std::int32_t nPrintQualityAfter;
    } cases[] = {
        {"first profile", 5, 1, "0.15", 3, 1, "0.15", 3},
        {"second profile", 5, 6, "0.2", 0, 6, "0.2", 0},
        {"no such profile", 5, 4, "0.25", 1, 4, "0.2", 1},
        {"profile past nSetCount", 5, 4, "0.3", 1, 4, "0.2", 1},
        {"trailing zeros fill all eight bytes", 5, 4, "0.150000", 1, 4, "0.2", 1},
        {"eight-byte text of a profile", 5, 4, "0.123456", 1, 4, "0.123456", 1},
        // Read on into the quality's first byte, the text would be that profile's "0.0123456".
        {"text continued by the next field", 5, 4, "0.012345", '6', 4, "0.2", 0},
        {"no profiles", 0, 4, "0.15", 2, 4, "0.2", 2},
        {"fill style 0, quality 4", 5, 0, "0.2", 4, 4, "0.2", 0},
        {"fill style 7, quality -1", 5, 7, "0.2", -1, 4, "0.2", 0},
    };
    // German writes a decimal comma, so formatting a profile through the current locale would give
    // "0,15" and match nothing. Both the C and the C++ locale are switched, since either could be
    // used for the formatting.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        std::locale::global(std::locale(locale));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            UseProfiles({0.15, 0.2, 0.123456, 0.0123456, 0.5, 0.3}, c.nSetCount);
            tagPrintParam para;
            para.nFillStyle = c.nFillStyle;
            SetThickness(para, c.thickness);
            para.nPrintQuality = c.nPrintQuality;
            std::memcpy(para.szText, "kept", 5);
            config.CheckPrintParam(para);
            EXPECT_EQ(para.nFillStyle, c.nFillStyleAfter);
            EXPECT_EQ(Thickness(para), c.thicknessAfter);
            EXPECT_EQ(para.nPrintQuality, c.nPrintQualityAfter);
            EXPECT_STREQ(para.szText, "kept");
            // The replacement must also clear the old tail: "0.150000" turns into "0.2" followed
            // by five zero bytes, not "0.250000" or similar.
            if (c.thicknessAfter == "0.2") {
                EXPECT_EQ(std::string(para.dLayerThick, 8), std::string("0.2\0\0\0\0\0", 8));
            }
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(CPrintConfigSettingsTest, PrintParamIsReadOverTheCallersRecordAndSavedChecked)
{
    UseProfiles({0.15, 0.2}, 2);
    std::string thickness;
    EXPECT_TRUE(config.GetLayerThickness(thickness));
    EXPECT_EQ(thickness, "0.2");

    // These values are valid and differ from the replacements 4, "0.2" and 0, so they survive the
    // check and any default written over them would show.
    tagPrintParam caller;
    caller.nFillStyle = 2;
    SetThickness(caller, "0.15");
    caller.nPrintQuality = 3;
    // The zeros are refused for their length and the 96 letters because they are not hex digits.
    // Had the zeros been decoded, fill style 2 would have been lost.
    for (const std::string& stored : {std::string(), std::string(94, '0'), std::string(96, 'x')}) {
        SCOPED_TRACE(stored.size());
        if (!stored.empty())
            Store("PrintParam", stored);
        tagPrintParam para = caller;
        EXPECT_TRUE(config.GetPrintParam(para));
        EXPECT_EQ(std::memcmp(&para, &caller, sizeof para), 0) << "nothing usable stored: the caller's values";
    }

    tagPrintParam saved;
    saved.nFillStyle = 9;
    SetThickness(saved, "0.15");
    saved.nPrintQuality = 2;
    std::memcpy(saved.szText, "note", 5);
    EXPECT_TRUE(config.SavePrintParam(saved));
    EXPECT_EQ(saved.nFillStyle, 4) << "the caller's record keeps the correction";
    tagPrintParam read;
    EXPECT_TRUE(config.GetPrintParam(read));
    EXPECT_EQ(std::memcmp(&read, &saved, sizeof read), 0);
    EXPECT_TRUE(config.GetLayerThickness(thickness));
    EXPECT_EQ(thickness, "0.15");

    // A printer without that profile reads the stored text as "0.2".
    UseProfiles({0.1, 0.3}, 2);
    // The serial number is unchanged, so the section still holds "0.15"; only the check on reading
    // replaces it.
    EXPECT_TRUE(config.GetLayerThickness(thickness));
    EXPECT_EQ(thickness, "0.2");
}

TEST_F(CPrintConfigSettingsTest, FillStylesGiveTheirSliceParameterPairs)
{
    // Indices run from 0 to 5. Outside them neither output is written, which the preset -7 makes
    // visible.
    const struct {
        std::int32_t nIndex;
        std::int32_t nFillMode;
        std::int32_t nFillInterval;
    } cases[] = {{0, 1, 2}, {1, 2, 2}, {2, 0, 10}, {3, 0, 8}, {4, 0, 4}, {5, 0, 2}, {-1, -7, -7}, {6, -7, -7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nIndex);
        std::int32_t nFillMode = -7;
        std::int32_t nFillInterval = -7;
        CPrintConfig::FillStyleToSliceParams(c.nIndex, nFillMode, nFillInterval);
        EXPECT_EQ(nFillMode, c.nFillMode);
        EXPECT_EQ(nFillInterval, c.nFillInterval);
    }
}

TEST_F(CPrintConfigSettingsTest, PrinterNameRoundTripsUrlEncoded)
{
    std::wstring name = L"unchanged";
    EXPECT_FALSE(config.GetPrinterNameFromConfig(name));
    EXPECT_EQ(name, L"unchanged");

    EXPECT_TRUE(config.SavePrinterNameToConfig(L"A+B \u540D"));
    // The plus sign has to be escaped, because URL decoders may read a bare one as a space. The
    // last character takes three UTF-8 bytes and so three escapes.
    EXPECT_EQ(Stored("PrinterName"), "A%2BB%20%E5%90%8D");
    EXPECT_TRUE(config.GetPrinterNameFromConfig(name));
    EXPECT_EQ(name, L"A+B \u540D");
}

// The name goes into the record's field of 15 UTF-16 units; a character is never cut in half.
TEST_F(CPrintConfigSettingsTest, StoredNameReadsBackWithinFifteenUnits)
{
    // The escaped character needs two UTF-16 units. After 14 letters it would end at unit 16, so
    // it is dropped whole and the "b" behind it is not pulled forward; after 13 letters it ends
    // exactly at 15 and stays.
    const struct {
        std::string stored;
        std::wstring name;
    } cases[] = {
        {std::string(40, 'n'), std::wstring(15, L'n')},
        {std::string(14, 'a') + "%F0%9F%98%80b", std::wstring(14, L'a')},
        {std::string(13, 'a') + "%F0%9F%98%80b", std::wstring(13, L'a') + L"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store("PrinterName", c.stored);
        std::wstring name;
        EXPECT_TRUE(config.GetPrinterNameFromConfig(name));
        EXPECT_EQ(name, c.name);
    }
}

} // namespace
