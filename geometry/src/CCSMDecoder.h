#pragma once

#include "CSMCodec.h"

#include <array>
#include <cstdint>
#include <vector>

class CModelFile;

// Reads a compressed mesh file completely and checks it before anything is handed to a mesh:
// the header must name a known version, the fields must be possible, every vertex number must
// name a vertex already read, no more vertices than announced may be stored, every record must
// be complete and every strip must end with its 0 byte. A damaged file is refused as a whole.
class CCSMDecoder {
public:
    explicit CCSMDecoder(CModelFile& file) : m_file(file) {}
    CCSMDecoder(const CCSMDecoder&) = delete;
    CCSMDecoder& operator=(const CCSMDecoder&) = delete;

    // Reads the header into pHeader (4096 bytes: the first 80 bytes of the file with a NUL put at
    // offset 79, or the first 4096 bytes for a CSM5.0 header) and the fields after it. false when
    // the file is empty, names no known version, ends inside the fields, or its fields are not
    // possible (a negative vertex count, or one whose facet estimate does not fit an int, a
    // non-finite origin, a negative or non-finite scale).
    bool ReadHead(char* pHeader);
    const tagCSMFields& Fields() const { return m_fields; }

    // Decodes all strips after the fields; false when the file is damaged.
    bool DecodeStrips();
    // The vertex table in file order, each coordinate as the file gives it in single precision.
    const std::vector<std::array<float, 3>>& Vertices() const { return m_vertices; }
    // The facets as 0-based indexes into the vertex table, corners in decoded order.
    const std::vector<std::array<std::uint32_t, 3>>& Facets() const { return m_facets; }

private:
    class CSource;

    CModelFile& m_file;
    tagCSMFields m_fields{};
    int m_nDataOffset = 0;
    std::vector<std::array<float, 3>> m_vertices;
    std::vector<std::array<std::uint32_t, 3>> m_facets;
};
