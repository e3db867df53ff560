#pragma once

#include "printerlink/ILinkClock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CPrinterSimCore;

// Steps the job a simulated printer runs, layer by layer, so that the host sees it print: the
// core runs a started slot at once, and the stepper then reports it running (SimReplyFormats.h
// lists the variables) until its last layer is done. CMD_START begins a job (its layers are the
// highest value its records set into the current-layer variable) or resumes a paused one;
// CMD_PAUSE holds the stepping and CMD_STOP ends the job.
//
// A started job is at layer 1 at once. Paced by a clock, Tick moves it one layer on when a layer
// time has passed since the last layer; without a clock it moves only when Step or RunToEnd is
// called. While paused neither moves it.
//
// The stepper attaches itself to the core (one stepper per core) for its lifetime, which must
// end before the core's. Its state lives under the core's lock, so a status read never sees a
// half-made step. All members may be called from any thread.
class CSimJobStepper {
public:
    // One change of the job, for a watcher that reports them in order.
    struct Event {
        enum class Kind { kStarted, kLayer, kPaused, kResumed, kStopped, kDone };
        Kind kind;
        int nLayer;
        int nLayers;
        bool operator==(const Event&) const = default;
    };

    using Variables = std::map<int, std::int32_t>;

    // One layer at real pace: the printer reports no timings of its own, so this is a guess of a
    // typical layer.
    static constexpr std::chrono::milliseconds kRealLayerTime{30000};

    // Stepped by Step and RunToEnd only; layerTime gives the remaining time it reports.
    explicit CSimJobStepper(CPrinterSimCore& core, std::chrono::milliseconds layerTime = kRealLayerTime);
    // Stepped by Tick at one layer per layerTime of clock.
    CSimJobStepper(CPrinterSimCore& core, ILinkClock& clock, std::chrono::milliseconds layerTime);
    ~CSimJobStepper();
    CSimJobStepper(const CSimJobStepper&) = delete;
    CSimJobStepper& operator=(const CSimJobStepper&) = delete;

    void Tick();
    // Finishes the current layer: the job moves to the next one, or after its last ends ready.
    void Step();
    void RunToEnd();

    bool Running() const;
    bool Paused() const;
    int Layer() const;
    // The events since the last call, oldest first.
    std::vector<Event> TakeEvents();

    // For the core, under its lock: a command it has just handled.
    void OnCommandLocked(std::uint8_t nCommand, Variables& variables);

private:
    void StartLocked(Variables& variables);
    void StepLocked(Variables& variables);
    // Sets the variables of the running job and, paced, when its next layer is due.
    void PublishLocked(Variables& variables);
    void EndLocked(Variables& variables, Event::Kind kind);

    CPrinterSimCore& m_core;
    ILinkClock* const m_pClock;
    const std::chrono::milliseconds m_layerTime;
    std::size_t m_nExecutedSeen = 0;
    bool m_bRunning = false;
    bool m_bPaused = false;
    int m_nLayer = 0;
    int m_nLayers = 0;
    std::chrono::steady_clock::time_point m_nextLayer;
    std::vector<Event> m_events;
};
