/*
 * Checks the page commands that change printing parameters: customized and common print settings,
 * layer settings, printer name, nozzle height and platform levels, job slot, leveling flag and
 * material. A test sends a command with JSON parameters, whose values are all text, and compares
 * the answer with kAnsweredTrue or kAnsweredFalse. It then reads the value back from where it
 * should have landed: CPrintConfig, CPrintModel, the models of the rig's scene or the simulated
 * printer's SD blocks and cartridge. Saves that report to the user are also checked by the popup
 * scripts the page received.
 */
#include "PageCommandFixture.h"
#include "PrintingRig.h"
#include "PrintingTestSupport.h"
#include "tests/slicer/PipelineFixtures.h"

#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "geometry/CSTLModel.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrintJobParams.h"
#include "printing/PrinterParameterCommands.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

using printing_test::CountOf;
using printing_test::DefaultPrinterRecord;
using printing_test::kAnsweredFalse;
using printing_test::kAnsweredTrue;
using printing_test::PrinterChannel;
using printing_test::PrintingRig;

namespace {

class PrinterParameterCommands : public printing_test::PageCommandTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and the message table filled after it, before a test
        // sends its first command, as some tests compare message texts word for word.
        PageCommandTest::SetUp();
        InitMessageTable();
    }
};

// Adds nCount cubes to the rig's scene (ids 1, 2, ...), each with zero slicing parameters.
void AddCubes(PrintingRig& rig, int nCount)
{
    // The zero parameters make a changed model easy to tell: a layer thickness of 0.0 means that
    // no command has touched it. A fatal assertion in here leaves this helper and not the calling
    // test.
    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
    ASSERT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
    for (int i = 0; i < nCount; ++i)
        ASSERT_NE(rig.Scene().AddModelFile(file, SliceParam{}), 0);
}

SliceParam ModelParam(PrintingRig& rig, std::int32_t nId)
{
    // A fatal assertion can't be used in a function that returns a value, so an unknown id is
    // reported with EXPECT and the test carries on.
    SliceParam param{};
    EXPECT_TRUE(rig.Scene().GetModelSliceParam(nId, param)) << nId;
    return param;
}

tagPrintParam StoredPrintParam()
{
    tagPrintParam param;
    // Thickness and fill style are blanked before loading, so the defaults of a new tagPrintParam
    // can't pass for values that were really stored.
    std::memset(param.dLayerThick, 0, sizeof param.dLayerThick);
    param.nFillStyle = 0;
    CPrintConfig::Instance()->GetPrintParam(param);
    return param;
}

// The printer's record as it lies in one SD block.
tag_KSPrint StoredBlock(PrintingRig& rig, int nBlock)
{
    // Decoding takes the block number along with the bytes, so a caller has to ask for the block
    // that carries the field it wants to compare.
    tag_KSPrint record;
    const std::vector<std::uint8_t> block = rig.Printer().SdBlock(nBlock);
    EXPECT_TRUE(PrinterSDBlocks::Decode(nBlock, block.data(), record)) << nBlock;
    return record;
}

// The built-in record with print profiles of these thicknesses.
tag_KSPrint RecordWithThicknesses(std::initializer_list<double> thicknesses)
{
    tag_KSPrint record = DefaultPrinterRecord();
    // Count and entries are set together, the list order becoming the profile order. The list must
    // not be longer than the record's sets array, which isn't checked here.
    record.nSetCount = static_cast<std::int32_t>(thicknesses.size());
    int i = 0;
    for (const double dThickness : thicknesses)
        record.sets[i++].dValue[1] = dThickness;
    return record;
}

const char* const kSaveSuccessful = "Popup.tips('1',' ','Save successful','3000');";

std::string LevelsParams(const char* height)
{
    // For "200" this gives {"height":"200","pos1":"0.1", and so on up to "pos9":"0.9"}, so level i
    // + 1 is expected to be (i + 1) / 10.
    std::string params = std::string(R"({"height":")") + height + '"';
    for (int i = 1; i <= 9; ++i)
        params += ",\"pos" + std::to_string(i) + "\":\"0." + std::to_string(i) + '"';
    return params + "}";
}

TEST_F(PrinterParameterCommands, CustomizeGivesEachListedModelItsFillPairAndThickness)
{
    PrintingRig rig;
    // Both thicknesses sent below are profiles of this record, so neither is replaced by another
    // value.
    CPrintConfig::Instance()->SetPrinterInfo(RecordWithThicknesses({0.2, 0.3}));
    AddCubes(rig, 5);
    EXPECT_EQ(
        PrintedAnswer("async_print_save_param_customize",
                      R"({"mid":"3|5","nFillStyle":"2|9","dLayerThick":"0.2|0.3","nPrintQuality":"2"})"),
        kAnsweredTrue);
    // The lists are matched by position: model 3 takes style 2 and 0.2, model 5 takes style 9 and
    // 0.3. Style 2 means mode 2 with interval 2.
    const SliceParam third = ModelParam(rig, 3);
    EXPECT_EQ(std::make_pair(third.nFillMode, third.nFillInterval), std::make_pair(2, 2));
    EXPECT_EQ(third.dLayerThick, 0.2);
    const SliceParam fifth = ModelParam(rig, 5);
    // Style 9 isn't refused but becomes mode 0 with interval 4, while the thickness beside it is
    // still taken as sent.
    EXPECT_EQ(std::make_pair(fifth.nFillMode, fifth.nFillInterval), std::make_pair(0, 4));
    EXPECT_EQ(fifth.dLayerThick, 0.3);
    // Model 4 lies between the two listed ids and must stay untouched.
    EXPECT_EQ(ModelParam(rig, 4).dLayerThick, 0.0);
    EXPECT_EQ(StoredPrintParam().nPrintQuality, 2);

    // Lists of different lengths: the print parameters are stored all the same, no model changes.
    EXPECT_EQ(PrintedAnswer("async_print_save_param_customize",
                            R"({"mid":"1|2","nFillStyle":"1|1","dLayerThick":"0.3","nPrintQuality":"3"})"),
              kAnsweredFalse);
    // The quality 3 is stored although the answer is false. Fill style and thickness come back as
    // 4 and "0.2", not as the lists that were sent; the helper had blanked both, so they were read
    // from the configuration.
    const tagPrintParam stored = StoredPrintParam();
    EXPECT_EQ(stored.nPrintQuality, 3);
    EXPECT_EQ(stored.nFillStyle, 4);
    EXPECT_STREQ(stored.dLayerThick, "0.2");
    // Model 1 has a partner in all three lists, and still isn't changed: the lengths are compared
    // before the first model is written.
    EXPECT_EQ(ModelParam(rig, 1).dLayerThick, 0.0);
}

TEST_F(PrinterParameterCommands, PrintSaveStoresTheCheckedRecordAndGivesItToEveryVisibleModel)
{
    struct Case {
        const char* sent;
        const char* stored;
    };
    // "0.25000000001" is cut to its first 7 characters, which name no profile.
    const Case cases[] = {{"0.15", "0.15"}, {"0.25000000001", "0.2"}};
    PrintingRig rig;
    // 0.25 is a profile here on purpose: "0.25000" equals it as a number but not as text, so
    // storing "0.2" shows that the names are compared as text.
    CPrintConfig::Instance()->SetPrinterInfo(RecordWithThicknesses({0.15, 0.2, 0.25}));
    AddCubes(rig, 3);
    rig.Scene().DeleteModel(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        std::list<ModelColor> colors;
        std::int32_t nCount = 0;
        // Puts the scene into its random colour state again in each pass, so that the check at the
        // end of the pass shows the save itself ending it.
        rig.Scene().AssignRandomColors(colors, nCount, true);
        ASSERT_TRUE(rig.Scene().InRandomColorState());

        EXPECT_EQ(
            PrintedAnswer("async_print_save_param", std::string(R"({"nFillStyle":"1","dLayerThick":")") +
                                                        c.sent + R"(","nPrintQuality":"9"})"),
            kAnsweredTrue);
        const tagPrintParam stored = StoredPrintParam();
        EXPECT_STREQ(stored.dLayerThick, c.stored);
        EXPECT_EQ(stored.nFillStyle, 1);
        // The quality 9 that was sent is out of range and is stored as 0, while the command still
        // answers true.
        EXPECT_EQ(stored.nPrintQuality, 0);

        // Built from the configuration just saved, this is what the models should have received;
        // comparing with it covers values such as the line width that the request doesn't name.
        SliceParam built{};
        BuildSliceParam(&built);
        for (const std::int32_t nId : {1, 3}) {
            const SliceParam param = ModelParam(rig, nId);
            EXPECT_EQ(param.dLayerThick, built.dLayerThick) << nId;
            EXPECT_EQ(param.dLineWidth, built.dLineWidth) << nId;
            EXPECT_EQ(std::make_pair(param.nFillMode, param.nFillInterval), std::make_pair(1, 2)) << nId;
        }
        // The deleted model can still be asked for its parameters, but as it is no longer visible
        // the save passes it by.
        EXPECT_EQ(ModelParam(rig, 2).dLayerThick, 0.0);
        EXPECT_FALSE(rig.Scene().InRandomColorState());
    }
    // Ties the result to a plain number. The comparison with the built parameters alone would also
    // hold if both were wrong in the same way.
    EXPECT_EQ(ModelParam(rig, 1).dLayerThick, 0.2);
}

TEST_F(PrinterParameterCommands, LayerSaveStoresCheckedValuesAndFlagsAsOneOrZero)
{
    EXPECT_EQ(
        PrintedAnswer("async_layer_save_param",
                      R"({"nSurfAngle":"35","nSurfLayer":"5","nSupportLayer":"2","nSupportAngle":"60",)"
                      R"("nSupportInterval":"12","nSupportArea":"15","bStableSupport":"7","nHeaterOn":"0",)"
                      R"("bUnSolidModel":"x","bNoRaft":"1","bNoSupport":"-2"})"),
        kAnsweredTrue);
    tagLayerPara stored;
    CPrintConfig::Instance()->GetLayerPara(stored);
    // The angle 35 that was sent isn't accepted and becomes 45, whereas the five numbers after it
    // are stored as sent.
    EXPECT_EQ(stored.nSurfAngle, 45);
    EXPECT_EQ(stored.nSurfLayer, 5);
    EXPECT_EQ(stored.nSupportLayer, 2);
    EXPECT_EQ(stored.nSupportAngle, 60);
    EXPECT_EQ(stored.nSupportInterval, 12);
    EXPECT_EQ(stored.nSupportArea, 15);
    // Sent as "7", "0", "x", "1", "-2" and not at all. Anything that reads as non-zero becomes 1,
    // negative numbers included; text that is no number and an absent flag become 0.
    const std::vector<int> flags = {stored.bStableSupport, stored.nHeaterOn,  stored.bUnSolidModel,
                                    stored.bNoRaft,        stored.bNoSupport, stored.bThinWall};
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 0, 1, 1, 0}));
}

TEST_F(PrinterParameterCommands, NameIsSavedToThePrinterAndLoggedWithTheResult)
{
    PrintingRig rig;
    EXPECT_EQ(PrintedAnswer("async_set_name", R"({"pname":"Workshop 3"})"), kAnsweredTrue);
    const tag_KSPrint stored = StoredBlock(rig, PrinterSDBlocks::kPrinterName);
    // "Workshop 3" has ten characters, so eleven units cover the terminating zero too, and the
    // comparison fails if the name isn't ended properly.
    char16_t units[11];
    std::memcpy(units, stored.szPrinterName, sizeof units);
    EXPECT_EQ(std::u16string(units, 11), std::u16string(u"Workshop 3", 11));
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "async_set_name: 1 Workshop 3\r"), 1);

    // With the printer unplugged the same command must answer false, and its log line starts with
    // 0 instead of 1. The new name keeps the two log lines apart.
    rig.UsbBackend()->Unplug(0);
    EXPECT_EQ(PrintedAnswer("async_set_name", R"({"pname":"Lab"})"), kAnsweredFalse);
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "async_set_name: 0 Lab\r"), 1);
}

TEST_F(PrinterParameterCommands, NozzleHeightRefusedOutOfRangeElseSaved)
{
    PrintingRig rig;
    CPrintConfig::Instance()->SetPrinterInfo(DefaultPrinterRecord());
    // An empty height is refused silently, while 200 is refused with a popup; the empty script
    // list makes sure of the difference.
    EXPECT_EQ(PrintedAnswer("async_set_nozzleheight", R"({"height":""})"), kAnsweredFalse);
    EXPECT_TRUE(rig.Page().Scripts().empty());

    EXPECT_EQ(PrintedAnswer("async_set_nozzleheight", R"({"height":"200"})"), kAnsweredFalse);
    // Lets background work finish before the page's scripts are read.
    ASSERT_TRUE(WaitWorkersIdle());
    const std::string refusal = ToUtf8(g_strNozzleHeightError);
    // Finding the text at position 0 means "starts with". The numbers of the range that follow are
    // left open here, but the popup must repeat the whole message.
    EXPECT_EQ(refusal.rfind("ERROR: Nozzleheight set error</br>Correct range:", 0), 0u) << refusal;
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','" + refusal + "','3000');"});

    EXPECT_EQ(PrintedAnswer("async_set_nozzleheight", R"({"height":"134.6"})"), kAnsweredTrue);
    // The refusal's script is still in the list, so the newest one is looked at.
    EXPECT_EQ(rig.Page().Scripts().back(), kSaveSuccessful);
    EXPECT_EQ(StoredBlock(rig, PrinterSDBlocks::kNozzleHeight).dNozzleHeight, 134.6);
}

TEST_F(PrinterParameterCommands, HeightAndLevelsSavedTogether)
{
    PrintingRig rig;
    CPrintConfig::Instance()->SetPrinterInfo(DefaultPrinterRecord());
    EXPECT_EQ(PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("134.6")), kAnsweredTrue);
    // Two values are saved, but the user is told once.
    EXPECT_EQ(rig.Page().Scripts(), std::vector<std::string>{kSaveSuccessful});
    EXPECT_EQ(StoredBlock(rig, PrinterSDBlocks::kNozzleHeight).dNozzleHeight, 134.6);
    const tag_KSPrint levels = StoredBlock(rig, PrinterSDBlocks::kCompTable);
    // The levels have float precision: 0.3 as a float differs from 0.3 as a double, so the
    // expected value is narrowed in the same way before the exact comparison.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(levels.dCompTable[i], static_cast<float>((i + 1) / 10.0)) << i;
}

TEST_F(PrinterParameterCommands, RefusedHeightOrFailedLevelsShowTheirErrorAndFreeTheNextSave)
{
    PrintingRig rig;
    CPrintConfig::Instance()->SetPrinterInfo(DefaultPrinterRecord());
    EXPECT_EQ(PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("200")), kAnsweredFalse);
    const std::vector<std::string> refused = rig.Page().Scripts();
    // A single script means that the refused height ended the save, with no second popup about the
    // levels.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind("Popup.tips('2','ERROR','ERROR: Nozzleheight set error</br>Correct range:", 0),
              0u)
        << refused[0];
    // The last seven characters hold the popup's final argument: '0' in this command, where the
    // refusal of async_set_nozzleheight passes '3000'.
    EXPECT_EQ(refused[0].substr(refused[0].size() - 7), "','0');");

    // The printer is gone once the height is on it: the levels cannot follow.
    std::atomic<bool> bUnplugged{false};
    // The pacer runs while the save pauses and looks at the printer's block each time. As soon as
    // the new height can be read there it pulls the plug, once, so the failure falls between the
    // two halves of the save.
    rig.Clock().SetPacer([&] {
        const std::vector<std::uint8_t> block = rig.Printer().SdBlock(PrinterSDBlocks::kNozzleHeight);
        tag_KSPrint stored;
        if (!bUnplugged && PrinterSDBlocks::Decode(PrinterSDBlocks::kNozzleHeight, block.data(), stored) &&
            stored.dNozzleHeight == 134.6) {
            bUnplugged = true;
            rig.UsbBackend()->Unplug(0);
        }
    });
    EXPECT_EQ(PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("134.6")), kAnsweredFalse);
    // Without this, a save that failed for some other reason could pass for the intended case.
    EXPECT_TRUE(bUnplugged);
    EXPECT_EQ(rig.Page().Scripts().back(), "Popup.tips('2','ERROR','Level data save error','0');");
    // Both failures must hand the idle flag back as 1; if it stayed taken, later saves would be
    // refused as in SecondSaveWhileOneRunsIsAnsweredFalse.
    EXPECT_EQ(g_bNozzleLevelSaveIdle.load(), 1);
}

TEST_F(PrinterParameterCommands, SecondSaveWhileOneRunsIsAnsweredFalse)
{
    PrintingRig rig;
    CPrintConfig::Instance()->SetPrinterInfo(DefaultPrinterRecord());
    // The first save's pause after its height was saved: a second request from another thread.
    std::atomic<bool> bSent{false};
    std::pair<bool, std::string> second;
    rig.Clock().SetPacer([&] {
        // Later pauses, including those of the third save, return at once; otherwise each of them
        // would start another request.
        if (bSent.exchange(true))
            return;
        std::thread other(
            [&] { second = PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("134.6")); });
        // The join keeps the first save in its pause until the second has its answer, and it makes
        // the write to "second" visible before the test reads it.
        other.join();
    });
    EXPECT_EQ(PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("134.6")), kAnsweredTrue);
    ASSERT_TRUE(bSent);
    EXPECT_EQ(second, kAnsweredFalse);
    // A height other than the first one is used, so finding 134.7 on the printer proves that this
    // save went through after the refusal.
    EXPECT_EQ(PrintedAnswer("async_save_nozzleheight_platlevel", LevelsParams("134.7")), kAnsweredTrue);
    EXPECT_EQ(StoredBlock(rig, PrinterSDBlocks::kNozzleHeight).dNozzleHeight, 134.7);
}

TEST_F(PrinterParameterCommands, JobSlotOutsideZeroToNineIsNine)
{
    // Numbers outside 0 to 9 fall to slot 9, but text that is no number reads as 0, which is a
    // valid slot and stays 0.
    const struct {
        const char* pos;
        std::int32_t nSlot;
    } cases[] = {{"12", 9}, {"-1", 9}, {"3", 3}, {"0", 0}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        // 5 isn't the expected result of any case, so a command that changed nothing would be
        // noticed.
        CPrintModel::Instance()->m_nPrintJobPos = 5;
        EXPECT_EQ(
            PrintedAnswer("async_reprint_set_printjob_position", std::string(R"({"pos":")") + c.pos + "\"}"),
            kAnsweredTrue);
        EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, c.nSlot);
    }
}

TEST_F(PrinterParameterCommands, LevelingFlagFollowsSet)
{
    // As with the layer flags, any non-zero number gives 1, while "x" and empty text give 0.
    const struct {
        const char* set;
        int nFlag;
    } cases[] = {{"1", 1}, {"0", 0}, {"7", 1}, {"x", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // 9 is neither of the two results, so the flag must really have been written.
        CPrintModel::Instance()->m_bPlatLevelMove = 9;
        EXPECT_EQ(PrintedAnswer("async_set_leveling", std::string(R"({"set":")") + c.set + "\"}"),
                  kAnsweredTrue);
        EXPECT_EQ(CPrintModel::Instance()->m_bPlatLevelMove, c.nFlag);
    }
}

TEST_F(PrinterParameterCommands, ParameterPageOpenAndClose)
{
    PrintingRig rig;
    EXPECT_EQ(PrintedAnswer("async_print_start_page"), kAnsweredTrue);
    EXPECT_EQ(rig.Scene().Calls(), (std::vector<std::string>{"SetShowModelInfo 0", "SetParamPageOpen 1"}));
    EXPECT_EQ(PrintedAnswer("async_print_exit_page"), kAnsweredTrue);
    // The call list keeps growing, so the two calls of the opening come first again. On closing,
    // the colours are restored before the page is marked closed, and the redraw comes last, when
    // all the changes are made.
    EXPECT_EQ(rig.Scene().Calls(),
              (std::vector<std::string>{"SetShowModelInfo 0", "SetParamPageOpen 1", "RestoreModelColors",
                                        "SetParamPageOpen 0", "DestroyContextMenu", "RequestRedraw"}));
}

// The material on the printer: in the cartridge record from firmware 351 on (type 1: 210 degrees
// halved and density 124; any other: 270 and 105), in the description's SD block before it.
TEST_F(PrinterParameterCommands, MaterialGoesToTheCartridgeOrTheRecord)
{
    // The expected bytes are type, 0, half the temperature and density. 210 gives 105 and 270
    // gives 135, which fits into a byte where 270 would not; a type that isn't a number counts as
    // 2. An empty list marks the firmware without a cartridge record.
    const struct {
        std::int32_t nFirmware;
        const char* type;
        const char* weight;
        std::vector<int> cartridge;
    } cases[] = {
        {352, "1", "250", {1, 0, 105, 124}},
        {352, "x", "250.9", {2, 0, 135, 105}},
        {347, "1", "250", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + std::to_string(c.nFirmware));
        PrinterSimConfig printer;
        printer.nFirmwareVersion = c.nFirmware;
        PrintingRig rig{PrinterChannel::kUsb, printer};
        // The firmware number decides where the material goes, so the configuration has to read it
        // from this case's printer before the command is sent.
        ASSERT_TRUE(CPrintConfig::Instance()->GetPrinterInformation());
        EXPECT_EQ(PrintedAnswer("async_material_save_param",
                                std::string(R"({"type":")") + c.type + R"(","weight":")" + c.weight + "\"}"),
                  kAnsweredTrue);
        const std::vector<std::uint8_t> fields = rig.Printer().CartridgeFields();
        if (c.cartridge.empty()) {
            EXPECT_TRUE(fields.empty());
            // The older firmware keeps the amount as a thousandth of the number sent: 250 becomes
            // 0.25.
            EXPECT_EQ(StoredBlock(rig, PrinterSDBlocks::kMaterial1).dMaterialTotal1, 0.25);
            continue;
        }
        // The weight takes four bytes from offset 13, so the record needs at least 17.
        ASSERT_GE(fields.size(), 17u);
        EXPECT_EQ((std::vector<int>{fields[5], fields[6], fields[7], fields[8]}), c.cartridge);
        std::int32_t nMilligrams = 0;
        // Offset 13 isn't aligned for a 32-bit integer, so the bytes are copied out instead of
        // being read through a cast pointer.
        std::memcpy(&nMilligrams, fields.data() + 13, sizeof nMilligrams);
        // Holds for "250.9" too: the fraction is dropped before multiplying by 1000, so the result
        // is 250000 and not 250900.
        EXPECT_EQ(nMilligrams, 250000);
    }
}

} // namespace
