#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One material the printer knows: its id and its nozzle and platform temperatures, each
// stored halved so that they fit a byte.
struct KS_tagMaterial {
    std::uint8_t nID = 0;
    std::uint8_t nNozzleTempHalf = 0;
    std::uint8_t nPlatformTempHalf = 0;
    char szName[5] = {};
};

// The material table, written to the printer's SD card as one 60-byte block.
struct KS_tagMaterials {
    static constexpr int kMaxEntries = 7;
    static constexpr std::size_t kImageSize = 60;

    std::int32_t nCount = 0;
    KS_tagMaterial entries[kMaxEntries];

    void StoreImage(std::uint8_t* image) const;
};
#pragma pack(pop)

static_assert(sizeof(KS_tagMaterial) == 8);
static_assert(offsetof(KS_tagMaterial, szName) == 3);
static_assert(sizeof(KS_tagMaterials) == KS_tagMaterials::kImageSize);
static_assert(offsetof(KS_tagMaterials, entries) == 4);

// The materials this system knows (ABS, PLA, ABS+), saved to every printer with its
// description.
extern KS_tagMaterials g_MaterialDefs;
