/*
 * Checks the page commands that read printing state: the repeating status query and its cancel,
 * layer, platform and print parameters, printer information and job slots. A test prepares state
 * in CPrintConfig or on the rig's simulated printer and scene, sends a command by name and
 * compares the JSON answer, usually as an ordered list of name and text pairs. The status query
 * runs in a worker and keeps answering until it is cancelled or the program exits, so those tests
 * must end their loops and wait for idle workers. The last two tests run a whole print job and
 * compare what the page is shown with the job's own progress and stored record.
 */
#include "PageCommandFixture.h"
#include "HoldingClock.h"
#include "PrintJobSupport.h"
#include "PrintingRig.h"
#include "PrintingTestSupport.h"
#include "tests/slicer/PipelineFixtures.h"

#include "Interface/ChromeBrowserCallback.h"
#include "base/TextUtils.h"
#include "geometry/CSTLModel.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/tagLayerPara.h"
#include "printerlink/tagPrintJob.h"
#include "slicer/PrintProgress.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using printing_test::MemberText;
using printing_test::SnapshotMembers;
using printing_test::WaitFor;

namespace {

class PrinterPageCommands : public printing_test::PageCommandTest {
protected:
    // The snapshots a status query has answered so far, in order.
    std::vector<SnapshotMembers> StatusAnswers(std::int64_t nId) const
    {
        // The parsed tree owns the nodes that the inner loop walks, so it has to live until the
        // end of the pass; the unique_ptr then frees it with cJSON_Delete.
        std::vector<SnapshotMembers> answers;
        for (const page_test::Delivery& delivery : m_router->Deliveries(nId)) {
            const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(delivery.text.c_str()),
                                                                         &cJSON_Delete);
            // The entry is added before the answer is looked into, so text that doesn't parse or
            // has no "result" gives an empty member list, and index i here stays delivery i of the
            // router.
            SnapshotMembers& members = answers.emplace_back();
            const cJSON* result = cJSON_GetObjectItem(answer.get(), "result");
            // Following child and next keeps the members in the order in which they were sent. A
            // value that isn't a string has no valuestring, so it becomes "not text" and fails a
            // comparison instead of passing as a number.
            for (const cJSON* member = result != nullptr ? result->child : nullptr; member != nullptr;
                 member = member->next)
                members.emplace_back(member->string, cJSON_IsString(member) ? member->valuestring : "not text");
        }
        return answers;
    }

    static void CancelStatusQuery()
    {
        // Calls the handler directly instead of sending a command through the router, so the
        // cancel itself adds no delivery that a test would have to tell apart from the query's
        // answers.
        ChromeBrowserCallback::async_read_printer_status_cancel(nullptr, nullptr, nullptr, 0);
    }
};

// The loop waits first, then answers. At the waits that reach 2000, 4000 and 6000 ms the hook
// counts 0, 1 and 2 answers; the cancel falls into the third wait, yet that wait still ends with
// an answer, which makes three deliveries.
TEST_F(PrinterPageCommands, StatusQueryCancelledAtFiveSecondsAnswersAtTwoFourAndSix)
{
    // The cancel handler runs when the clock passes 5 s; the query stays open at the router so
    // that an answer after the cancel is seen. Each entry: answers sent before a 2000 ms wait.
    std::vector<std::size_t> answersBeforeWait;
    std::int64_t nId = 0;
    std::atomic<bool> bCancelled{false};
    m_clock.SetHook([&](long long reachedMs) {
        answersBeforeWait.push_back(m_router->Deliveries(nId).size());
        // The exchange lets the cancel through once. A second one would find no loop to end and
        // would stop the next query early, as CancelWithoutLoopEndsTheNextLoopAfterOneAnswer
        // shows.
        if (reachedMs >= 5000 && !bCancelled.exchange(true))
            CancelStatusQuery();
    });
    nId = Send("async_read_printer_status", true);
    ASSERT_TRUE(WaitWorkersIdle());

    EXPECT_EQ(answersBeforeWait, (std::vector<std::size_t>{0, 1, 2}));
    const auto deliveries = m_router->Deliveries(nId);
    ASSERT_EQ(deliveries.size(), 3u);
    for (const auto& delivery : deliveries) {
        EXPECT_TRUE(delivery.bSuccess);
        const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(delivery.text.c_str()),
                                                                     &cJSON_Delete);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(answer.get(), "protocol")), "win://");
        EXPECT_TRUE(cJSON_IsString(
            cJSON_GetObjectItem(cJSON_GetObjectItem(answer.get(), "result"), "m_nPrinterStatus")));
    }
    EXPECT_TRUE(m_router->IsOpen(nId));
}

TEST_F(PrinterPageCommands, TwoStatusQueriesEndAfterTwoCancels)
{
    const std::int64_t nFirst = Send("async_read_printer_status", true);
    const std::int64_t nSecond = Send("async_read_printer_status", true);
    // An answer from both queries proves that both loops are really running; without this the
    // worker count of 2 could be read before they have got going.
    AwaitAnswers(nFirst);
    AwaitAnswers(nSecond);
    ASSERT_EQ(WorkerCounter::Shell().Running(), 2u);

    // One cancel has to end one loop and leave the other running, so the count goes from 2 to 1
    // and not to 0.
    CancelStatusQuery();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // This polls in real time. The 30 seconds are a ceiling for a failing run, and the check after
    // the loop reports the count if the deadline passes.
    while (WorkerCounter::Shell().Running() != 1u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(WorkerCounter::Shell().Running(), 1u);
    // Sent after the first cancel has visibly been taken up, so the two requests can't merge into
    // one and leave a loop behind.
    CancelStatusQuery();
    EXPECT_TRUE(WaitWorkersIdle());
}

TEST_F(PrinterPageCommands, ShutdownWaitsForEveryStatusLoop)
{
    const std::int64_t nFirst = Send("async_read_printer_status", true);
    const std::int64_t nSecond = Send("async_read_printer_status", true);
    AwaitAnswers(nFirst);
    AwaitAnswers(nSecond);

    // No cancel is sent here: the release of the exit alone has to end both loops.
    m_exit.Release();
    ASSERT_TRUE(WaitWorkersIdle());
    // A std::thread that is still joinable when it is destroyed terminates the program, so the
    // handle must own no thread once shutdown is through.
    EXPECT_FALSE(g_hStatusThread.joinable());
}

TEST_F(PrinterPageCommands, CancelWithoutLoopEndsTheNextLoopAfterOneAnswer)
{
    // A cancel with no loop running isn't lost but kept for the next one. That loop still gives
    // one answer before it stops, because the request takes effect after an answer and not in
    // front of it.
    CancelStatusQuery();
    const std::int64_t nId = Send("async_read_printer_status", true);
    ASSERT_TRUE(WaitWorkersIdle());
    EXPECT_EQ(m_router->Deliveries(nId).size(), 1u);
}

// The comparison with an answer is by position as well as by content, so the order of these twelve
// entries is part of what is expected.
const SnapshotMembers kDefaultLayerPara = {
    {"nSurfAngle", "45"},  {"nSurfLayer", "3"},    {"nSupportLayer", "3"},  {"nSupportAngle", "30"},
    {"nSupportInterval", "8"}, {"nSupportArea", "3"}, {"bStableSupport", "0"}, {"nHeaterOn", "0"},
    {"bUnSolidModel", "1"}, {"bNoRaft", "0"},     {"bNoSupport", "0"},     {"bThinWall", "0"},
};

TEST_F(PrinterPageCommands, LayerParametersAsStoredOrDefault)
{
    struct Case {
        const char* name;
        bool bStore;
        const char* method;
        SnapshotMembers expected;
    };
    SnapshotMembers stored = kDefaultLayerPara;
    // Positions 9 and 11 are bNoRaft and bThinWall, the two flags that the storing cases set
    // below. Inserting or moving an entry in kDefaultLayerPara means changing these indexes too.
    stored[9].second = "1";
    stored[11].second = "1";
    // The cases that store nothing must come first, since parameters saved in one pass are still
    // there in the next. The last case shows that the default command ignores what is stored.
    const std::vector<Case> cases = {
        {"read, nothing stored", false, "async_layer_read_param", kDefaultLayerPara},
        {"default, nothing stored", false, "async_layer_getdefult_param", kDefaultLayerPara},
        {"read, flags stored", true, "async_layer_read_param", stored},
        {"default, flags stored", true, "async_layer_getdefult_param", kDefaultLayerPara},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bStore) {
            // Just two flags are changed, so the expected answer also requires a freshly
            // constructed tagLayerPara to hold the same defaults as kDefaultLayerPara.
            tagLayerPara para;
            para.bNoRaft = 1;
            para.bThinWall = 1;
            ASSERT_TRUE(CPrintConfig::Instance()->SaveLayerPara(para));
        }
        EXPECT_EQ(ObjectAnswer(c.method), c.expected);
    }
}

TEST_F(PrinterPageCommands, PlatformLevelsOfTheRecordInOrder)
{
    CPrintConfig::Instance()->SetPrinterInfo(printing_test::DefaultPrinterRecord());
    const SnapshotMembers expected = {{"pos1", "1.16"}, {"pos2", "0.9"},  {"pos3", "0.88"},
                                      {"pos4", "0.73"}, {"pos5", "0.56"}, {"pos6", "0.39"},
                                      {"pos7", "0.39"}, {"pos8", "0.15"}, {"pos9", "0"}};
    EXPECT_EQ(ObjectAnswer("async_plat_read_param"), expected);
    // The log counts the levels from zero: 8 is the entry that the page gets as pos9, followed by
    // its value 0.
    EXPECT_NE(m_shell.LogText().find("async_plat_read_param:8 0"), std::string::npos);
}

TEST_F(PrinterPageCommands, PrinterInfoWithoutPrinterAndWhileSending)
{
    const auto answer = PrintedAnswer("async_read_printer_info");
    EXPECT_TRUE(answer.first);
    EXPECT_NE(answer.second.find(R"("m_nFirmwareVer":"347")"), std::string::npos) << answer.second;

    // The record differs from the default one in its firmware number, so 352 in the next answer
    // can come from nowhere but the saved settings.
    tag_KSPrint stored = printing_test::DefaultPrinterRecord();
    stored.nFirmwareVer = 352;
    ASSERT_TRUE(CPrintConfig::SavePrinterInfoToConfig(stored));
    const auto fromSettings = PrintedAnswer("async_read_printer_info");
    EXPECT_TRUE(fromSettings.first);
    EXPECT_NE(fromSettings.second.find(R"("m_nFirmwareVer":"352")"), std::string::npos) << fromSettings.second;

    // While the sending flag is set the query is refused with an error text instead of a record.
    // The flag belongs to the shared CPrintConfig object, so it is cleared again by hand.
    CPrintConfig::Instance()->m_bSendIsRuning = true;
    EXPECT_EQ(PrintedAnswer("async_read_printer_info"), std::make_pair(false, std::string(R"({"ret":"ERROR"})")));
    CPrintConfig::Instance()->m_bSendIsRuning = false;
}

TEST_F(PrinterPageCommands, PrintParametersWithTheRecordsLayerThicknesses)
{
    struct Case {
        const char* name;
        std::vector<double> thicknesses;
        const char* count;
        const char* layers;
    };
    const std::vector<Case> cases = {
        {"three sets", {0.1, 0.2, 0.3}, "3", "0.1|0.2|0.3"},
        {"one set", {0.25}, "1", "0.25"},
        {"no set", {}, "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a new record in each pass keeps the thicknesses of the case before out of
        // this one. Entry 1 of a set's dValue is its layer thickness.
        tag_KSPrint printer = printing_test::DefaultPrinterRecord();
        printer.nSetCount = static_cast<std::int32_t>(c.thicknesses.size());
        for (std::size_t i = 0; i < c.thicknesses.size(); ++i)
            printer.sets[i].dValue[1] = c.thicknesses[i];
        CPrintConfig::Instance()->SetPrinterInfo(printer);
        // The chosen thickness stays "0.2" even if the record has no such profile, as with the
        // single 0.25; "layer" lists the profiles joined by "|", and is empty for a count of 0.
        const SnapshotMembers expected = {{"nFillStyle", "4"},     {"dLayerThick", "0.2"}, {"nPrintQuality", "0"},
                                          {"nModelCount", "0"},    {"count_layer", c.count}, {"layer", c.layers}};
        EXPECT_EQ(ObjectAnswer("async_print_read_param"), expected);
    }
}

TEST_F(PrinterPageCommands, CustomizeReadWithoutVisibleModelAnswersFalse)
{
    EXPECT_EQ(PrintedAnswer("async_print_read_param_customize"), std::make_pair(false, std::string("false")));
}

// A job-information block as the printer keeps it in the SD block of its slot (100 + slot).
std::vector<std::uint8_t> JobBlock(const std::u16string& name, std::size_t nNameUnits, std::uint8_t nYear,
                                   std::uint8_t nMonth, std::uint8_t nDay, std::uint8_t nHour, std::uint8_t nMinute)
{
    // The caller must keep nNameUnits within both the name's length and the space in szName, two
    // bytes to a unit, because the copy loop checks neither.
    tagPrintJob job;
    job.nFlags = tagPrintJob::kValid;
    job.nYear = nYear;
    job.nMonth = nMonth;
    job.nDay = nDay;
    job.nHour = nHour;
    job.nMinute = nMinute;
    for (std::size_t i = 0; i < nNameUnits; ++i) {
        // Writes UTF-16 units low byte first: 'c' is 0x0063 and becomes the bytes 0x63, 0x00.
        job.szName[2 * i] = static_cast<char>(name[i] & 0xFF);
        job.szName[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&job);
    // The block is the struct's memory byte for byte, so the layout of tagPrintJob is the format
    // that the simulated printer hands out.
    return {bytes, bytes + sizeof job};
}

TEST_F(PrinterPageCommands, JobSlotsShowNameAndDateOfEachSlot)
{
    printing_test::PrintingRig rig;
    // Block 109 is slot 9 and block 102 is slot 2. The year is stored as one byte and shown
    // without a century, so 16 becomes "0016".
    rig.Printer().SetSdBlock(109, JobBlock(u"cube", 4, 16, 5, 3, 10, 20));
    rig.Printer().SetSdBlock(102, JobBlock(u"abcdefghijklmnop", 16, 26, 12, 31, 23, 59));
    const SnapshotMembers members = ObjectAnswer("async_reprint_get_printjob_info");
    // Fatal, because the loop below indexes ten entries; the answer has a member for empty slots
    // too.
    ASSERT_EQ(members.size(), 10u);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(members[n].first, "pos" + std::to_string(n));
    EXPECT_EQ(MemberText(members, "pos9"), "cube|0016/05/03 10:20");
    EXPECT_EQ(MemberText(members, "pos2"), "abcdefghijklmnop|0026/12/31 23:59");
}

TEST_F(PrinterPageCommands, JobSlotsWhileTheGateIsHeldAreEmptyAndAskNothing)
{
    printing_test::PrintingRig rig;
    rig.Printer().SetSdBlock(109, JobBlock(u"cube", 4, 16, 5, 3, 10, 20));
    // Holding the gate here stands for a job that is using the printer. The query must then answer
    // at once with empty slots, even for slot 9, which does have a job.
    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    const std::size_t nCommandsBefore = rig.Printer().ReceivedCommands().size();
    const SnapshotMembers members = ObjectAnswer("async_reprint_get_printjob_info");
    // Released before the first assertion, since a fatal failure returns from the test and would
    // leave the shared gate locked for whatever runs next.
    PrinterCtrl::Instance().Unlock();
    ASSERT_EQ(members.size(), 10u);
    for (const auto& [name, text] : members)
        EXPECT_EQ(text, "|0000/00/00 00:00") << name;
    EXPECT_EQ(rig.Printer().ReceivedCommands().size(), nCommandsBefore);
}

TEST_F(PrinterPageCommands, TwoVisibleModelsGiveTheirIdsAndColoursAndTheirCount)
{
    printing_test::PrintingRig rig;
    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
    ASSERT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
    // Loading one file twice still gives two models with ids of their own, listed below in the
    // order of adding.
    const std::int32_t nFirst = rig.Scene().AddModelFile(file, SliceParam{});
    const std::int32_t nSecond = rig.Scene().AddModelFile(file, SliceParam{});

    const SnapshotMembers members = ObjectAnswer("async_print_read_param_customize");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], std::make_pair(std::string("mid"), ToString(nFirst) + "|" + ToString(nSecond)));
    EXPECT_EQ(members[1].first, "color");
    std::smatch match;
    // The whole text must be two six-digit upper-case hex colours. The match keeps iterators into
    // members[1].second, so that string has to outlive it.
    ASSERT_TRUE(std::regex_match(members[1].second, match, std::regex("([0-9A-F]{6})\\|([0-9A-F]{6})")))
        << members[1].second;
    EXPECT_NE(match[1].str(), match[2].str());
    EXPECT_EQ(MemberText(ObjectAnswer("async_print_read_param"), "nModelCount"), "2");
}

// The page's commands while the program prints: the rig's printer, scene and clock in place of
// the fixture's clock.
class PageStatusEndToEnd : public PrinterPageCommands {};

// The main page's status query while a cube prints on a printer that steps through its job: it
// shows the sending progress, then the layer and the percent of the printer as the status cycle
// reads them, up to the job's last layer.
TEST_F(PageStatusEndToEnd, StatusQueryDuringPrint)
{
    const std::unique_ptr<printing_test::PrintingRig> pRig = printing_test::CubeRig(347);
    printing_test::PrintingRig& rig = *pRig;
    rig.Printer().Jobs().Configure({.nRunPerCommand = 50});
    // Sent before the job starts, so that the loop is already answering when the sending progress
    // appears.
    const std::int64_t nId = Send("async_read_printer_status", true);
    // Compares with the live counter at the moment of the call. It works inside the hook because
    // sending is held there, and after the job as long as the counter keeps its final value.
    const auto showsSending = [](const SnapshotMembers& answer) {
        return MemberText(answer, "m_bSendIsRuning") == "1" &&
               MemberText(answer, "m_nSend_CurLayer") == std::to_string(g_PrintProgress.nCurLayer.load());
    };
    // Every record sent, the sending thread waits until the page has seen that; the status cycle
    // then starts, as the gate is the job's until now.
    printing_test::HoldingClock clock(rig.Clock(), printing_test::HoldingClock::kAllSentWait, [&] {
        // The result isn't checked here; if the page never shows the progress, the job goes on and
        // the search for a sending answer fails further down.
        WaitFor([&] {
            const std::vector<SnapshotMembers> answers = StatusAnswers(nId);
            return std::any_of(answers.begin(), answers.end(), showsSending);
        });
        rig.RunStatusCycle();
    });
    printing_test::RunJob(false, 1000);
    // Read after RunJob, because the job itself fills in the total number of layers.
    const std::string lastLayer = std::to_string(g_PrintProgress.nTotalLayer.load());
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<SnapshotMembers> answers = StatusAnswers(nId);
        return !answers.empty() && MemberText(answers.back(), "m_nCurLayer") == lastLayer;
    }));
    // Cancelled after the last layer has been seen, and the workers are idle before the answers
    // are collected again, so the list below is final.
    CancelStatusQuery();
    ASSERT_TRUE(WaitWorkersIdle());
    rig.StopStatusCycle();

    const std::vector<SnapshotMembers> answers = StatusAnswers(nId);
    const auto sending = std::find_if(answers.begin(), answers.end(), showsSending);
    ASSERT_NE(sending, answers.end());
    std::vector<int> layers;
    std::vector<int> percents;
    for (auto answer = sending; answer != answers.end(); ++answer) {
        const int nLayer = std::stoi(MemberText(*answer, "m_nCurLayer"));
        // Keeps one entry for each change of layer and drops zeros: 0, 0, 3, 3, 7 gives 3, 7.
        // Testing for "different" and not for "greater" keeps a step backwards in the list, where
        // the sorted check finds it.
        if (nLayer > 0 && (layers.empty() || nLayer != layers.back())) {
            layers.push_back(nLayer);
            percents.push_back(std::stoi(MemberText(*answer, "m_nRemainPercent")));
        }
    }
    EXPECT_GE(layers.size(), 2u);
    EXPECT_TRUE(std::is_sorted(layers.begin(), layers.end()));
    // Whatever the name m_nRemainPercent suggests, the value is expected to grow with the layers.
    // Sorted alone would accept a constant value, so the next check demands a real rise.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.front(), percents.back());
    EXPECT_EQ(std::to_string(layers.back()), lastLayer);
}

// After a print the job slots show the job in slot 9 under its models' file names, with the date
// the printer stored; the other slots are empty.
TEST_F(PageStatusEndToEnd, JobSlotsAfterPrint)
{
    const std::unique_ptr<printing_test::PrintingRig> pRig = printing_test::CubeRig(347);
    printing_test::RunJob(false, 1000);
    const tagPrintJob job = printing_test::StoredJobInfo(*pRig, 9);
    char date[40];
    // Builds the date in the format of the slot text from the block the printer stored, so the
    // test depends on no fixed day.
    std::snprintf(date, sizeof(date), "%04d/%02d/%02d %02d:%02d", job.nYear, job.nMonth, job.nDay, job.nHour,
                  job.nMinute);
    // Rules out an empty block, whose month 0 would otherwise produce a matching date of zeros.
    EXPECT_GT(job.nMonth, 0);

    const SnapshotMembers members = ObjectAnswer("async_reprint_get_printjob_info");
    ASSERT_EQ(members.size(), 10u);
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(members[n].second, "|0000/00/00 00:00") << members[n].first;
    EXPECT_EQ(MemberText(members, "pos9"), std::string("cube.stl|") + date);
}

} // namespace
