/*
 * Advances a simulated print job layer by layer and writes its progress into the printer
 * variables. A start command takes the layer count from newly executed records; pause and stop
 * change the running state. Layers then advance through Tick when the clock allows it, or through
 * Step and RunToEnd on demand. The job state and events are reached through the core's
 * WithVariables, and the Locked methods expect that protection to be in place. The core must
 * outlive the stepper, whose destructor unregisters it.
 */
#include "tools/printer-sim/CSimJobStepper.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterStatusCode.h"
#include "printerlink/SystemVarIndex.h"
#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/SimJobFormats.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int32_t kSystemRunning = 2;
constexpr long long kMsPerMinute = 60000;

} // namespace

// Without a clock Tick does nothing, so after the first layer the job moves by Step or RunToEnd;
// layerTime still feeds the remaining time.
CSimJobStepper::CSimJobStepper(CPrinterSimCore& core, std::chrono::milliseconds layerTime)
    : m_core(core), m_pClock(nullptr), m_layerTime(layerTime)
{
    m_core.SetJobStepper(this);
}

CSimJobStepper::CSimJobStepper(CPrinterSimCore& core, ILinkClock& clock, std::chrono::milliseconds layerTime)
    : m_core(core), m_pClock(&clock), m_layerTime(layerTime)
{
    m_core.SetJobStepper(this);
}

CSimJobStepper::~CSimJobStepper()
{
    m_core.SetJobStepper(nullptr);
}

// Runs at most one step per call, however far the clock has jumped, since the next layer is timed
// from now and not from the missed deadline.
void CSimJobStepper::Tick()
{
    if (m_pClock == nullptr)
        return;
    m_core.WithVariables([&](Variables& variables) {
        if (m_bRunning && !m_bPaused && m_pClock->Now() >= m_nextLayer)
            StepLocked(variables);
    });
}

void CSimJobStepper::Step()
{
    m_core.WithVariables([&](Variables& variables) {
        if (m_bRunning && !m_bPaused)
            StepLocked(variables);
    });
}

void CSimJobStepper::RunToEnd()
{
    m_core.WithVariables([&](Variables& variables) {
        while (m_bRunning && !m_bPaused)
            StepLocked(variables);
    });
}

bool CSimJobStepper::Running() const
{
    return m_core.WithVariables([&](const Variables&) { return m_bRunning; });
}

bool CSimJobStepper::Paused() const
{
    return m_core.WithVariables([&](const Variables&) { return m_bPaused; });
}

int CSimJobStepper::Layer() const
{
    return m_core.WithVariables([&](const Variables&) { return m_nLayer; });
}

// Hands over the events and leaves the list empty, so an event is returned once.
std::vector<CSimJobStepper::Event> CSimJobStepper::TakeEvents()
{
    return m_core.WithVariables([&](const Variables&) { return std::exchange(m_events, {}); });
}

void CSimJobStepper::OnCommandLocked(std::uint8_t nCommand, Variables& variables)
{
    switch (nCommand) {
    case CMD_START:
        StartLocked(variables);
        break;
    case CMD_PAUSE:
        if (m_bRunning && !m_bPaused) {
            m_bPaused = true;
            m_events.push_back({Event::Kind::kPaused, m_nLayer, m_nLayers});
        }
        break;
    case CMD_STOP:
        // A paused job still counts as running, so it can be stopped too.
        if (m_bRunning)
            EndLocked(variables, Event::Kind::kStopped);
        break;
    default:
        break;
    }
}

void CSimJobStepper::StartLocked(Variables& variables)
{
    // The core runs the selected slot again on every start, a resume included: only records run
    // since the last look make a new job, and a resumed job's variables are set anew.
    const std::vector<CSimJobStore::Record> executed = m_core.Jobs().ExecutedRecords();
    const bool bNewRun = executed.size() > m_nExecutedSeen;
    int nLayers = 0;
    // With 10 records seen and 14 executed, records 10 to 13 are searched, and the highest value
    // set for SV_CUR_LAYER becomes the layer count.
    for (std::size_t i = m_nExecutedSeen; i < executed.size(); ++i) {
        const std::uint8_t* record = executed[i].data();
        if (ReadInt32LE(record) == SimJobFormats::kSetVarRecordType && ReadInt32LE(record + 4) == SV_CUR_LAYER)
            nLayers = std::max(nLayers, ReadInt32LE(record + 8));
    }
    // Updated before the resume branch, so records run again by a resume are not taken for a new
    // job at the next start.
    m_nExecutedSeen = executed.size();
    if (m_bRunning && m_bPaused) {
        m_bPaused = false;
        m_events.push_back({Event::Kind::kResumed, m_nLayer, m_nLayers});
        PublishLocked(variables);
        return;
    }
    if (!bNewRun)
        return;
    m_bRunning = true;
    m_bPaused = false;
    m_nLayer = 0;
    m_nLayers = nLayers;
    m_events.push_back({Event::Kind::kStarted, 0, nLayers});
    StepLocked(variables);
}

// With 3 layers, the start itself enters layer 1, two more steps reach layer 3, and the next one
// ends the job. With 0 layers the job is done at once.
void CSimJobStepper::StepLocked(Variables& variables)
{
    if (m_nLayer >= m_nLayers) {
        EndLocked(variables, Event::Kind::kDone);
        return;
    }
    ++m_nLayer;
    m_events.push_back({Event::Kind::kLayer, m_nLayer, m_nLayers});
    PublishLocked(variables);
}

void CSimJobStepper::PublishLocked(Variables& variables)
{
    // Timing restarts here, so a resumed layer gets its full time again.
    if (m_pClock != nullptr)
        m_nextLayer = m_pClock->Now() + m_layerTime;
    variables[SV_SYSTEM_STATE] = kSystemRunning;
    variables[SV_PRINTER_STATUS] = KS_PRINTING;
    variables[SV_CUR_LAYER] = m_nLayer;
    // m_nLayers is at least 1 here, because a job without layers ends in StepLocked before it can
    // be published or paused.
    variables[SV_FINISHED_PERCENT] = m_nLayer * 100 / m_nLayers;
    // At layer 4 of 10 with 30000 ms a layer, 180000 ms remain, which gives 3; part minutes are
    // cut off.
    variables[SV_TIME_REMAINING] = static_cast<std::int32_t>((m_nLayers - m_nLayer) * m_layerTime.count() / kMsPerMinute);
}

// The current layer and finished percent keep their last values, showing how far the job got.
void CSimJobStepper::EndLocked(Variables& variables, Event::Kind kind)
{
    m_events.push_back({kind, m_nLayer, m_nLayers});
    m_bRunning = false;
    m_bPaused = false;
    variables[SV_SYSTEM_STATE] = SimJobFormats::kSystemIdle;
    variables[SV_PRINTER_STATUS] = KS_READY;
    variables[SV_TIME_REMAINING] = 0;
}
