/*
 * Checks how the settings of a print job are derived from the printer record, the stored settings
 * and the models in the scene. The fixture installs the default record before each test; a test
 * that needs other values changes a copy, which it installs in the configuration or passes
 * straight to the function it checks. BuildSliceParam fills the caller's parameters and also
 * leaves the chosen profile's index in g_PrintThreadParam, a global that several tests read right
 * after the call.
 */
#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"

#include "base/ConfigStore.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/ParamHexCodec.h"
#include "printing/PrintJobParams.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

class PrintJobParamsTest : public ::testing::Test {
protected:
    void SetUp() override { config.SetPrinterInfo(DefaultPrinterRecord()); }

    // Members are built in declaration order, so the rig is in place before the fixture asks for
    // the CPrintConfig instance, and it is destroyed after the reference is gone.
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
};

TEST_F(PrintJobParamsTest, PrintModelStartsWithItsDocumentedFields)
{
    const CPrintModel& model = *CPrintModel::Instance();
    EXPECT_EQ(model.m_nPrintJobPos.load(), 9);
    EXPECT_EQ(model.m_nNetDevice, -1);
    EXPECT_EQ(model.m_bPreview.load(), 0);
    EXPECT_EQ(model.m_bStopLayer.load(), 0);
    EXPECT_EQ(model.m_bStopSend.load(), 0);
    EXPECT_EQ(model.m_bMaterialStop.load(), 0);
    EXPECT_EQ(model.m_nPlatPos, 0);
    EXPECT_EQ(model.m_dNozzleMoveTo, 0.0);
    EXPECT_EQ(g_PrintThreadParam.nSetIndex.load(), 0);
    EXPECT_EQ(g_PrintThreadParam.pModels, nullptr);
    // The empty clip box has its corners at opposite signs of one constant. Corners of zero would
    // instead describe a box that holds the origin.
    EXPECT_EQ(g_LayerThreadParam.clipBox.ptMin.x, kEmptyBoxCoord);
    EXPECT_EQ(g_LayerThreadParam.clipBox.ptMax.y, -kEmptyBoxCoord);
    for (const double factor : {g_PrintMode.dSpeedFactor, g_PrintMode.dContourSpeedMul, g_PrintMode.dSupportAccelMul})
        EXPECT_EQ(factor, 1.0);
}

TEST_F(PrintJobParamsTest, SliceParamOfTheDefaultPrinterWithNothingStored)
{
    SliceParam param{};
    param.bPolygonShell = 1;
    BuildSliceParam(&param);
    EXPECT_EQ(g_PrintThreadParam.nSetIndex.load(), 1);
    EXPECT_EQ(param.dLayerThick, 0.2);
    EXPECT_EQ(param.dLineWidth, 0.5);
    EXPECT_EQ(param.dFillSpace, 0.52);
    EXPECT_EQ(param.dSupportSpace, 0.55);
    EXPECT_EQ(param.nShellCount, 1);
    EXPECT_EQ(param.nFillMode, 0);
    EXPECT_EQ(param.nFillInterval, 8);
    // 1.32 is 6.6 times the layer thickness of 0.2, the same ratio as 1.65 to 0.25 in the test of
    // a zero first profile. The tolerance allows for floating-point rounding.
    EXPECT_NEAR(param.dRaftHeight, 1.32, 1e-12);
    EXPECT_EQ(param.dFillOverlap, 0.2);
    EXPECT_EQ(param.dSurfAngle, 45.0);
    EXPECT_EQ(param.dSupportAngle, 30.0);
    EXPECT_EQ(param.dSupportArea, 3.0);
    EXPECT_EQ(param.nSupportInterval, 8);
    EXPECT_EQ(param.bUnSolidModel, 1);
    EXPECT_EQ(param.bNoRaft, 0);
    EXPECT_EQ(param.bNoDownSurface, 0);
    EXPECT_EQ(param.bNoZCompensate, 0);
    EXPECT_EQ(param.bPolygonShell, 1) << "not a stored setting: the caller's value";
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "slice.LayerThick0.2"), 1);
}

TEST_F(PrintJobParamsTest, StoredParametersChooseTheNearestProfile)
{
    tag_KSPrint record = DefaultPrinterRecord();
    // Within a profile, dValue[1] is the layer thickness and dValue[2] the line width. Giving
    // profile 3 the thickness 0.3 makes it the nearest to the stored 0.3, so index 3 and that
    // profile's line width are expected.
    record.sets[3].dValue[1] = 0.3;
    config.SetPrinterInfo(record);
    tagLayerPara layer;
    layer.bNoSupport = 1;
    // Deliberately neither 0 nor 1: the flag comes out as 1 below, so a nonzero stored value is
    // reduced to a plain yes.
    layer.bThinWall = 7;
    ASSERT_TRUE(config.SaveLayerPara(layer));
    tagPrintParam print;
    print.nFillStyle = 1;
    // Four bytes are the three characters and the terminating zero.
    std::memcpy(print.dLayerThick, "0.3", 4);
    ASSERT_TRUE(config.SavePrintParam(print));

    SliceParam param{};
    BuildSliceParam(&param);
    EXPECT_EQ(g_PrintThreadParam.nSetIndex.load(), 3);
    EXPECT_EQ(param.dLayerThick, 0.3);
    EXPECT_EQ(param.dLineWidth, record.sets[3].dValue[2]);
    EXPECT_EQ(param.nFillMode, 1);
    EXPECT_EQ(param.nFillInterval, 2);
    EXPECT_EQ(param.dSupportArea, 1005.0);
    EXPECT_EQ(param.bThinWall, 1);
}

TEST_F(PrintJobParamsTest, FirstProfileOfThicknessZeroMeansNoProfiles)
{
    tag_KSPrint record = DefaultPrinterRecord();
    // Only the first profile is changed, yet none of the others is searched: the result is index 2
    // with a layer of 0.25 and a line width of 0.5.
    record.sets[0].dValue[1] = 0.0;
    config.SetPrinterInfo(record);
    SliceParam param{};
    BuildSliceParam(&param);
    EXPECT_EQ(g_PrintThreadParam.nSetIndex.load(), 2);
    EXPECT_EQ(param.dLayerThick, 0.25);
    EXPECT_EQ(param.dLineWidth, 0.5);
    EXPECT_EQ(param.dFillSpace, 0.5);
    EXPECT_EQ(param.dSupportSpace, 0.6);
    EXPECT_EQ(param.nShellCount, 1);
    EXPECT_NEAR(param.dRaftHeight, 1.65, 1e-12);
}

// A job merges its models' layers by index: one thickness for all, and the profile nearest it
// for the whole job, whatever profile the parameter page chose last.
TEST_F(PrintJobParamsTest, JobThicknessIsTheModelsCommonOneWithItsNearestProfile)
{
    tag_KSPrint record = DefaultPrinterRecord();
    // Spreads the profiles so that a thickness of 0.2 belongs to index 1 and 0.3 to index 3, the
    // two indices expected below.
    const double thicknesses[] = {0.1, 0.2, 0.25, 0.3, 0.0};
    for (int i = 0; i < 5; ++i)
        record.sets[i].dValue[1] = thicknesses[i];
    config.SetPrinterInfo(record);
    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
    ASSERT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);

    double dThickness = -1.0;
    std::int32_t nSetIndex = -1;
    EXPECT_FALSE(JobThickness(rig.Scene(), record, dThickness, nSetIndex)) << "no model";

    SliceParam chosen{};
    BuildSliceParam(&chosen);
    ASSERT_EQ(chosen.dLayerThick, 0.2);
    const std::int32_t first = rig.Scene().AddModelFile(file, chosen);
    rig.Scene().AddModelFile(file, chosen);
    EXPECT_TRUE(JobThickness(rig.Scene(), record, dThickness, nSetIndex));
    EXPECT_EQ(dThickness, 0.2);
    EXPECT_EQ(nSetIndex, 1);

    SliceParam coarse = chosen;
    coarse.dLayerThick = 0.3;
    // One model now has 0.3 and the other still 0.2, so there is no common thickness and the call
    // must fail. Both outputs are set back to -1 first, which shows that a failure leaves them
    // unwritten.
    rig.Scene().SetModelSliceParam(first, coarse);
    dThickness = -1.0;
    nSetIndex = -1;
    EXPECT_FALSE(JobThickness(rig.Scene(), record, dThickness, nSetIndex));
    EXPECT_EQ(dThickness, -1.0);
    EXPECT_EQ(nSetIndex, -1);

    // Giving both models 0.3 makes the thickness common again, and the index follows it to 3.
    rig.Scene().SetAllSliceParams(coarse);
    EXPECT_TRUE(JobThickness(rig.Scene(), record, dThickness, nSetIndex));
    EXPECT_EQ(dThickness, 0.3);
    EXPECT_EQ(nSetIndex, 3);
    EXPECT_EQ(g_PrintThreadParam.nSetIndex.load(), 1) << "the page's last choice is not the job's";

    // Only the local record changes, and that is enough, because JobThickness takes the profiles
    // from its argument. A zero in the first profile gives index 2 here as well, although profile
    // 3 still has the exact 0.3.
    record.sets[0].dValue[1] = 0.0;
    EXPECT_TRUE(JobThickness(rig.Scene(), record, dThickness, nSetIndex));
    EXPECT_EQ(nSetIndex, 2);
}

TEST_F(PrintJobParamsTest, StartPointTakesTheAdhesionInSinglePrecisionInAnyLocale)
{
    const struct {
        const char* stored;
        std::int32_t nMaterial;
        // The start is -110 less the adhesion. As a float, 0.1 is about 0.10000000149, which gives
        // -110.1000000015; in double precision it would be -110.1, off by 1.5e-9 and outside the
        // tolerance of 5e-11. With nothing stored, material 1 uses 0.01 and material 2 uses 0.25,
        // and the text "x", which is no number, also ends at 0.25 for material 0.
        double dStartX;
    } cases[] = {{"0.1", 1, -110.1000000015}, {nullptr, 1, -110.01}, {nullptr, 2, -110.25}, {"x", 0, -110.25}};
    // German writes a decimal comma, so a parser that follows the locale would stop at the point
    // and read "0.1" as 0. The C locale and the C++ global locale are both switched, since either
    // can steer a conversion.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        std::locale::global(std::locale(locale));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stored == nullptr ? "unset" : c.stored);
            ASSERT_TRUE(SetConfigValue("Global", "Adhesion", c.stored == nullptr ? "" : c.stored));
            tag_KSPrint record = DefaultPrinterRecord();
            record.nMaterial1 = c.nMaterial;
            PrintMode mode;
            FillPrintMode(mode, 0, 0.2, record);
            EXPECT_NEAR(mode.dStartX, c.dStartX, 5e-11);
            EXPECT_EQ(mode.dStartY, 60.0);
            EXPECT_EQ(mode.nPathMode, 1);
            EXPECT_EQ(mode.bUseStartPoint, 1);
            EXPECT_EQ(mode.bDualNozzle, 0);
            EXPECT_EQ(mode.dNozzle2SpeedFactor, 1.0);
            EXPECT_EQ(std::vector<int>(std::begin(mode.nPauseLayer), std::end(mode.nPauseLayer)),
                      std::vector<int>(PrintMode::kPauseLayers, 0));
        }
    }
    // Locales belong to the whole process, so they are put back for the tests that run afterwards.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(PrintJobParamsTest, QualityAndThicknessGiveTheSpeedAndAccelerationFactors)
{
    // Rows that differ only in thickness show where a factor changes. Quality 2 drops from 1.3 at
    // 0.31 to 1.2 at 0.35, and quality 3 from 1.5 at 0.2 to 1.3 at 0.4, while their per-part
    // speeds stay the same. System type 10105 has contour and fill accelerations of 0.6 at 0.3 and
    // 0.4 but not at 0.26, and 10007 keeps its own even at 0.4. Qualities 0 and 7 leave the speeds
    // at 1.0.
    const struct {
        std::int32_t nQuality;
        std::int32_t nSystemType;
        double dThickness;
        double dSpeedFactor;
        // Both lists are in the order contour, fill, support.
        std::vector<double> speeds;
        std::vector<double> accelerations;
    } cases[] = {
        {2, 10007, 0.31, 1.3, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
        {2, 10007, 0.35, 1.2, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
        {2, 10105, 0.3, 1.3, {1.1, 1.3, 1.3}, {0.6, 0.6, 1.2}},
        {2, 10105, 0.26, 1.3, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
        {1, 10007, 0.2, 0.8, {0.6, 0.8, 0.8}, {0.8, 1.0, 1.0}},
        {3, 10007, 0.2, 1.5, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
        {3, 10007, 0.4, 1.3, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
        {7, 10007, 0.2, 1.0, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
        {0, 10105, 0.4, 1.0, {1.0, 1.0, 1.0}, {0.6, 0.6, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nQuality << " " << c.nSystemType << " " << c.dThickness);
        tag_KSPrint record = DefaultPrinterRecord();
        record.nSystemType = c.nSystemType;
        PrintMode mode;
        FillPrintMode(mode, c.nQuality, c.dThickness, record);
        EXPECT_EQ(mode.dSpeedFactor, c.dSpeedFactor);
        EXPECT_EQ(std::vector<double>({mode.dContourSpeedMul, mode.dFillSpeedMul, mode.dSupportSpeedMul}), c.speeds);
        EXPECT_EQ(std::vector<double>({mode.dContourAccelMul, mode.dFillAccelMul, mode.dSupportAccelMul}),
                  c.accelerations);
    }
}

TEST_F(PrintJobParamsTest, JobNameIsSixteenUtf16UnitsLittleEndian)
{
    std::array<char, 32> expected{};
    // Six characters of two bytes each, low byte first; the other twenty bytes stay zero.
    std::memcpy(expected.data(), "a\0b\0.\0s\0t\0l\0", 12);
    EXPECT_EQ(MakeJobName({L"ab.stl"}), expected);

    // The names are joined without a separator: the first fills units 0 to 9, so 'a' is unit 10 at
    // byte 20, and 'f' is unit 15 at byte 30. The rest is cut off, and a full name has no
    // terminating zero unit.
    const std::array<char, 32> cut = MakeJobName({L"0123456789", L"abcdefghij"});
    EXPECT_EQ(cut[30], 'f');
    EXPECT_EQ(cut[31], '\0');
    EXPECT_EQ(cut[20], 'a');

    // A character with two nonzero bytes shows the byte order: 0x540D is stored as 0x0D, then
    // 0x54.
    const std::array<char, 32> wide = MakeJobName({L"\u540D"});
    EXPECT_EQ(static_cast<unsigned char>(wide[0]), 0x0D);
    EXPECT_EQ(static_cast<unsigned char>(wide[1]), 0x54);
    EXPECT_EQ(MakeJobName({}), (std::array<char, 32>{}));
}

TEST_F(PrintJobParamsTest, ModelIndexFrontDoorAndSystemVariable)
{
    // Code 10105 appears twice with the same index 5 but a different type name, so the front door
    // depends on the name as well as on the index.
    const struct {
        std::int32_t nSystemType;
        const char* szType;
        std::int32_t nIndex;
        bool bDoor;
    } cases[] = {
        {10112, "QV Max", 4, true},      {10114, "QV Lite", 6, true}, {10105, "QV Brak 2", 5, true},
        {10105, "QV Duo", 5, false},     {10007, "QV Brak", 1, false}, {10106, "QV Brak", 8, false},
        {0, "", 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSystemType);
        tag_KSPrint record{};
        record.nSystemType = c.nSystemType;
        std::strcpy(record.szSystemType, c.szType);
        EXPECT_EQ(CPrintConfig::RecordModelIndex(record), c.nIndex);
        EXPECT_EQ(JobAsksFrontDoor(CPrintConfig::RecordModelIndex(record), record), c.bDoor);
        // Preset to -1, because for codes other than 10105 the call answers false and must leave
        // both outputs alone.
        std::int32_t nVariable = -1;
        std::int32_t nValue = -1;
        EXPECT_EQ(JobSystemVariable(record, nVariable, nValue), c.nSystemType == 10105);
        EXPECT_EQ(nVariable, c.nSystemType == 10105 ? 73 : -1);
        EXPECT_EQ(nValue, c.nSystemType == 10105 ? 80 : -1);
    }
}

TEST_F(PrintJobParamsTest, TemperaturesByMaterialAndModel)
{
    // Material 1 gives 210 and 50 for either index. For materials 0 and 2, index 5 lowers the
    // third value from 105 to 90, while material 7 keeps 105 even there.
    const struct {
        int nMaterial;
        std::int32_t nIndex;
        std::array<double, 3> temperatures;
    } cases[] = {
        {1, 1, {210, 0, 50}},  {1, 5, {210, 0, 50}},  {0, 1, {270, 0, 105}}, {2, 1, {270, 0, 105}},
        {0, 5, {270, 0, 90}},  {2, 5, {270, 0, 90}},  {7, 1, {270, 0, 105}}, {7, 5, {270, 0, 105}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nMaterial << " " << c.nIndex);
        EXPECT_EQ(JobTemperatures(c.nMaterial, c.nIndex), c.temperatures);
    }
}

// The printer of code 10105 gets its grid over its first calibration box: the build area less
// 10 mm at each edge, its far x edge 40 mm and its far y edge 35 mm further in.
TEST_F(PrintJobParamsTest, CompensationTableHasTheNinePointsOverTheBox)
{
    tag_KSPrint record = DefaultPrinterRecord();
    record.nSystemType = 10105;
    for (int k = 0; k < 9; ++k)
        record.dCompTable[k] = 0.1 * k;
    // The near edges move in by 10; the far x edge moves in by 10 + 40 = 50 and the far y edge by
    // 10 + 35 = 45.
    const CBoundBox2D box(CPoint2D(record.dXMin + 10.0, record.dYMin + 10.0),
                          CPoint2D(record.dXMax - 50.0, record.dYMax - 45.0));
    C2DCompTable table;
    MakeJobCompTable(record, box, table);
    EXPECT_EQ(table.nX, 3);
    EXPECT_EQ(table.nY, 3);
    EXPECT_EQ(table.dXMin, box.ptMin.x);
    EXPECT_EQ(table.dXMax, box.ptMax.x);
    EXPECT_EQ(table.dYMin, box.ptMin.y);
    EXPECT_EQ(table.dYMax, box.ptMax.y);
    // The x index i is the slow one: entry 3 * i + j of the record belongs to column i and row j.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_EQ(table.GetPoint(i, j), record.dCompTable[3 * i + j]) << i << "," << j;
    // The corner of greatest x and least y is i = 2, j = 0, so entry 6, about 0.6. With the axes
    // swapped it would be entry 2, about 0.2, which the distinct values filled in above make
    // visible.
    EXPECT_DOUBLE_EQ(table.CalComp(box.ptMax.x, box.ptMin.y), record.dCompTable[6]);
}

TEST_F(PrintJobParamsTest, ProgressBeforeSending)
{
    for (const bool bPreview : {false, true}) {
        PrintProgress progress;
        // Leftovers of an earlier job, so the zeros below prove that the reset wrote them. Only
        // bEstimateOnly follows the preview flag; nAsk becomes 1 either way.
        progress.nResult = 5;
        progress.bCancel = 1;
        progress.nCurLayer = 3;
        ResetPrintProgress(progress, bPreview);
        EXPECT_EQ(progress.nResult.load(), 0);
        EXPECT_EQ(progress.bCancel.load(), 0);
        EXPECT_EQ(progress.nCurLayer.load(), 0);
        EXPECT_EQ(progress.bEstimateOnly.load(), bPreview ? 1 : 0);
        EXPECT_EQ(progress.nAsk.load(), 1);
    }
}

} // namespace
