#pragma once

#include <cstddef>
#include <cstdint>

// The per-printer print parameters, stored in the printer's settings section as the hex text of
// their 48-byte little-endian image (key "PrintParam"). A new record holds the defaults that
// stand when the settings have none.
struct tagPrintParam {
    static constexpr std::size_t kImageSize = 48;

    std::int32_t nFillStyle = 4;
    // The layer thickness as text ("0.2"), not a number.
    char dLayerThick[8] = {'0', '.', '2'};
    std::int32_t nPrintQuality = 0;
    // Free text carried along unchecked.
    char szText[32] = {};
};

static_assert(sizeof(tagPrintParam) == tagPrintParam::kImageSize);
static_assert(offsetof(tagPrintParam, dLayerThick) == 4);
static_assert(offsetof(tagPrintParam, nPrintQuality) == 12);
static_assert(offsetof(tagPrintParam, szText) == 16);
