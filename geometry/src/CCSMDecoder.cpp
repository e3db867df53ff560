/*
 * Turns a compressed mesh file into a vertex table and a list of index triples. The header and
 * fields are read first; the strips are then decoded from the file position this leaves, so
 * nothing may move the file in between. Each strip opens with a full triangle, and each further
 * record adds one vertex that forms a triangle with an edge of the previous one. Vertices enter
 * the table as their coordinates are met, and later records refer back to them by number. A false
 * result can leave both tables partly filled.
 */
#include "CCSMDecoder.h"

#include "CByteReader.h"
#include "CModelFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// The strips' byte source with the vertex table it fills.
class CCSMDecoder::CSource {
public:
    // Holds references to the fields and the table, so both must outlive the source.
    CSource(std::FILE* fp, const tagCSMFields& fields, std::vector<std::array<float, 3>>& vertices)
        : m_reader(fp), m_fields(fields), m_vertices(vertices)
    {
    }

    int GetByte() { return m_reader.GetByte(); }
    bool Failed() const { return m_reader.Failed(); }

    // Reads a vertex stored as coordinates into the table; gives its index.
    bool ReadCoordinates(std::uint32_t& nIndex)
    {
        // Checked before reading, so the table cannot outgrow the announced count.
        if (m_vertices.size() >= static_cast<std::size_t>(m_fields.nVertexCount))
            return false;
        std::array<float, 3> pt;
        // A scale of 0 marks plain floats, 12 bytes a vertex; otherwise three 16-bit steps from
        // the origin take 6 bytes.
        if (m_fields.dScale != 0.0) {
            std::uint16_t q[3];
            if (!m_reader.Read(q, sizeof(q)))
                return false;
            for (int i = 0; i < 3; ++i)
                if (!csm::Dequantise(q[i], m_fields.dOrigin[i], m_fields.dScale, pt[i]))
                    return false;
        } else {
            if (!m_reader.Read(pt.data(), sizeof(float) * 3))
                return false;
            if (!std::isfinite(pt[0]) || !std::isfinite(pt[1]) || !std::isfinite(pt[2]))
                return false;
        }
        nIndex = static_cast<std::uint32_t>(m_vertices.size());
        m_vertices.push_back(pt);
        return true;
    }

    // Reads the remaining bytes of a u24 whose low byte is nLow.
    bool ReadU24(int nLow, std::uint32_t& nValue)
    {
        std::uint8_t b[2];
        // A low byte of -1 is the end of the file passed on from GetByte, so callers need not test
        // it first.
        if (nLow < 0 || !m_reader.Read(b, sizeof(b)))
            return false;
        nValue = static_cast<std::uint32_t>(nLow) | (std::uint32_t{b[0]} << 8) | (std::uint32_t{b[1]} << 16);
        return true;
    }

    // Turns a 1-based vertex number into an index of a vertex already read.
    bool Known(std::uint32_t nNumber, std::uint32_t& nIndex) const
    {
        // Number 1 is index 0. Numbers beyond the current table size are refused, so a record
        // cannot refer to a vertex stored later.
        if (nNumber == 0 || nNumber > m_vertices.size())
            return false;
        nIndex = nNumber - 1;
        return true;
    }

private:
    CByteReader m_reader;
    const tagCSMFields& m_fields;
    std::vector<std::array<float, 3>>& m_vertices;
};

bool CCSMDecoder::ReadHead(char* pHeader)
{
    const std::size_t nRead = m_file.ReadFromStart(pHeader, csm::SHORT_HEADER);
    if (nRead == 0)
        return false;
    pHeader[csm::SHORT_HEADER - 1] = '\0';
    m_nDataOffset = csm::DataOffset(pHeader, nRead);
    if (m_nDataOffset == 0)
        return false;
    // The long header is read again from offset 0, which also overwrites the NUL placed above.
    if (m_nDataOffset == csm::LONG_HEADER && m_file.ReadFromStart(pHeader, csm::LONG_HEADER) == 0)
        return false;
    if (!m_file.Seek(m_nDataOffset) || !m_file.ReadExact(&m_fields, sizeof(m_fields)))
        return false;
    for (double d : m_fields.dOrigin)
        if (!std::isfinite(d))
            return false;
    return m_fields.nVertexCount >= 0 && m_fields.nVertexCount <= INT_MAX / 2 &&
           std::isfinite(m_fields.dScale) && m_fields.dScale >= 0.0;
}

bool CCSMDecoder::DecodeStrips()
{
    m_vertices.clear();
    m_facets.clear();
    // Reserve no more than the bytes left could hold, whatever the fields claim.
    const std::int64_t nLeft = std::max<std::int64_t>(0, m_file.Length() - m_nDataOffset -
                                                             static_cast<std::int64_t>(sizeof(m_fields)));
    const std::int64_t nVertexBytes = m_fields.dScale != 0.0 ? 6 : 12;
    // With 600 bytes left and 6 bytes a vertex, at most 100 entries are reserved even if the count
    // claims millions.
    m_vertices.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(m_fields.nVertexCount, nLeft / nVertexBytes)));
    // A closed mesh has about twice as many facets as vertices; a record takes at least 3 bytes.
    m_facets.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(2 * std::int64_t{m_fields.nVertexCount}, nLeft / 3)));

    CSource source(m_file.Get(), m_fields, m_vertices);
    for (;;) {
        const int nFlag = source.GetByte();
        // The file may end only here, between strips; an end anywhere inside a strip makes the
        // decoding fail.
        if (nFlag < 0)
            return !source.Failed();
        if ((nFlag & ~7) != 0)
            return false;
        std::array<std::uint32_t, 3> facet;
        for (int k = 0; k < 3; ++k) {
            // Bit k set means corner k follows as coordinates; clear means it follows as a 24-bit
            // vertex number.
            if ((nFlag & (1 << k)) != 0) {
                if (!source.ReadCoordinates(facet[k]))
                    return false;
            } else {
                std::uint32_t nNumber;
                if (!source.ReadU24(source.GetByte(), nNumber) || !source.Known(nNumber, facet[k]))
                    return false;
            }
        }
        m_facets.push_back(facet);

        for (;;) {
            const int nByte = source.GetByte();
            if (nByte == 0)
                break;
            if (nByte < 0 || (nByte & csm::CONTINUATION_BIT) == 0)
                return false;
            std::uint32_t nNew;
            if ((nByte & csm::COORDINATES_BIT) != 0) {
                // With coordinates the byte stands alone, so bits above the lowest three must be
                // clear.
                if ((nByte & ~7) != 0 || !source.ReadCoordinates(nNew))
                    return false;
            } else {
                std::uint32_t nValue;
                // Here the byte is also the low byte of the number: vertex 5 is stored as 40 plus
                // the flag bits, and the shift by 3 drops those again.
                if (!source.ReadU24(nByte, nValue) || !source.Known(nValue >> 3, nNew))
                    return false;
            }
            const std::array<std::uint32_t, 3> prev = facet;
            // From a facet (A, B, C) a new vertex N gives (N, B, A) across edge AB, or (N, A, C)
            // across edge CA. The shared edge runs the opposite way in the new facet, which keeps
            // the orientation consistent along the strip.
            if ((nByte & csm::EDGE_BIT) != 0)
                facet = {nNew, prev[1], prev[0]};
            else
                facet = {nNew, prev[0], prev[2]};
            m_facets.push_back(facet);
        }
    }
}
