/*
 * Runs whole print jobs through CPrintJob against a sink that records what a printer would be
 * given, then compares records, calls and results. A test puts sliced layers into the global
 * g_SlicedModels with SliceInto, and the job compiles them and hands them to the sink. The list is
 * expected to be empty after a job, whether it succeeded or not, so a further run needs a new
 * SliceInto. Firmware 346 gets a streamed job that runs its start program from ROM, while firmware
 * 347 gets whole blocks with the ROM programs inlined. PrintProgress carries the result, and also
 * questions and stops between the job and its caller.
 */
#include "PrintJobFixtures.h"

#include "printerlink/SystemVarIndex.h"
#include "slicer/CJobTransfer.h"
#include "slicer/CPrintJob.h"
#include "tests/support/CRecordingJobSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace print_job_test;

namespace {

// One job through a recording sink, on the engine's sliced models.
struct SinkJob {
    explicit SinkJob(int nFirmware = 346) : printer(compiler_test::MakePrinter(nFirmware))
    {
        // The totals are in kilograms while a job's need is in grams, so 1.0 means 1000 g, enough
        // for these small models to print without a question that nobody here would answer.
        printer.dMaterialTotal1 = 1.0;
        printer.dMaterialTotal2 = 1.0;
        printer.nMaterial1 = 1;
        progress.nAsk = PrintProgress::kAskAllowed;
        for (int n : kRomPrograms)
            sink.SetRomProgram(n, RomRecords(n, kRomLength));
        // One thread is the default; tests about threads raise the number before they call Run.
        job.nThreads = 1;
    }
    int Run(const double* pTemperatures = nullptr)
    {
        return job.Run(nullptr, &printer, 0, &mode, nullptr, &progress, pTemperatures);
    }
    bool Called(const std::string& strCall) const
    {
        return std::find(sink.Calls().begin(), sink.Calls().end(), strCall) != sink.Calls().end();
    }

    tag_KSPrint printer;
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    CSimClock clock{true};
    CRecordingJobSink sink;
    tagPrintJobState state;
    // Members are built in the order they are declared, so the sink, state and clock must stand
    // above the job that is made from them.
    CPrintJob job{sink, state, clock};
};

bool IsVar(const ProgCmd& r, int nVar, int nValue)
{
    return r.nType == PC_SET_VAR && r.ArgInt32(0) == nVar && r.ArgInt32(1) == nValue;
}

} // namespace

TEST(PrintJob, AStreamedJobSendsItsPreambleThenTheLayersAndStarts)
{
    SliceInto(Cube(3));
    SinkJob job;
    const double temperatures[3] = {215.0, 0.0, 55.0};
    ASSERT_EQ(job.Run(temperatures), PRINT_DONE);
    EXPECT_EQ(job.progress.nResult, PRINT_DONE);
    EXPECT_EQ(job.progress.nTotalLayer, 3);
    EXPECT_GT(job.progress.dMaterial, 0.0);
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);

    const std::vector<ProgCmd>& r = job.sink.Records();
    ASSERT_GT(r.size(), 7u);
    // In the preamble both nozzle values are ten above the ones given, 215 becoming 225 and 0
    // becoming 10, while the platform keeps its 55. The heaters set through the sink itself have
    // nozzle 2 at 0.
    EXPECT_TRUE(IsVar(r[0], 57, 225));
    EXPECT_TRUE(IsVar(r[1], 58, 10));
    EXPECT_TRUE(IsVar(r[2], 59, 55));
    EXPECT_TRUE(IsVar(r[3], 77, static_cast<int>(job.progress.dTotalTime)));
    EXPECT_TRUE(IsVar(r[4], 76, 0));
    EXPECT_EQ(r[5].nType, PC_RUN_ROM);
    EXPECT_EQ(r[5].ArgInt32(0), 2);
    EXPECT_EQ((job.sink.heaters), (std::array<int, 3>{225, 0, 55}));
    // The last layer reports the whole job done, then the tail ends it.
    EXPECT_EQ(r.back().nType, PC_END);
    // Starting at -1 makes the test fail too if no record for variable 76 is found.
    int nLastPercent = -1;
    for (const ProgCmd& c : r)
        if (c.nType == PC_SET_VAR && c.ArgInt32(0) == 76)
            nLastPercent = c.ArgInt32(1);
    EXPECT_EQ(nLastPercent, 100);
    // The job's information is written first as not valid and later as valid, so a job that breaks
    // off in between leaves no block that counts.
    EXPECT_EQ(job.sink.jobInfoValid, (std::vector<bool>{false, true}));
    EXPECT_EQ(job.sink.Calls().back(), "StartJob");
    // A streamed job starts program 2 with PC_RUN_ROM, so it has no need to read the program's
    // records.
    EXPECT_FALSE(job.Called("ReadRomProgram 2"));
    EXPECT_TRUE(job.Called("OpenProgram 0"));
}

TEST(PrintJob, ABlockJobReadsTheRomsAndInlinesTheStartAndEnd)
{
    SliceInto(Cube(2));
    SinkJob job(347);
    ASSERT_EQ(job.Run(), PRINT_DONE);
    // The slice skips the sink's first call and takes the next four, which must be the ROM reads
    // in this order.
    const std::vector<std::string> reads(job.sink.Calls().begin() + 1, job.sink.Calls().begin() + 5);
    EXPECT_EQ(reads, (std::vector<std::string>{"ReadRomProgram 2", "ReadRomProgram 5", "ReadRomProgram 12",
                                               "ReadRomProgram 13"}));
    const std::vector<ProgCmd>& r = job.sink.Records();
    // The program goes out in whole blocks, so the last one has to be filled up to kBlockRecords.
    ASSERT_EQ(r.size() % CJobTransfer::kBlockRecords, 0u);
    // PLA defaults without a temperature array: 230 first layer, nozzle 2 at 20, platform 50.
    EXPECT_TRUE(IsVar(r[0], 57, 230));
    EXPECT_TRUE(IsVar(r[1], 58, 20));
    EXPECT_TRUE(IsVar(r[2], 59, 50));
    // Records 0 to 4 are the preamble. From record 5 on, where a streamed job has its PC_RUN_ROM,
    // stand the records of the start program itself. The test programs mark their records with
    // variable 200 + n, hence 202 for program 2 here and 205 for program 5 below.
    for (int i = 0; i < kRomLength; ++i)
        EXPECT_TRUE(IsVar(r[5 + static_cast<std::size_t>(i)], 202, i)) << i;
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const ProgCmd& c) { return c.nType == PC_RUN_ROM; }), 0);
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const ProgCmd& c) { return c.ArgInt32(0) == 205; }),
              kRomLength);
}

// The layers are compiled a run at a time; the empty layer and the data after it are found within
// a run and across the end of one.
TEST(PrintJob, ADataLayerAfterAnEmptyLayerIsRefused)
{
    const int nRun = static_cast<int>(CPrintJob::kLayersPerCall);
    for (const int nEmpty : {3, nRun, nRun + 1}) {
        SCOPED_TRACE(nEmpty);
        // With nRun + 2 layers there is still a data layer after an empty layer nRun + 1, and the
        // minimum of 4 keeps one after layer 3 even if runs are short.
        std::vector<Kind> layers = Cube(std::max(4, nRun + 2));
        layers[static_cast<std::size_t>(nEmpty) - 1] = Kind::kEmpty;
        SliceInto(layers);
        SinkJob job;
        job.job.nThreads = 3;
        EXPECT_EQ(job.Run(), PRINT_DATA_AFTER_EMPTY);
        // The progress names the empty layer, not the data layer that follows it.
        EXPECT_EQ(job.progress.nCurLayer, nEmpty);
        // The program must not be opened even when the empty layer lies in the second run, so the
        // layers of the first run may not go out before the later ones have been looked at.
        EXPECT_FALSE(job.Called("OpenProgram 0"));
        EXPECT_EQ(g_SlicedModels.GetCount(), 0);
    }
}

// Each layer's progress records and pause come right after the layer, also at the end of a run of
// layers compiled together and on the last layer, whose pause comes before the job's tail.
TEST(PrintJob, PausesFollowTheirLayersProgressAcrossRuns)
{
    const int nRun = static_cast<int>(CPrintJob::kLayersPerCall);
    const int nLayers = nRun + 2;
    SliceInto(Cube(nLayers));
    SinkJob job;
    job.job.nThreads = 4;
    job.mode.nPauseLayer[0] = nRun;
    job.mode.nPauseLayer[1] = nLayers;
    ASSERT_EQ(job.Run(), PRINT_DONE);
    const std::vector<ProgCmd>& r = job.sink.Records();
    std::vector<int> pausedAt;
    int nLayer = 0;
    // nLayer follows the records that set the current layer, so that each pause found is noted
    // with the layer it belongs to.
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i].nType == PC_SET_VAR && r[i].ArgInt32(0) == SV_CUR_LAYER)
            nLayer = r[i].ArgInt32(1);
        if (!IsVar(r[i], SV_PAUSE_FLAG, 1))
            continue;
        pausedAt.push_back(nLayer);
        // The pause flag is the sixth record after variable 76 and the seventh after variable 77.
        // Without this check i - 7 could wrap round, as i is unsigned.
        ASSERT_GE(i, 7u);
        EXPECT_EQ(r[i - 6].ArgInt32(0), 76);
        EXPECT_EQ(r[i - 7].ArgInt32(0), 77);
    }
    EXPECT_EQ(pausedAt, (std::vector<int>{nRun, nLayers}));
    EXPECT_EQ(nLayer, nLayers);
    // The first record that sets the platform heater to 0 marks the start of the tail, so the
    // record just before it is the last one from the layers.
    const auto tail =
        std::find_if(r.begin(), r.end(), [](const ProgCmd& c) { return IsVar(c, SV_HEATER_PLATFORM, 0); });
    ASSERT_NE(tail, r.end());
    EXPECT_TRUE(IsVar(*(tail - 1), SV_PRINTER_STATUS, 3));
}

TEST(PrintJob, AJobEstimatedAtNoTimeReportsNoShare)
{
    SliceInto({Kind::kEmpty, Kind::kEmpty});
    SinkJob job;
    ASSERT_EQ(job.Run(), PRINT_DONE);
    // With a total time of 0 there is nothing to divide by, so each record of the share must say
    // 0, even at the end, where other jobs report 100.
    ASSERT_EQ(job.progress.dTotalTime, 0.0);
    for (const ProgCmd& c : job.sink.Records())
        if (c.nType == PC_SET_VAR && c.ArgInt32(0) == 76) {
            EXPECT_EQ(c.ArgInt32(1), 0);
        }
}

TEST(PrintJob, TheModelPartLiesAboveTheSupportsByWhatTheAdhesionLeaves)
{
    SliceInto({Kind::kSupported, Kind::kSupported});
    SinkJob job;
    job.printer.sets[0].dValue[1] = 0.2;
    ASSERT_EQ(job.Run(), PRINT_DONE);
    // Run writes the gap back into the caller's printer record. For a layer thickness of 0.2,
    // which is profile value 1, it comes to 0.15 and not to the full layer.
    EXPECT_NEAR(job.printer.dNozzleOffsets[2], 0.15, 1e-12);
}

TEST(PrintJob, ShortMaterialAsksAndTheAnswerDecides)
{
    struct Case {
        const char* szName;
        std::int32_t nAsk;  // what the caller allows
        bool bAnswerCancel; // the caller's answer: cancel, else go on
        bool bAnswerAskToo; // the answer also gives nAsk back (else only bCancel)
        int nResult;
    };
    const Case cases[] = {
        {"go on", 1, false, true, PRINT_DONE},
        {"cancel and answer", 1, true, true, PRINT_CANCELLED},
        {"cancel only, as a monitor that ends", 1, true, false, PRINT_CANCELLED},
        {"no questions allowed", 0, false, false, PRINT_MATERIAL_SHORT},
    };
    SliceInto(Cube(2));
    // An estimate of the same layers tells how much material the job needs, so the shortage below
    // does not rest on a fixed figure.
    SinkJob estimate;
    estimate.progress.bEstimateOnly = 1;
    ASSERT_EQ(estimate.Run(), PRINT_DONE);
    const double dNeeded = estimate.progress.dMaterial;
    ASSERT_GT(dNeeded, 0.0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SliceInto(Cube(2));
        SinkJob job;
        // 250 g needed against 200 g left, scaled to what the job needs.
        job.printer.dMaterialTotal1 = dNeeded * 0.8 / 1000.0;
        job.progress.nAsk = c.nAsk;
        std::atomic<std::int32_t> nAskSeen{0};
        // The monitor plays the caller. Run waits inside the question, so the answer has to come
        // from another thread. Where no question is allowed the thread returns at once, because
        // kAskMaterial would never appear and the join below would not end.
        std::thread monitor([&] {
            if (c.nAsk == 0)
                return;
            while (job.progress.nAsk.load() != PrintProgress::kAskMaterial)
                std::this_thread::yield();
            nAskSeen = PrintProgress::kAskMaterial;
            // The cancel is stored before the question is answered. In the other order the job
            // could see the answer first and go on before the cancel arrived.
            if (c.bAnswerCancel)
                job.progress.bCancel.store(1);
            if (c.bAnswerAskToo)
                job.progress.nAsk.store(c.bAnswerCancel ? 0 : PrintProgress::kAskAllowed);
        });
        EXPECT_EQ(job.Run(), c.nResult);
        monitor.join();
        EXPECT_EQ(nAskSeen.load(), c.nAsk == 0 ? 0 : PrintProgress::kAskMaterial);
        // A job that is cancelled or short of material must end before the program is opened.
        EXPECT_EQ(job.Called("OpenProgram 0"), c.nResult == PRINT_DONE);
        if (c.nResult == PRINT_DONE) {
            // The need in grams is booked on the printer in kilograms, hence the division by 1000.
            EXPECT_NEAR(job.printer.dMaterialUsed1, dNeeded / 1000.0, 1e-12);
        }
    }
}

namespace {

// A printer on which the user stops the job while the ROM programs are read.
class StopWhileRomsAreRead : public CRecordingJobSink {
public:
    // Sets the stop but still delivers the program, so the job gets good data and has to notice
    // the stop by itself.
    int ReadRomProgram(int n, ProgCmd* pOut) override
    {
        if (pProgress)
            pProgress->bCancel.store(1);
        return CRecordingJobSink::ReadRomProgram(n, pOut);
    }
    PrintProgress* pProgress = nullptr;
};

} // namespace

TEST(PrintJob, AStopWhileTheRomsAreReadEndsTheJobBeforeAnythingIsSent)
{
    SliceInto(Cube(2));
    // Firmware 347 is needed here: a streamed job reads no ROM programs, so the sink would never
    // set the stop.
    tag_KSPrint printer = compiler_test::MakePrinter(347);
    printer.dMaterialTotal1 = 1.0;
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    StopWhileRomsAreRead sink;
    sink.pProgress = &progress;
    tagPrintJobState state;
    CSimClock clock;
    CPrintJob job(sink, state, clock);
    EXPECT_EQ(job.Run(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_CANCELLED);
    EXPECT_EQ(progress.bCancel, 1);
    EXPECT_EQ(sink.RecordCount(), 0);
    EXPECT_EQ(std::count(sink.Calls().begin(), sink.Calls().end(), "StartJob"), 0);
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
}

TEST(PrintJob, ABlockJobWithoutItsStartOrEndProgramIsRefusedBeforeAnythingIsWritten)
{
    // Program 2 is inlined as the start and program 5 as the end; a lack of either gives the same
    // result, PRINT_NO_START_PROGRAM.
    for (int nMissing : {2, 5}) {
        SCOPED_TRACE(nMissing);
        SliceInto(Cube(2));
        SinkJob job(347);
        job.sink.SetRomProgram(nMissing, {});
        EXPECT_EQ(job.Run(), PRINT_NO_START_PROGRAM);
        EXPECT_EQ(job.progress.nResult, PRINT_NO_START_PROGRAM);
        // No counters are saved and no job information is written, so a refused job is not charged
        // for material and does not touch the information of its slot.
        EXPECT_FALSE(job.Called("SaveMaterialCounters"));
        EXPECT_TRUE(job.sink.jobInfoValid.empty());
        EXPECT_EQ(job.sink.RecordCount(), 0);
    }
}

namespace {

class NoStartProgram : public CRecordingJobSink {
public:
    bool LoadJobStartProgram() override { return false; }
};

} // namespace

TEST(PrintJob, AStreamedJobWhosePrinterWillNotLoadItsStartProgramFails)
{
    SliceInto(Cube(2));
    tag_KSPrint printer = compiler_test::MakePrinter(346);
    printer.dMaterialTotal1 = 1.0;
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    NoStartProgram sink;
    tagPrintJobState state;
    CSimClock clock;
    CPrintJob job(sink, state, clock);
    EXPECT_EQ(job.Run(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_NO_START_PROGRAM);
    EXPECT_EQ(progress.nResult, PRINT_NO_START_PROGRAM);
    // Unlike the refused block job above, this one fails after its dealings with the printer have
    // begun, so the last call must be an abort.
    EXPECT_EQ(sink.Calls().back(), "Abort 2");
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
}

TEST(PrintJob, RecordsAreTheSameOnOneThreadAndOnMany)
{
    std::uint64_t nHash[2] = {};
    for (int i = 0; i < 2; ++i) {
        SliceInto({Kind::kSupported, Kind::kSquare, Kind::kSquare});
        SinkJob job(347);
        job.job.nThreads = i == 0 ? 1 : 4;
        ASSERT_EQ(job.Run(), PRINT_DONE);
        // The hash stands for what the sink received in the whole job, so equal values mean that
        // compiling on four threads neither changed nor reordered the records.
        nHash[i] = job.sink.Hash();
    }
    EXPECT_EQ(nHash[0], nHash[1]);
}

TEST(MergeLayerOfModels, ShiftsEachModelAndTakesTheLastHeight)
{
    KS_CList<void*, void*> models;
    CLayerModel* pLow = MakeModel(Cube(2), 0.0, 0.0);
    CLayerModel* pHigh = MakeModel(Cube(3), 0.0, 0.0);
    pHigh->m_dModelOffset[0] = 20.0;
    pHigh->m_dModelOffset[1] = -5.0;
    // Every layer of pHigh is lifted by 1.0. The heights expected below are still 0.2 and 0.4, so
    // the lift must not show in the merged layers.
    KS__POSITION pos = pHigh->GetHeadLayerPos();
    while (pos)
        pHigh->GetNextLayer(pos)->m_dZ += 1.0;
    models.AddTail(pLow);
    models.AddTail(pHigh);

    CLayer layer2;
    ASSERT_TRUE(MergeLayerOfModels(&models, 2, &layer2));
    EXPECT_NEAR(layer2.m_dZ, 0.2, 1e-12);
    EXPECT_EQ(layer2.m_LoopList.GetCount(), 2);
    // One square spans x from 0 to 10 and the other, shifted by 20, from 20 to 30, so the joined
    // box runs from 0 to 30. Its lowest y of -5 comes from the second model's offset.
    const CBoundBox2D box = layer2.GetBoundBox();
    EXPECT_NEAR(box.ptMin.x, 0.0, 1e-9);
    EXPECT_NEAR(box.ptMax.x, 30.0, 1e-9);
    EXPECT_NEAR(box.ptMin.y, -5.0, 1e-9);

    CLayer layer3;
    // pLow has only two layers, so layer 3 holds the single loop of pHigh.
    ASSERT_TRUE(MergeLayerOfModels(&models, 3, &layer3));
    EXPECT_EQ(layer3.m_LoopList.GetCount(), 1);
    EXPECT_NEAR(layer3.m_dZ, 0.4, 1e-12);

    CLayer none;
    // No model reaches layer 4: the merge returns false and the height is -100000.0, which no real
    // layer has.
    EXPECT_FALSE(MergeLayerOfModels(&models, 4, &none));
    EXPECT_EQ(none.m_dZ, -100000.0);
    EXPECT_FALSE(MergeLayerOfModels(nullptr, 1, &none));
    // A list of void pointers cannot delete the models behind them, so the test frees both itself.
    delete pLow;
    delete pHigh;
}

namespace {

// A printer that fails: the transfer of the first layer, or the status at layer 20.
class FailingPrinter : public CRecordingJobSink {
public:
    // The attempt is counted before its outcome is known, so a first transfer that fails leaves
    // nSent at 1. The short circuit keeps a failed transfer out of the recorded ones.
    bool SendRecords(ProgCmdList& records, bool bLast) override
    {
        ++nSent;
        return !bFailTransfer && CRecordingJobSink::SendRecords(records, bLast);
    }
    bool IsStreamingStatusGood() override
    {
        // One transfer carries one layer, so nSent is the layer after which the status is asked
        // for.
        statusLayers.push_back(nSent);
        return bStatusGood;
    }
    bool bFailTransfer = false;
    bool bStatusGood = true;
    int nSent = 0;
    std::vector<int> statusLayers;
};

} // namespace

TEST(PrintJob, AFailingPrinterStopsTheJobWhileLayersAreCompiledAhead)
{
    struct Case {
        const char* szName;
        bool bFailTransfer;
        bool bStatusGood;
        int nResult;
        const char* szAbort;
        int nSent;
    };
    // The abort tells the causes apart, 2 for a failed transfer and 3 for a bad status, while a
    // job that succeeds ends with StartJob.
    const Case cases[] = {
        {"transfer fails", true, true, PRINT_SEND_FAILED, "Abort 2", 1},
        {"status bad at layer 20", false, false, PRINT_BAD_STATUS, "Abort 3", 20},
        {"status good", false, true, PRINT_DONE, "StartJob", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SliceInto(Cube(45));
        tag_KSPrint printer = compiler_test::MakePrinter(346);
        printer.dMaterialTotal1 = 1.0;
        PrintMode mode = MainProgramMode();
        PrintProgress progress;
        progress.nAsk = 1;
        FailingPrinter sink;
        sink.bFailTransfer = c.bFailTransfer;
        sink.bStatusGood = c.bStatusGood;
        tagPrintJobState state;
        CSimClock clock;
        CPrintJob job(sink, state, clock);
        job.nThreads = 1;
        EXPECT_EQ(job.Run(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), c.nResult);
        EXPECT_EQ(sink.Calls().back(), c.szAbort);
        EXPECT_EQ(sink.nSent, c.nSent);
        // Layers that were compiled ahead but not sent do not count as progress.
        EXPECT_EQ(progress.nCurLayer, c.nSent);
        if (!c.bFailTransfer) {
            // The status is asked for after every twentieth layer: 45 layers give 20 and 40, and a
            // bad answer at 20 ends the job before the second question.
            EXPECT_EQ(sink.statusLayers, (c.bStatusGood ? std::vector<int>{20, 40} : std::vector<int>{20}));
        }
        EXPECT_EQ(g_SlicedModels.GetCount(), 0);
    }
}
