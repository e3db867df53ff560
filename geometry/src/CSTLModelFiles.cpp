// STL files of CSTLModel: the type test, the ASCII and binary readers and the binary writer.
#include "geometry/CSTLModel.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"

#include "CModelFile.h"
#include "CSTLAsciiParser.h"
#include "STLFileRecords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Binary STL facets are read in blocks of this many records.
constexpr std::size_t STL_BLOCK = 4096;

bool StopRequested(const CSTLModel& model)
{
    return model.m_bStopRead.load(std::memory_order_relaxed) != 0;
}

// Records lie packed in the block, so their floats are read by value, never through references.
bool CornersFinite(const tagSTLBinaryFacet& rec)
{
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(rec.fCorner[k][i]))
                return false;
    return true;
}

// The whole file is parsed once before the mesh is touched, then parsed again to add the facets:
// parsing is cheap next to vertex merging, and nothing of a damaged file reaches the mesh.
int ReadSTLASCII(CSTLModel& model, const char* szPath, int bCountOnly)
{
    CModelFile file;
    if (!file.OpenRead(szPath))
        return 0;
    CSTLAsciiParser::ReadFirstLine(file.Get(), model.m_Status.szHeader, 80);
    model.m_nFacetEstimate = static_cast<int>(std::min<std::int64_t>(file.Length() / 256, INT_MAX));
    if (bCountOnly)
        return model.m_nFacetEstimate;

    tagSTLTextFacet text;
    if (!file.Seek(0))
        return 0;
    int nFacets = 0;
    {
        CSTLAsciiParser parser(file.Get());
        for (;; ++nFacets) {
            const CSTLAsciiParser::Result r = parser.Next(text);
            if (r == CSTLAsciiParser::Result::Damaged || StopRequested(model))
                return 0;
            if (r == CSTLAsciiParser::Result::End)
                break;
        }
    }
    if (!file.Seek(0))
        return 0;
    model.ReserveFacets(nFacets);
    const CVertexTree::RepeatedCornersScope repeats(model.m_VertexTree);
    CSTLAsciiParser parser(file.Get());
    tagFACET facet;
    for (;;) {
        if (StopRequested(model))
            return 0;
        const CSTLAsciiParser::Result r = parser.Next(text);
        if (r == CSTLAsciiParser::Result::End)
            return 1;
        // Only a file changed between the two passes gets here.
        if (r == CSTLAsciiParser::Result::Damaged)
            return 0;
        for (int k = 0; k < 3; ++k) {
            facet.pt[k].x = text.dCorner[k][0];
            facet.pt[k].y = text.dCorner[k][1];
            facet.pt[k].z = text.dCorner[k][2];
            facet.fNormal[k] = text.fNormal[k];
        }
        model.AddFacet(facet);
    }
}

int ReadSTLBINARY(CSTLModel& model, const char* szPath, int bCountOnly)
{
    CModelFile file;
    tagSTLBinaryHead head;
    if (!file.OpenRead(szPath) || !file.ReadExact(&head, sizeof(head)))
        return 0;
    std::memcpy(model.m_Status.szHeader, head.szHeader, sizeof(head.szHeader));
    model.m_Status.szHeader[sizeof(head.szHeader)] = '\0';
    // A count the file cannot hold means a truncated or mislabelled file: it is refused rather
    // than read as part of a model. Bytes after the counted facets are ignored.
    const std::uint64_t nNeeded = sizeof(head) + std::uint64_t{head.nFacetCount} * sizeof(tagSTLBinaryFacet);
    if (head.nFacetCount > INT_MAX || nNeeded > static_cast<std::uint64_t>(file.Length()))
        return 0;
    model.m_nFacetEstimate = static_cast<int>(head.nFacetCount);
    if (bCountOnly)
        return model.m_nFacetEstimate;

    std::vector<tagSTLBinaryFacet> block(std::min<std::size_t>(STL_BLOCK, head.nFacetCount));
    // First pass: every corner must be a finite number before the mesh is touched.
    for (std::uint32_t nDone = 0; nDone < head.nFacetCount;) {
        const std::size_t n = std::min<std::size_t>(block.size(), head.nFacetCount - nDone);
        if (StopRequested(model) || !file.ReadExact(block.data(), n * sizeof(tagSTLBinaryFacet)))
            return 0;
        if (!std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), CornersFinite))
            return 0;
        nDone += static_cast<std::uint32_t>(n);
    }
    if (!file.Seek(sizeof(head)))
        return 0;
    model.ReserveFacets(static_cast<int>(head.nFacetCount));
    const CVertexTree::RepeatedCornersScope repeats(model.m_VertexTree);
    tagFACET facet;
    for (std::uint32_t nDone = 0; nDone < head.nFacetCount;) {
        const std::size_t n = std::min<std::size_t>(block.size(), head.nFacetCount - nDone);
        if (!file.ReadExact(block.data(), n * sizeof(tagSTLBinaryFacet)))
            return 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (StopRequested(model))
                return 0;
            const tagSTLBinaryFacet& rec = block[i];
            for (int k = 0; k < 3; ++k) {
                facet.pt[k].x = rec.fCorner[k][0];
                facet.pt[k].y = rec.fCorner[k][1];
                facet.pt[k].z = rec.fCorner[k][2];
                facet.fNormal[k] = rec.fNormal[k];
            }
            model.AddFacet(facet);
        }
        nDone += static_cast<std::uint32_t>(n);
    }
    return 1;
}

int SaveSTLBINARY(CSTLModel& model, const char* szPath)
{
    const int nFacets = model.CountSurfaceFacets();
    CModelFile file;
    if (!file.Create(szPath))
        return 0;
    tagSTLBinaryHead head = {};
    std::memcpy(head.szHeader, STL_WRITTEN_HEADER, sizeof(STL_WRITTEN_HEADER));
    head.nFacetCount = static_cast<std::uint32_t>(nFacets);
    model.m_Status.nFacetNum = nFacets;
    std::FILE* fp = file.Get();
    std::fwrite(&head, sizeof(head), 1, fp);
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = model.m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            const CFacet* pFacet = (*pSurface)[i];
            tagSTLBinaryFacet rec = {};
            for (int k = 0; k < 3; ++k) {
                rec.fNormal[k] = pFacet->fNormal[k];
                rec.fCorner[k][0] = static_cast<float>(pFacet->pVertex[k]->x);
                rec.fCorner[k][1] = static_cast<float>(pFacet->pVertex[k]->y);
                rec.fCorner[k][2] = static_cast<float>(pFacet->pVertex[k]->z);
            }
            std::fwrite(&rec, sizeof(rec), 1, fp);
        }
    }
    if (!file.Close()) {
        file.Discard();
        return 0;
    }
    return 1;
}

} // namespace

int CSTLModel::GetSTLType(const char* szPath)
{
    CModelFile file;
    if (!file.OpenRead(szPath) || file.Length() < 80)
        return 0;
    const std::size_t nWant = static_cast<std::size_t>(std::min<std::int64_t>(file.Length(), 256));
    unsigned char bytes[256];
    if (!file.ReadExact(bytes, nWant))
        return 0;
    // A file exactly as long as the facet count at offset 80 says is binary even when none of its
    // first bytes has the high bit set (coordinates such as 0, 2.0 or 0.5 have none) and its
    // header begins with "solid". Text cannot match by accident: its bytes 80 to 83 would claim
    // hundreds of millions of facets.
    bool bCountFits = false;
    if (file.Length() >= static_cast<std::int64_t>(sizeof(tagSTLBinaryHead))) {
        std::uint32_t nCount;
        std::memcpy(&nCount, bytes + offsetof(tagSTLBinaryHead, nFacetCount), sizeof(nCount));
        const std::uint64_t nNeeded =
            sizeof(tagSTLBinaryHead) + std::uint64_t{nCount} * sizeof(tagSTLBinaryFacet);
        if (static_cast<std::uint64_t>(file.Length()) == nNeeded)
            return 2;
        bCountFits = nNeeded <= static_cast<std::uint64_t>(file.Length());
    }
    // Text never holds a NUL byte, and a binary file of fewer than 16M facets has one at offset 83
    // (the count's high byte).
    const bool bHasNul = std::find(bytes + 80, bytes + nWant, 0) != bytes + nWant;
    // A file that starts like an ASCII solid, holds no NUL and whose bytes 80 to 83 name more
    // facets than a binary file of its length could hold is ASCII, whatever bytes its solid
    // name holds: a long UTF-8 name puts high-bit bytes anywhere in the first line.
    if (!bCountFits && !bHasNul && std::memcmp(bytes, "solid", 5) == 0)
        return 1;
    if (bHasNul)
        return 2;
    for (std::size_t i = 80; i < nWant; ++i)
        if (bytes[i] >= 0x80)
            return 2;
    return 1;
}

int CSTLModel::ReadSTLFile(const char* szPath, int bCountOnly)
{
    if (szPath == nullptr)
        return 0;
    const int nType = GetSTLType(szPath);
    m_Status.nFileType = nType;
    m_Status.szFileName = szPath;
    if (nType == 1)
        return ReadSTLASCII(*this, szPath, bCountOnly);
    if (nType == 2)
        return ReadSTLBINARY(*this, szPath, bCountOnly);
    return 0;
}

int CSTLModel::ReadSTLHeader(const char* szPath)
{
    CModelFile file;
    if (!file.OpenRead(szPath))
        return 0;
    char header[80] = {};
    file.ReadExact(header, static_cast<std::size_t>(std::min<std::int64_t>(file.Length(), sizeof(header))));
    std::memcpy(m_Status.szHeader, header, sizeof(header));
    m_Status.szHeader[sizeof(header)] = '\0';
    return 1;
}

int CSTLModel::SaveSTLFile(const char* szPath, int nMode)
{
    if (nMode != 2)
        return 0;
    if (szPath == nullptr || *szPath == '\0')
        szPath = m_Status.szFileName.c_str();
    return SaveSTLBINARY(*this, szPath);
}

int CSTLModel::GetFacetsNum() const
{
    return m_nFacetCount.load(std::memory_order_relaxed);
}

int CSTLModel::CountSurfaceFacets() const
{
    int nFacets = 0;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s)
        nFacets += m_SurfaceArray[s]->GetSize();
    return nFacets;
}

int CSTLModel::GetCharacterFacetsNum() const
{
    return m_SurfaceArray.GetSize();
}
