#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The printer's cartridge record: material counters, types and amounts of both nozzles.
// Amounts are in milligrams.
struct tagCartridgeInfo {
    static constexpr std::size_t kImageSize = 40;

    std::int32_t nCounter1 = 0;
    std::int32_t nCounter2 = 0;
    std::uint8_t nMaterialType1 = 0;
    std::uint8_t nReserved9[7] = {};
    std::int32_t nRemaining1 = 0;
    std::int32_t nUsed1 = 0;
    std::uint8_t nMaterialType2 = 0;
    std::uint8_t nReserved25[7] = {};
    std::int32_t nRemaining2 = 0;
    std::int32_t nUsed2 = 0;

    // Loads every field from an image of kImageSize bytes; reserved bytes are ignored.
    void LoadImage(const std::uint8_t* image);
    void StoreImage(std::uint8_t* image) const;
};
#pragma pack(pop)

static_assert(sizeof(tagCartridgeInfo) == tagCartridgeInfo::kImageSize);
static_assert(offsetof(tagCartridgeInfo, nCounter2) == 4);
static_assert(offsetof(tagCartridgeInfo, nMaterialType1) == 8);
static_assert(offsetof(tagCartridgeInfo, nRemaining1) == 16);
static_assert(offsetof(tagCartridgeInfo, nUsed1) == 20);
static_assert(offsetof(tagCartridgeInfo, nMaterialType2) == 24);
static_assert(offsetof(tagCartridgeInfo, nRemaining2) == 32);
static_assert(offsetof(tagCartridgeInfo, nUsed2) == 36);
