#pragma once

#include <cstddef>
#include <cstdint>

// The print options of a job, filled by the caller of the print driver and read by the layer
// compiler. The record is passed across the engine's exported interface, so its layout is fixed
// (asserted below). The defaults are those of a plain job: one nozzle, factors and multipliers 1,
// no pause layers.
struct PrintMode {
    static constexpr int kPauseLayers = 10;

    // 1 when nozzle 2 prints the supports.
    std::int32_t bDualNozzle = 0;
    // Strategy of the layer plan; the driver always sets 0.
    std::int32_t nPathMode = 0;
    // Contours of every layer are ordered starting from (dStartX, dStartY).
    std::int32_t bUseStartPoint = 0;
    std::uint8_t nReserved12[12] = {};
    double dStartX = 0.0;
    double dStartY = 0.0;
    std::int32_t nReserved40 = 0;
    // Two-nozzle variant; not used by this system.
    std::int32_t bSecondNozzleSupport = 0;
    // Only support ids up to 1001 go to the support part of a layer.
    std::int32_t bSupportBaseOnly = 0;
    std::uint8_t nReserved52[4] = {};
    // Speed factor while nozzle 1 prints, and while nozzle 2 does.
    double dSpeedFactor = 1.0;
    double dNozzle2SpeedFactor = 1.0;
    // Speed multipliers of contours, fills and supports.
    double dContourSpeedMul = 1.0;
    double dFillSpeedMul = 1.0;
    double dSupportSpeedMul = 1.0;
    // Acceleration multipliers of contours, fills and supports.
    double dContourAccelMul = 1.0;
    double dFillAccelMul = 1.0;
    double dSupportAccelMul = 1.0;
    // The compiler's speed scale is then at most one half.
    std::int32_t bSlowMode = 0;
    // Layers after which the job pauses, in order; -1 ends the list.
    std::int32_t nPauseLayer[kPauseLayers] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

static_assert(sizeof(PrintMode) == 168);
static_assert(offsetof(PrintMode, bUseStartPoint) == 8);
static_assert(offsetof(PrintMode, dStartX) == 24);
static_assert(offsetof(PrintMode, bSupportBaseOnly) == 48);
static_assert(offsetof(PrintMode, dSpeedFactor) == 56);
static_assert(offsetof(PrintMode, dSupportAccelMul) == 112);
static_assert(offsetof(PrintMode, bSlowMode) == 120);
static_assert(offsetof(PrintMode, nPauseLayer) == 124);
