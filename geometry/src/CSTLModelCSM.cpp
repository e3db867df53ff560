// The compressed mesh form of .qv3 files: writer and reader of CSTLModel. The byte layout is
// described in CSMCodec.h.
#include "geometry/CSTLModel.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"

#include "CCSMDecoder.h"
#include "CModelFile.h"
#include "CSMCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The corners of a facet starting at 1-based position nAnchor, in cyclic order.
void RotatedCorners(const CFacet* pFacet, int nAnchor, tagVertexNode* (&corners)[3])
{
    for (int k = 0; k < 3; ++k)
        corners[k] = pFacet->pVertex[(nAnchor - 1 + k) % 3];
}

// The 1-based position of the facet's corner that is neither a nor b.
int ThirdCornerPosition(const CFacet* pFacet, const tagVertexNode* a, const tagVertexNode* b)
{
    for (int k = 0; k < 3; ++k)
        if (pFacet->pVertex[k] != a && pFacet->pVertex[k] != b)
            return k + 1;
    return 1;
}

// Every facet's corners marked unwritten (nFileID 0) and every facet marked to be written.
void MarkAllUnwritten(CSurfaceArray& surfaces)
{
    for (int s = 0; s < surfaces.GetSize(); ++s) {
        CFeatureSurface* pSurface = surfaces[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            CFacet* pFacet = (*pSurface)[i];
            pFacet->nMark = 1;
            for (tagVertexNode* pVertex : pFacet->pVertex)
                pVertex->nFileID = 0;
        }
    }
}

bool WithinTolerance(const std::array<double, 3>& a, const std::array<double, 3>& b, double t)
{
    return std::fabs(a[0] - b[0]) <= t && std::fabs(a[1] - b[1]) <= t && std::fabs(a[2] - b[2]) <= t;
}

// Whether a reader gets every facet back from the quantised form: no two vertices may decode
// within the merge tolerance of each other (they would become one vertex, and a facet between
// them would collapse or repeat another), and no facet may decode degenerate. The facets'
// corners are numbered through nFileID on the way; the caller marks them unwritten afterwards.
bool QuantisingKeepsEveryFacet(CSurfaceArray& surfaces, double dScale, const CPoint3D& ptOrigin, double t)
{
    std::vector<std::array<double, 3>> decoded;
    std::vector<std::array<int, 3>> facets;
    for (int s = 0; s < surfaces.GetSize(); ++s) {
        const CFeatureSurface* pSurface = surfaces[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            std::array<int, 3> corners;
            for (int k = 0; k < 3; ++k) {
                tagVertexNode* pVertex = (*pSurface)[i]->pVertex[k];
                if (pVertex->nFileID == 0) {
                    std::array<double, 3> d;
                    const double coords[3] = {pVertex->x, pVertex->y, pVertex->z};
                    const double origin[3] = {ptOrigin.x, ptOrigin.y, ptOrigin.z};
                    for (int a = 0; a < 3; ++a) {
                        float f;
                        if (!csm::Dequantise(csm::Quantise(coords[a], origin[a], dScale), origin[a], dScale,
                                             f))
                            return false;
                        d[a] = f;
                    }
                    decoded.push_back(d);
                    pVertex->nFileID = static_cast<int>(decoded.size());
                }
                corners[k] = pVertex->nFileID - 1;
            }
            facets.push_back(corners);
        }
    }
    for (const std::array<int, 3>& f : facets) {
        const std::array<double, 3>& a = decoded[f[0]];
        const std::array<double, 3>& b = decoded[f[1]];
        const std::array<double, 3>& c = decoded[f[2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) <= 1e-10)
            return false;
    }
    // Vertices within t of each other lie in the same or neighbouring cells of a grid of 2t.
    const double dCell = 2.0 * t;
    auto cellOf = [dCell](const std::array<double, 3>& d) {
        return std::array<std::int64_t, 3>{static_cast<std::int64_t>(std::floor(d[0] / dCell)),
                                           static_cast<std::int64_t>(std::floor(d[1] / dCell)),
                                           static_cast<std::int64_t>(std::floor(d[2] / dCell))};
    };
    struct CellHash {
        std::size_t operator()(const std::array<std::int64_t, 3>& c) const
        {
            return static_cast<std::size_t>(c[0] * 73856093 ^ c[1] * 19349663 ^ c[2] * 83492791);
        }
    };
    std::unordered_map<std::array<std::int64_t, 3>, std::vector<int>, CellHash> grid;
    grid.reserve(decoded.size());
    for (int i = 0; i < static_cast<int>(decoded.size()); ++i)
        grid[cellOf(decoded[i])].push_back(i);
    for (int i = 0; i < static_cast<int>(decoded.size()); ++i) {
        const std::array<std::int64_t, 3> cell = cellOf(decoded[i]);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto found = grid.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (found == grid.end())
                        continue;
                    for (int j : found->second)
                        if (j != i && WithinTolerance(decoded[i], decoded[j], t))
                            return false;
                }
    }
    return true;
}

} // namespace

void CSTLModel::GetStorageFrame(CPoint3D& ptOrigin, double& dExtent) const
{
    // An empty mesh has an empty box, whose corners are no coordinates to store.
    ptOrigin = CPoint3D();
    dExtent = 0.0;
    if (m_VertexTree.nCounter <= 0)
        return;
    const CBoundBox3D& box = m_VertexTree.box;
    ptOrigin = box.ptMin;
    const CPoint3D size = box.Size();
    dExtent = std::max({size.x, size.y, size.z, 0.0});
}

int CSTLModel::ExtractFacetForCSM(int bAnchor, const char* szPath, int bQuantise, const char* pHeader,
                                  int nHeaderLen)
{
    const int nVertices = m_VertexTree.nCounter;
    if (nVertices >= csm::MAX_VERTICES)
        return 0;

    // An empty mesh is written from the origin with the finest steps.
    CPoint3D ptOrigin;
    double dExtent = 0.0;
    GetStorageFrame(ptOrigin, dExtent);
    double dScale = bQuantise ? 65536.0 / (dExtent + 1.0) : 0.0;
    // Quantising that would merge vertices or flatten a facet would lose facets on reading:
    // such a mesh is written with float coordinates, which every reader takes as well.
    MarkAllUnwritten(m_SurfaceArray);
    if (dScale != 0.0 &&
        !QuantisingKeepsEveryFacet(m_SurfaceArray, dScale, ptOrigin, m_VertexTree.dTolerance)) {
        bQuantise = 0;
        dScale = 0.0;
    }
    MarkAllUnwritten(m_SurfaceArray);
    m_nVertexNumber = 0;

    std::vector<char> header;
    if (!csm::BuildHeader(bQuantise != 0, pHeader, nHeaderLen, header))
        return 0;
    CModelFile file;
    if (!file.Create(szPath))
        return 0;
    std::FILE* fp = file.Get();
    const tagCSMFields fields = {{ptOrigin.x, ptOrigin.y, ptOrigin.z}, dScale, nVertices};
    std::fwrite(header.data(), 1, header.size(), fp);
    std::fwrite(&fields, sizeof(fields), 1, fp);

    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            CFacet* pFirst = (*pSurface)[i];
            if (pFirst->nMark == 0)
                continue;
            pFirst->nMark = 0;
            bool bHeadWritten = false;
            // Without anchoring the stored corner order of a continuation facet is not the order
            // a reader rebuilds, so strips would decode into wrong facets: every facet is then
            // a strip of its own.
            if (bAnchor) {
                CFacet* pCurrent = pFirst;
                int nAnchor = 1;
                for (bool bFirstStep = true;; bFirstStep = false) {
                    tagVertexNode* corners[3];
                    RotatedCorners(pCurrent, nAnchor, corners);
                    CFacet* pNext = nullptr;
                    int nEdge = 0;
                    for (int e = 1; e <= 3 && pNext == nullptr; ++e) {
                        // Past the first facet, edge 2 is the one shared with the facet before.
                        if (e == 2 && !bFirstStep)
                            continue;
                        CFacet* pCandidate =
                            pCurrent->FindNeighborFacetRightNormal(corners[e - 1], corners[e % 3]);
                        if (pCandidate != nullptr && pCandidate->nMark != 0) {
                            pNext = pCandidate;
                            nEdge = e;
                        }
                    }
                    if (pNext == nullptr)
                        break;
                    nAnchor = ThirdCornerPosition(pNext, corners[nEdge - 1], corners[nEdge % 3]);
                    pNext->nMark = 0;
                    if (!bHeadWritten) {
                        WriteCSMHeadFacet(pFirst, nEdge, fp, dScale, ptOrigin);
                        bHeadWritten = true;
                    }
                    WriteCSMFacet(pNext, nEdge, nAnchor, fp, dScale, ptOrigin);
                    pCurrent = pNext;
                }
            }
            if (!bHeadWritten)
                WriteCSMHeadFacet(pFirst, 0, fp, dScale, ptOrigin);
            std::fputc(0, fp);
        }
    }
    if (!file.Close()) {
        file.Discard();
        return 0;
    }
    return 1;
}

void CSTLModel::WriteCSMHeadFacet(CFacet* pFacet, int nMode, std::FILE* fp, double dScale,
                                  const CPoint3D& ptOrigin)
{
    if (pFacet == nullptr || fp == nullptr)
        return;
    tagVertexNode* corners[3];
    RotatedCorners(pFacet, nMode == 2 ? 2 : 1, corners);
    // The flags are taken before any corner gets its number.
    unsigned nFlag = 0;
    for (int k = 0; k < 3; ++k)
        if (corners[k]->nFileID == 0)
            nFlag |= 1u << k;
    std::fputc(static_cast<int>(nFlag), fp);
    for (int k = 0; k < 3; ++k) {
        if ((nFlag & (1u << k)) != 0) {
            csm::PutCoordinates(fp, *corners[k], dScale, ptOrigin);
            corners[k]->nFileID = ++m_nVertexNumber;
        } else {
            csm::PutU24(fp, static_cast<std::uint32_t>(corners[k]->nFileID));
        }
    }
}

void CSTLModel::WriteCSMFacet(CFacet* pFacet, int nEdge, int nAnchor, std::FILE* fp, double dScale,
                              const CPoint3D& ptOrigin)
{
    if (pFacet == nullptr || fp == nullptr || nAnchor < 1 || nAnchor > 3)
        return;
    tagVertexNode* pNew = pFacet->pVertex[nAnchor - 1];
    const std::uint32_t nEdgeBit = nEdge == 3 ? 0 : csm::EDGE_BIT;
    if (pNew->nFileID == 0) {
        std::fputc(static_cast<int>(csm::CONTINUATION_BIT | nEdgeBit | csm::COORDINATES_BIT), fp);
        csm::PutCoordinates(fp, *pNew, dScale, ptOrigin);
        pNew->nFileID = ++m_nVertexNumber;
    } else {
        csm::PutU24(fp, static_cast<std::uint32_t>(pNew->nFileID) * 8 + nEdgeBit + csm::CONTINUATION_BIT);
    }
}

int CSTLModel::ReadCSMFile1(const char* szPath, int bCountOnly)
{
    CModelFile file;
    if (!file.OpenRead(szPath))
        return 0;
    m_Status.szFileName = szPath;
    CCSMDecoder decoder(file);
    if (!decoder.ReadHead(m_Status.szHeader))
        return 0;
    m_nFacetEstimate = 2 * decoder.Fields().nVertexCount;
    if (bCountOnly)
        return m_nFacetEstimate;
    if (!decoder.DecodeStrips())
        return 0;
    file.Close();

    const std::vector<std::array<float, 3>>& vertices = decoder.Vertices();
    ReserveFacets(static_cast<int>(decoder.Facets().size()));
    const CVertexTree::RepeatedCornersScope repeats(m_VertexTree);
    tagFACET facet;
    for (const std::array<std::uint32_t, 3>& corners : decoder.Facets()) {
        if (m_bStopRead.load(std::memory_order_relaxed) != 0)
            return 0;
        for (int k = 0; k < 3; ++k) {
            const std::array<float, 3>& v = vertices[corners[k]];
            facet.pt[k].x = v[0];
            facet.pt[k].y = v[1];
            facet.pt[k].z = v[2];
        }
        AddFacet(facet);
    }
    return 1;
}
