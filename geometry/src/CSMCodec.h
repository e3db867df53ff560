#pragma once

#include "STLFileRecords.h"

#include "geometry/CPoint3D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Byte layout of the compressed mesh files (extension .qv3) and the encoding of their parts.
//
// A file is a header (80 bytes, or 4096 when its text holds "CSM5.0"), the fields below, and
// strips of facets. A vertex is stored once as coordinates, three u16 quantised against the
// origin and scale of the fields, or three f32 when the scale is 0; after that it is named by
// its number, counted from 1 in the order the coordinates appear. A strip is a head record
// (a flag byte telling which of three corners follow as coordinates, then for each corner its
// coordinates or its number as u24), continuation records that each add one facet across an
// edge of the previous one, and a 0 byte.

#pragma pack(push, 1)

// The fields that follow the header.
struct tagCSMFields {
    double dOrigin[3];
    // 65536 / (E + 1), E the largest extent of the mesh; 0.0 when coordinates are floats.
    double dScale;
    std::int32_t nVertexCount;
};

#pragma pack(pop)

static_assert(sizeof(tagCSMFields) == 36);
static_assert(offsetof(tagCSMFields, dScale) == 24);
static_assert(offsetof(tagCSMFields, nVertexCount) == 32);

namespace csm {

inline constexpr int SHORT_HEADER = 80;
inline constexpr int LONG_HEADER = 4096;
// Continuation records carry a vertex number in 21 bits.
inline constexpr int MAX_VERTICES = 1 << 21;
inline constexpr char QUANTISED_TEXT[] = "RO Dazoza -- CSM3.0 Compressed data";
inline constexpr char FLOAT_TEXT[] = "RO Dazoza -- CSM3.0";

// Bits of a continuation record's first byte.
inline constexpr std::uint8_t CONTINUATION_BIT = 1;
inline constexpr std::uint8_t EDGE_BIT = 2;
inline constexpr std::uint8_t COORDINATES_BIT = 4;

// Where a reader finds the data after this header: the header's text (at most its first 79
// bytes, up to a NUL) holding "CSM5.0" gives 4096, else "CSM3.0" or "CSM4.0" gives 80; a header
// with none of them gives 0.
int DataOffset(const char* pHeader, std::size_t nLength);

// The header of a written file from the writer's arguments: no bytes and length 0, the built
// text in 80 bytes; bytes and length 0, 80 bytes copied from the caller; bytes and length n, those
// n bytes; no bytes and length n, the built text and zeros up to n. false when the result would
// not be read back (its length is not where DataOffset puts the data, or above 4096).
bool BuildHeader(bool bQuantise, const char* pBytes, int nLength, std::vector<char>& header);

// The stored u16 of a coordinate: the coordinate rounded to single precision, minus the origin,
// times the scale, truncated toward zero and held within 0..65535 (a coordinate that single
// precision moves below the origin, or beyond the last step, takes the nearest end instead of
// wrapping around).
std::uint16_t Quantise(double dCoord, double dOrigin, double dScale);
// The coordinate of a stored u16, rounded to single precision; false when it is not finite.
bool Dequantise(std::uint16_t nValue, double dOrigin, double dScale, float& fCoord);

// Writes a vertex as coordinates: quantised when dScale is not 0, else as floats.
void PutCoordinates(std::FILE* fp, const CPoint3D& pt, double dScale, const CPoint3D& ptOrigin);
// Writes the low 24 bits of a value, little-endian.
void PutU24(std::FILE* fp, std::uint32_t nValue);

} // namespace csm
