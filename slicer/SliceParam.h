#pragma once

#include <cstddef>
#include <cstdint>

// Every setting of one slicing call (SlicerSTL). Filled by the caller; the engine writes only
// dLayerThick (append mode). The layout is fixed: natural alignment, little-endian, 136 bytes.
struct SliceParam {
    // Layer thickness t in mm. A value above 1000 selects append mode (a preview slice) and is
    // reduced by 1000 in the caller's record.
    double dLayerThick;
    // How far below the model's lowest point slicing starts (the raft); the main program passes
    // 6.6 layer thicknesses.
    double dRaftHeight;
    // Path width: the outer shell lies half of it inside the outline, inner shells one width apart.
    double dLineWidth;
    // Fill line spacing. Its third and fourth decimals, read from the value times 10000 rounded,
    // carry the bottom-surface fill density in hundredths (below 0.8 it becomes 0.9).
    double dFillSpace;
    // Line spacing of support and raft hatches.
    double dSupportSpace;
    // Number of shells; negative: the magnitude, with a pre-grown first shell; above 10000: the
    // amount above 10000, plus one on every other layer.
    std::int32_t nShellCount;
    // Fill lines stop (1 - value) x half the fill spacing inside their region.
    double dFillOverlap;
    // 0 shells and fill; 1 two shells and skins but no sparse interior fill; 2 outline only.
    std::int32_t nFillMode;
    // The sparse interior fill keeps every n-th line; above 1 also switches on skin slabs and the
    // wide/narrow split. Values below 1 count as 1.
    std::int32_t nFillInterval;
    // Bulk support keeps every n-th support line; also the support grid step in support lines.
    // Values below 1 count as 1.
    std::int32_t nSupportInterval;
    // Skin detection angle in degrees.
    double dSurfAngle;
    // Skin thickness in layers.
    std::int32_t nSurfLayer;
    // Overhang angle in degrees.
    double dSupportAngle;
    // The whole-number part below 1000 is the smallest projected area (mm^2) of an overhang that
    // gets support; 1000 or more also keeps only the overhangs that start in the lowest tenth of
    // the model's height.
    double dSupportArea;
    // Thickness of the support contact slab in layers (sign ignored).
    std::int32_t nSupportLayer;
    // Nonzero: no Z compensation, no bottom-surface fill and no look-ahead keep-out.
    std::int32_t bNoDownSurface;
    // Nonzero: bulk support gets a contour when nSupportInterval is 5 or more.
    std::int32_t bStableSupport;
    // Nonzero: the mesh need not be closed; every layer is sliced by the robust slice.
    std::int32_t bUnSolidModel;
    // Nonzero: no Z compensation of the mesh.
    std::int32_t bNoZCompensate;
    // Nonzero: outer shell on the outline itself, wider support keep-out, no Z compensation.
    std::int32_t bThinWall;
    // Nonzero: leading layers without loops are dropped from both copies of the result.
    std::int32_t bNoRaft;
    // Nonzero: the first shell is made by polygon offsetting, and no Z compensation.
    std::int32_t bPolygonShell;
};

static_assert(sizeof(SliceParam) == 136);
static_assert(offsetof(SliceParam, dLayerThick) == 0);
static_assert(offsetof(SliceParam, dRaftHeight) == 8);
static_assert(offsetof(SliceParam, dLineWidth) == 16);
static_assert(offsetof(SliceParam, dFillSpace) == 24);
static_assert(offsetof(SliceParam, dSupportSpace) == 32);
static_assert(offsetof(SliceParam, nShellCount) == 40);
static_assert(offsetof(SliceParam, dFillOverlap) == 48);
static_assert(offsetof(SliceParam, nFillMode) == 56);
static_assert(offsetof(SliceParam, nFillInterval) == 60);
static_assert(offsetof(SliceParam, nSupportInterval) == 64);
static_assert(offsetof(SliceParam, dSurfAngle) == 72);
static_assert(offsetof(SliceParam, nSurfLayer) == 80);
static_assert(offsetof(SliceParam, dSupportAngle) == 88);
static_assert(offsetof(SliceParam, dSupportArea) == 96);
static_assert(offsetof(SliceParam, nSupportLayer) == 104);
static_assert(offsetof(SliceParam, bNoDownSurface) == 108);
static_assert(offsetof(SliceParam, bStableSupport) == 112);
static_assert(offsetof(SliceParam, bUnSolidModel) == 116);
static_assert(offsetof(SliceParam, bNoZCompensate) == 120);
static_assert(offsetof(SliceParam, bThinWall) == 124);
static_assert(offsetof(SliceParam, bNoRaft) == 128);
static_assert(offsetof(SliceParam, bPolygonShell) == 132);
