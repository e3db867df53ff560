/*
 * Prepares a simulated printer with programs and a cube to print, then drives one job through the
 * CPrintConfig and CPrintModel singletons. StartJob only starts the job; its work runs on the four
 * global thread handles, which JoinJob waits for. Failed checks in the helpers are reported to the
 * running test.
 */
#include "PrintJobSupport.h"

#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "slicer/CJobTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace printing_test {

std::int32_t AddCube(PrintingRig& rig, int n)
{
    CSTLModel mesh;
    // n = 2 spans x from -50 to -30 and n = 1 from -25 to -5, so 5 mm stay free between
    // neighbours.
    const double dX = -25.0 * n;
    fixtures::AddBox(mesh, CPoint3D(dX, 0, 0), CPoint3D(dX + 20, 20, 20));
    const std::filesystem::path folder = rig.Shell().Path() / std::to_string(n);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "cube.stl";
    EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
    return rig.Scene().AddModelFile(file, fixtures::DefaultSliceParam());
}

void LoadRoms(PrintingRig& rig)
{
    for (int n : print_job_test::kRomPrograms)
        rig.Printer().SetRomProgramRecords(
            n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
}

std::unique_ptr<PrintingRig> CubeRig(std::int32_t nFirmware, std::int32_t nModelCode)
{
    PrinterSimConfig printer;
    printer.nFirmwareVersion = nFirmware;
    printer.nModelCode = nModelCode;
    auto rig = std::make_unique<PrintingRig>(PrinterChannel::kUsb, printer);
    LoadRoms(*rig);
    EXPECT_GT(AddCube(*rig), 0);
    return rig;
}

void StartJob(bool bPreview, int nMaterialGrams)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    config.GetPrinterInformation();
    // The default of -1 keeps the amount as it is, while 0 is set like any other amount. A failed
    // ASSERT leaves only StartJob, so RunJob still joins.
    if (nMaterialGrams >= 0) {
        ASSERT_TRUE(config.SetMaterialInfo(1, nMaterialGrams));
    }
    tag_KSPrint record = config.GetPrinterInfoCopy();
    // record is a copy, so the height counts only once SetPrinterInfo stores it.
    record.dNozzleHeight = record.dNozzleMaxHeight - 5.0;
    config.SetPrinterInfo(record);
    CPrintModel& model = *CPrintModel::Instance();
    model.m_bPreview = bPreview ? 1 : 0;
    model.Print();
}

void JoinJob()
{
    // The slicing monitor goes first: testing a sending handle earlier could skip a thread it has
    // yet to start.
    for (std::thread* handle : {&g_hThreadLayerMonitor, &g_hThreadLayer, &g_hThreadPrintMonitor, &g_hThreadPrint})
        if (handle->joinable())
            handle->join();
}

void RunJob(bool bPreview, int nMaterialGrams)
{
    StartJob(bPreview, nMaterialGrams);
    JoinJob();
}

bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

tagPrintJob StoredJobInfo(PrintingRig& rig, int nSlot)
{
    tagPrintJob job;
    const std::vector<std::uint8_t> block = rig.Printer().SdBlock(CJobTransfer::kJobInfoBlockBase + nSlot);
    // A shorter or empty block leaves the remaining bytes of job unchanged.
    std::memcpy(&job, block.data(), std::min(block.size(), sizeof job));
    return job;
}

} // namespace printing_test
