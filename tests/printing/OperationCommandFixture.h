#pragma once

#include "PageCommandFixture.h"
#include "PrintingRig.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace printing_test {

// The page commands against a simulated printer: the message table filled, no sliced models
// left over, and the print job's threads joined when the test settles or ends.
class OperationCommandTest : public PageCommandTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits for the commands' workers, then joins the job they may have started. A test calls it
    // before its rig goes.
    static void Settle();

    // A 20 mm cube at 0.2 mm as "cube.stl" in the rig's scene; its id.
    static std::int32_t AddCube(PrintingRig& rig);
    // The printer's job-start, job-end and abort programs.
    static void LoadRoms(PrintingRig& rig);
    // The printer status the status thread would read now.
    static void ReadStatus(PrintingRig& rig);
    // From now on the rig's clock holds the first thread that sleeps on it until Release: a test
    // looks at the answers while a command's worker is inside its operation.
    void HoldFirstSleeper(PrintingRig& rig);
    // Waits until the first sleeper is held (false after 30 s).
    bool WaitHeld() const;
    void Release();

private:
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bReleased{false};
};

} // namespace printing_test
