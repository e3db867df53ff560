/*
 * Prepares and clears the state around page commands that operate a simulated printer, and can
 * stop one worker inside a sleep. HoldFirstSleeper installs a pacer on the rig's clock, WaitHeld
 * reports that a thread has stopped there, and Release lets it go on; two atomic flags carry this
 * exchange.
 */
#include "OperationCommandFixture.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include "base/MessageTable.h"
#include "geometry/CSTLModel.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "slicer/SlicedModels.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace printing_test {

void OperationCommandTest::SetUp()
{
    PageCommandTest::SetUp();
    InitMessageTable();
    ReleaseAllSlicedModels();
}

void OperationCommandTest::TearDown()
{
    // Comes first, because a worker that is still held would never become idle.
    Release();
    PageCommandTest::TearDown();
    Settle();
    ReleaseAllSlicedModels();
}

void OperationCommandTest::Settle()
{
    // The workers must end before the handles are looked at, since one of them may still be
    // starting a job.
    EXPECT_TRUE(WaitWorkersIdle());
    // Once the slicing monitor is joined, the sending pair it may have started is in its handles.
    for (std::thread* handle :
         {&g_hThreadLayerMonitor, &g_hThreadLayer, &g_hThreadPrintMonitor, &g_hThreadPrint})
        if (handle->joinable())
            handle->join();
}

std::int32_t OperationCommandTest::AddCube(PrintingRig& rig)
{
    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
    EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
    return rig.Scene().AddModelFile(file, fixtures::DefaultSliceParam());
}

void OperationCommandTest::LoadRoms(PrintingRig& rig)
{
    for (int n : print_job_test::kRomPrograms)
        rig.Printer().SetRomProgramRecords(
            n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
}

void OperationCommandTest::ReadStatus(PrintingRig& rig)
{
    CPrintConfig::Instance()->m_nPrinterStatus = rig.Printer().GetVariable(SV_PRINTER_STATUS);
}

void OperationCommandTest::HoldFirstSleeper(PrintingRig& rig)
{
    m_bHeld = false;
    m_bReleased = false;
    rig.Clock().SetPacer([this] {
        // The first sleeper sets the flag and stays; later ones find it set and go on.
        if (m_bHeld.exchange(true))
            return;
        m_bHeld.notify_all();
        m_bReleased.wait(false);
    });
}

bool OperationCommandTest::WaitHeld() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls because waiting on an atomic has no time limit.
    while (!m_bHeld && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_bHeld;
}

void OperationCommandTest::Release()
{
    m_bReleased = true;
    m_bReleased.notify_all();
}

} // namespace printing_test
