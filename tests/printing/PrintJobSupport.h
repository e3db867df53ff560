#pragma once

#include "PrintingRig.h"

#include "printerlink/tagPrintJob.h"

#include <cstdint>
#include <functional>
#include <memory>

// Print jobs for the printing tests: cubes in the rig's scene, a job started as the page starts
// one, and the test's end of it.
namespace printing_test {

// A 20 mm cube at 0.2 mm as "cube.stl" in the rig's scene, its corner n cube widths and a gap to
// the left of the origin (each in a folder of its own); the model's id.
std::int32_t AddCube(PrintingRig& rig, int n = 0);
// Gives the printer its job-start, job-end and abort programs.
void LoadRoms(PrintingRig& rig);
// A USB printer of this firmware and model code with its programs, and the cube in the scene.
std::unique_ptr<PrintingRig> CubeRig(std::int32_t nFirmware = PrinterSimConfig{}.nFirmwareVersion,
                                     std::int32_t nModelCode = PrinterSimConfig{}.nModelCode);

// Starts one job on the printer's record (with this much material when given) as the page does.
void StartJob(bool bPreview, int nMaterialGrams = -1);
// The test's end of a job: once the slicing monitor is joined, the sending pair it may have
// started is in its handles, and no other thread writes them.
void JoinJob();
// StartJob, then JoinJob.
void RunJob(bool bPreview, int nMaterialGrams = -1);

// Waits until done answers true, which another thread brings about; false when that has not
// happened after a minute, far beyond any run.
bool WaitFor(const std::function<bool()>& done);

// The job-information block of the slot as the printer keeps it.
tagPrintJob StoredJobInfo(PrintingRig& rig, int nSlot);

} // namespace printing_test
