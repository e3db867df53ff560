#pragma once

#include <cstddef>
#include <cstdint>

// The per-printer layer and support parameters, stored in the printer's settings section as the
// hex text of its 32-byte little-endian image (key "LayerPara"). A new record holds the defaults
// that stand when the settings have none.
struct tagLayerPara {
    static constexpr std::size_t kImageSize = 32;

    std::int32_t nSurfAngle = 45;
    std::int32_t nSurfLayer = 3;
    std::int32_t nSupportLayer = 3;
    std::int32_t nSupportAngle = 30;
    std::int32_t nSupportInterval = 8;
    std::int32_t nSupportArea = 3;
    std::uint8_t bStableSupport = 0;
    std::uint8_t nHeaterOn = 0;
    std::uint8_t bUnSolidModel = 1;
    std::uint8_t bNoRaft = 0;
    std::uint8_t bNoSupport = 0;
    std::uint8_t bThinWall = 0;
    // Spare bytes: carried through the stored image as they stand.
    std::uint8_t nSpare[2] = {};
};

static_assert(sizeof(tagLayerPara) == tagLayerPara::kImageSize);
static_assert(offsetof(tagLayerPara, nSupportAngle) == 12);
static_assert(offsetof(tagLayerPara, nSupportArea) == 20);
static_assert(offsetof(tagLayerPara, bStableSupport) == 24);
static_assert(offsetof(tagLayerPara, bThinWall) == 29);
static_assert(offsetof(tagLayerPara, nSpare) == 30);
