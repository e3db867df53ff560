/*
 * Checks how CSimJobStepper moves a simulated print job through its layers, and what a host would
 * read of it meanwhile. A job is recorded into a slot of the printer core; start, pause and stop
 * then go to the core as command bytes, while layers advance through the stepper, which follows
 * the core's state and writes progress back into its variables. Two tests step by hand, and the
 * last paces the steps with a simulated clock.
 */
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterStatusCode.h"
#include "printerlink/SystemVarIndex.h"
#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimJobStepper.h"
#include "tools/printer-sim/SimJobFormats.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Event = CSimJobStepper::Event;
using Kind = Event::Kind;

constexpr int kSlot = 9;
// With four layers each one is worth 25 percent.
constexpr int kLayers = 4;
constexpr std::int32_t kRunning = 2;
constexpr std::int32_t kIdle = SimJobFormats::kSystemIdle;

enum class Action { kStart, kPause, kStop, kStep, kRunToEnd };

// What the host reads of the job: system state, printer status, layer, percent, minutes left.
using JobVariables = std::array<std::int32_t, 5>;

// Reads through the core's variables, not the stepper's own state, so the tests see what a host
// would see. The order must match the expected rows below.
JobVariables Read(const CPrinterSimCore& core)
{
    return {core.GetVariable(SV_SYSTEM_STATE), core.GetVariable(SV_PRINTER_STATUS), core.GetVariable(SV_CUR_LAYER),
            core.GetVariable(SV_FINISHED_PERCENT), core.GetVariable(SV_TIME_REMAINING)};
}

// Records a job of kLayers layers into the slot and selects it, as the host streams one.
void LoadJob(CPrinterSimCore& core)
{
    // The count byte covers the four layer records and the end record. Each record is 20 bytes, a
    // type and four more values, so the packet is 2 + 5 * 20 = 102 bytes.
    Bytes program{CMD_PROGRAM, kLayers + 1};
    for (int nLayer = 1; nLayer <= kLayers; ++nLayer)
        program = Cat({program, Int32(SimJobFormats::kSetVarRecordType), Int32(SV_CUR_LAYER), Int32(nLayer),
                       Int32(0), Int32(0)});
    program = Cat({program, Int32(SimJobFormats::kEndRecordType), Bytes(16, 0)});
    // The program packet has to come between the opening command (1) and the closing one (0) to be
    // recorded into the slot.
    core.HandleCommand(Bytes{CMD_SD_PROGRAM, kSlot, 1});
    core.HandleCommand(program);
    core.HandleCommand(Bytes{CMD_SD_PROGRAM, kSlot, 0});
}

// Start, pause and stop reach the stepper only by way of the core; stepping and running to the end
// call it directly.
void Do(CPrinterSimCore& core, CSimJobStepper& stepper, Action action)
{
    switch (action) {
    case Action::kStart:
        core.HandleCommand(Bytes{CMD_START});
        break;
    case Action::kPause:
        core.HandleCommand(Bytes{CMD_PAUSE});
        break;
    case Action::kStop:
        core.HandleCommand(Bytes{CMD_STOP});
        break;
    case Action::kStep:
        stepper.Step();
        break;
    case Action::kRunToEnd:
        stepper.RunToEnd();
        break;
    }
}

// One minute a layer, so the minutes left are the layers left.
class SimJobStepper : public ::testing::Test {
protected:
    SimJobStepper() { LoadJob(m_core); }

    // Must stay above the stepper, which is constructed from it and must be destroyed first.
    CPrinterSimCore m_core;
    CSimJobStepper m_stepper{m_core, std::chrono::minutes(1)};
};

TEST_F(SimJobStepper, ManualJobMovesOnlyWhenStepped)
{
    struct Case {
        Action action;
        JobVariables expected;
    };
    // Start already puts the job on layer 1, so it shows 25 percent and 3 minutes. A pause leaves
    // the state at running and only makes steps ineffective. Layer 4 shows 100 percent while still
    // printing; one more step ends the job, and steps after that change nothing.
    const Case cases[] = {
        {Action::kStart, {kRunning, KS_PRINTING, 1, 25, 3}},
        {Action::kStep, {kRunning, KS_PRINTING, 2, 50, 2}},
        {Action::kPause, {kRunning, KS_PRINTING, 2, 50, 2}},
        {Action::kStep, {kRunning, KS_PRINTING, 2, 50, 2}},
        // The core runs the slot again on this start; the resumed job's variables hold.
        {Action::kStart, {kRunning, KS_PRINTING, 2, 50, 2}},
        {Action::kStep, {kRunning, KS_PRINTING, 3, 75, 1}},
        {Action::kStep, {kRunning, KS_PRINTING, 4, 100, 0}},
        {Action::kStep, {kIdle, KS_READY, 4, 100, 0}},
        {Action::kStep, {kIdle, KS_READY, 4, 100, 0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Do(m_core, m_stepper, cases[i].action);
        EXPECT_EQ(Read(m_core), cases[i].expected) << "step " << i;
    }
    // Nine actions give eight events: the start gives two, kStarted at layer 0 and kLayer at layer
    // 1, while the step during the pause and the step after the end give none.
    const std::vector<Event> expected = {{Kind::kStarted, 0, kLayers}, {Kind::kLayer, 1, kLayers},
                                         {Kind::kLayer, 2, kLayers},   {Kind::kPaused, 2, kLayers},
                                         {Kind::kResumed, 2, kLayers}, {Kind::kLayer, 3, kLayers},
                                         {Kind::kLayer, 4, kLayers},   {Kind::kDone, 4, kLayers}};
    EXPECT_EQ(m_stepper.TakeEvents(), expected);
    // Taking the events also empties the list.
    EXPECT_TRUE(m_stepper.TakeEvents().empty());
}

TEST_F(SimJobStepper, StopAndRunToEndEndTheJob)
{
    struct Case {
        bool bJob;
        std::vector<Action> actions;
        JobVariables expected;
        // Stays true for a paused job, which has not ended.
        bool bRunning;
    };
    // A stop keeps the layer and percent reached but clears the minutes: stopped on layer 2, the
    // job reads 2, 50, 0. A second stop is harmless. Running to the end does not resume a paused
    // job, which stays on layer 1.
    const Case cases[] = {
        {true, {Action::kStart, Action::kStep, Action::kStop}, {kIdle, KS_READY, 2, 50, 0}, false},
        {true, {Action::kStart, Action::kPause, Action::kStop, Action::kStop}, {kIdle, KS_READY, 1, 25, 0}, false},
        {true, {Action::kStart, Action::kRunToEnd}, {kIdle, KS_READY, kLayers, 100, 0}, false},
        {true, {Action::kStart, Action::kPause, Action::kRunToEnd}, {kRunning, KS_PRINTING, 1, 25, 3}, true},
        // The slot stays selected: a start after a stop prints the job again from its start.
        {true, {Action::kStart, Action::kStep, Action::kStop, Action::kStart}, {kRunning, KS_PRINTING, 1, 25, 3}, true},
        // With no slot selected a start runs nothing, and there is nothing to stop or step.
        {false, {Action::kStart, Action::kStep, Action::kStop}, {kIdle, KS_READY, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own core, because the slot selection and variables outlast a job.
        CPrinterSimCore core;
        if (c.bJob)
            LoadJob(core);
        CSimJobStepper stepper(core, std::chrono::minutes(1));
        for (const Action action : c.actions)
            Do(core, stepper, action);
        EXPECT_EQ(Read(core), c.expected) << "case " << &c - cases;
        EXPECT_EQ(stepper.Running(), c.bRunning) << "case " << &c - cases;
    }
}

TEST(SimJobStepperPaced, StepsOneLayerPerLayerTimeOfItsClock)
{
    CPrinterSimCore core;
    LoadJob(core);
    CSimClock clock;
    CSimJobStepper stepper(core, clock, std::chrono::seconds(3));
    core.HandleCommand(Bytes{CMD_START});
    stepper.Tick();
    EXPECT_EQ(stepper.Layer(), 1);
    // One millisecond short of the layer time, so the tick must not step; the next millisecond
    // completes the 3 seconds.
    clock.Sleep(std::chrono::milliseconds(2999));
    stepper.Tick();
    EXPECT_EQ(stepper.Layer(), 1);
    clock.Sleep(std::chrono::milliseconds(1));
    stepper.Tick();
    EXPECT_EQ(stepper.Layer(), 2);
    core.HandleCommand(Bytes{CMD_PAUSE});
    // Ten layer times pass during the pause. They must neither move the job now nor be caught up
    // after the resume.
    clock.Sleep(std::chrono::seconds(30));
    stepper.Tick();
    EXPECT_EQ(stepper.Layer(), 2);
    // A resumed job waits a whole layer time again.
    core.HandleCommand(Bytes{CMD_START});
    stepper.Tick();
    EXPECT_EQ(stepper.Layer(), 2);
    // Three more layer times take the job from layer 2 to 3, to 4 and then to its end.
    for (int i = 0; i < kLayers - 1; ++i) {
        clock.Sleep(std::chrono::seconds(3));
        stepper.Tick();
    }
    EXPECT_FALSE(stepper.Running());
    EXPECT_EQ(core.GetVariable(SV_SYSTEM_STATE), kIdle);
}

} // namespace
