#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Model files are little-endian and their records are copied to and from memory as they stand.
static_assert(std::endian::native == std::endian::little, "model file records need a little-endian host");

#pragma pack(push, 1)

// The fixed start of a binary STL file.
struct tagSTLBinaryHead {
    char szHeader[80];
    std::uint32_t nFacetCount;
};

// One facet of a binary STL file: the normal, the three corners and an attribute word that
// is written 0 and ignored on reading.
struct tagSTLBinaryFacet {
    float fNormal[3];
    float fCorner[3][3];
    std::uint16_t nAttribute;
};

#pragma pack(pop)

static_assert(sizeof(tagSTLBinaryHead) == 84);
static_assert(offsetof(tagSTLBinaryHead, nFacetCount) == 80);
static_assert(sizeof(tagSTLBinaryFacet) == 50);
static_assert(offsetof(tagSTLBinaryFacet, fCorner) == 12);
static_assert(offsetof(tagSTLBinaryFacet, nAttribute) == 48);

// The header text of the binary STL files this program writes (followed by a NUL and zeros).
inline constexpr char STL_WRITTEN_HEADER[] = "RO Dazoza";
