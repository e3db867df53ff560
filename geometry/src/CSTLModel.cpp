/*
 * Builds a triangle mesh facet by facet, measures and moves it, and regroups its facets into
 * surfaces or separate models. Facets enter through AddFacet, which joins their corners to shared
 * nodes of m_VertexTree, takes the facet from m_Facets and lists it in the first surface. Surfaces
 * only group pointers, so regrouping moves no geometry. The region methods share nMark as scratch
 * space: 1 means still to be placed in ClassifySurf and Disjoin, while UnionSmallSurface keeps a
 * surface index there, so these passes must not overlap. Whatever moves vertices must refresh the
 * values derived from them, such as normals.
 */
#include "geometry/CSTLModel.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureEdge.h"
#include "geometry/CFeatureSurface.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Corners beyond this are not geometry but garbage from a broken file.
constexpr double kMaxCoordinate = 1e10;

// Surfaces that UnionSmallSurface merges away: at most this many facets and this area (mm^2).
constexpr int kSmallSurfaceFacets = 10;
constexpr double kSmallSurfaceArea = 2.0;

constexpr double kPi = 3.141592653589793;

// Facets in the first block of a mesh.
constexpr int kFirstFacetBlock = 16;

bool IsUsableCoordinate(double v)
{
    return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}

// Copies the coordinates out of the shared vertices, so the record stays valid whatever later
// happens to this mesh and can be fed to another model.
tagFACET ToRecord(const CFacet& facet)
{
    return tagFACET(*facet.pVertex[0], *facet.pVertex[1], *facet.pVertex[2], facet.fNormal);
}

// Grows the region of still marked facets (nMark 1) joined by edges to pSeed, ring by ring, and
// unmarks every facet it takes. bJoin decides whether a marked neighbour belongs to the region;
// take receives the facets of each ring after the whole ring was found. The seed itself is left
// to the caller.
template <class Join, class Take> void GrowMarkedRegion(CFacet* pSeed, Join bJoin, Take take)
{
    // The caller must have cleared the seed's mark already, otherwise a neighbour in the first
    // ring would find the seed and take it a second time.
    std::vector<CFacet*> front{pSeed};
    std::vector<CFacet*> next;
    while (!front.empty()) {
        next.clear();
        for (const CFacet* pFacet : front) {
            for (int e = 0; e < 3; ++e) {
                CFacet* pNeighbor =
                    pFacet->FindNeighborFacet(pFacet->pVertex[e], pFacet->pVertex[(e + 1) % 3]);
                if (pNeighbor != nullptr && pNeighbor->nMark == 1 && bJoin(pNeighbor)) {
                    // Unmarking at once, before the ring is complete, keeps a facet that borders
                    // two front facets from being queued twice. A neighbour that bJoin refuses
                    // keeps its mark, so it can still join across another edge or start a region
                    // later.
                    pNeighbor->nMark = 0;
                    next.push_back(pNeighbor);
                }
            }
        }
        for (CFacet* pFacet : next)
            take(pFacet);
        front.swap(next);
    }
}

// For unit normals the result depends only on the angle between them: 0 for the same direction, 2
// for a right angle, 4 for opposite directions.
double NormalDistance2(const CFacet& a, const CFacet& b)
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(a.fNormal[i]) - b.fNormal[i];
        d2 += d * d;
    }
    return d2;
}

} // namespace

CSTLModel::CSTLModel()
    : m_dArea(0.0), m_dVolume(0.0), m_nVertexNumber(0), m_nFacetEstimate(0), m_bStopRead(0), m_nFacetCount(0),
      m_Facets(kFirstFacetBlock)
{
    m_SurfaceArray.Add(new CFeatureSurface());
}

CSTLModel::~CSTLModel()
{
    // The surfaces merely point at facets, so the grouping goes first and the facet storage after
    // it. ReleaseAllFacet keeps the same order.
    m_SurfaceArray.RemoveAllSurface();
    DeleteFeatureEdges();
    m_Facets.Release();
}

void CSTLModel::DeleteFeatureEdges()
{
    for (int i = 0; i < m_FeatureEdges.GetSize(); ++i)
        delete m_FeatureEdges[i];
    m_FeatureEdges.RemoveAll();
}

CFeatureSurface* CSTLModel::DefaultSurface()
{
    // UnionSmallSurface deletes empty surfaces, so a mesh without facets can arrive here with no
    // surface at all.
    if (m_SurfaceArray.GetSize() == 0)
        m_SurfaceArray.Add(new CFeatureSurface());
    return m_SurfaceArray[0];
}

// Returns 1 when the facet was added and 0 when it was refused for an unusable coordinate,
// coinciding corners, a repeat of an existing facet or a missing normal.
int CSTLModel::AddFacet(tagFACET& facet)
{
    for (const CPoint3D& pt : facet.pt) {
        if (!IsUsableCoordinate(pt.x) || !IsUsableCoordinate(pt.y) || !IsUsableCoordinate(pt.z))
            return 0;
    }
    tagVertexNode* corners[3];
    for (int i = 0; i < 3; ++i)
        corners[i] = m_VertexTree.AddNode(facet.pt[i]);
    // Corners that the tree joined into one node leave only an edge or a point, even if their
    // coordinates differed in the input.
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
        return 0;
    // A facet with the same three vertices is incident to all of them, so the corner with the
    // fewest incident facets is enough to scan: a fan around one apex stays linear.
    const tagVertexNode* pLeast = corners[0];
    for (const tagVertexNode* pCorner : corners)
        if (pCorner->nFacetCount < pLeast->nFacetCount)
            pLeast = pCorner;
    // The comparison ignores corner order, so a facet with the same vertices in reverse winding
    // counts as a repeat too.
    for (int i = 0; i < pLeast->nFacetCount; ++i) {
        const CFacet* pOther = pLeast->ppFacets[i];
        if (pOther->HasVertex(corners[0]) && pOther->HasVertex(corners[1]) && pOther->HasVertex(corners[2]))
            return 0;
    }

    CFacet::RotateLowestFirst(corners);
    CFacet* pFacet = m_Facets.Make(corners[0], corners[1], corners[2], facet.fNormal);
    // Uses the rotated order, so the flag compares the two corners after the first; equal heights
    // count as not lower. Heights 1, 3, 2 give kThirdLower.
    pFacet->nFlag = corners[2]->z >= corners[1]->z ? CFacet::kThirdNotLower : CFacet::kThirdLower;
    pFacet->CalculateNormal();
    // The vector (1, 1, 1) has length of about 1.73, so no unit normal can be mistaken for this
    // mark of failure. The facet is discarded before any surface or vertex points to it.
    if (pFacet->fNormal[0] == 1.0f && pFacet->fNormal[1] == 1.0f && pFacet->fNormal[2] == 1.0f) {
        m_Facets.DiscardLast();
        return 0;
    }
    DefaultSurface()->AppendFacet(pFacet);
    ++m_Status.nFacetNum;
    // Relaxed order makes the number itself readable from another thread but publishes nothing
    // else: a reader must not conclude from it that the facet's data is visible.
    m_nFacetCount.fetch_add(1, std::memory_order_relaxed);
    for (tagVertexNode* pCorner : corners)
        m_VertexTree.AddIncidentFacet(pCorner, pFacet);
    m_dArea = 0.0;
    m_dVolume = 0.0;
    return 1;
}

void CSTLModel::ReserveFacets(int nMore)
{
    // Besides saving work, this keeps a negative count from becoming a huge size in the cast
    // below.
    if (nMore <= 0)
        return;
    DefaultSurface()->ReserveFacets(nMore);
    m_Facets.Reserve(static_cast<std::size_t>(nMore));
    m_VertexTree.ReserveForFacets(nMore);
}

// Facets pass through AddFacet, so those this mesh already has are dropped, and the new ones land
// in its first surface whatever their grouping in the other model.
void CSTLModel::AddSTLModel(const CSTLModel* pOther)
{
    if (pOther == this)
        return;
    for (int s = 0; s < pOther->m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = pOther->m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            tagFACET record = ToRecord(*(*pSurface)[f]);
            AddFacet(record);
        }
    }
}

void CSTLModel::Transform(const double m[4][4])
{
    // Vertices move first because the normals are computed from them. The area and volume are then
    // recalculated directly, since Area and Volume would return the cached old values.
    m_VertexTree.Transform(m);
    CalculateNormal();
    CalArea();
    CalVolume();
}

void CSTLModel::Transfer(const double d[3])
{
    m_VertexTree.Transfer(d);
}

// The cached area and volume can stay: winding does not affect area, and CalVolume drops the sign.
void CSTLModel::ReverseFacet()
{
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f)
            (*pSurface)[f]->Reverse();
    }
}

void CSTLModel::CalculateNormal()
{
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f)
            (*pSurface)[f]->CalculateNormalAndResetFlag();
    }
}

void CSTLModel::ReleaseAllFacet()
{
    m_dArea = 0.0;
    m_dVolume = 0.0;
    if (m_VertexTree.nCounter == 0)
        return;
    m_SurfaceArray.RemoveAllSurface();
    DeleteFeatureEdges();
    m_Facets.Release();
    m_VertexTree.ReleaseAll();
    m_VertexTree.nCounter = 0;
    m_VertexTree.box = CBoundBox3D();
    m_Status.nFacetNum = 0;
    m_nFacetCount.store(0, std::memory_order_relaxed);
    m_Status.nReserved1 = 0;
    m_Status.nReserved2 = 0;
    m_SurfaceArray.Add(new CFeatureSurface());
}

double CSTLModel::Area()
{
    // 0.0 doubles as the mark for not yet calculated, so a mesh whose area really is 0 is summed
    // again on each call.
    return m_dArea != 0.0 ? m_dArea : CalArea();
}

double CSTLModel::CalArea()
{
    double dSum = 0.0;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s)
        dSum += m_SurfaceArray[s]->CalArea();
    m_dArea = dSum;
    return dSum;
}

double CSTLModel::Volume()
{
    return m_dVolume != 0.0 ? m_dVolume : CalVolume();
}

double CSTLModel::CalVolume()
{
    // Divergence theorem: every facet adds the signed volume of the tetrahedron it spans with the
    // origin, c1 . ((c2 - c1) x (c3 - c1)) / 6, computed in double from edge vectors.
    double dSum = 0.0;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            const CFacet* pFacet = (*pSurface)[f];
            const CPoint3D& c1 = *pFacet->pVertex[0];
            const CPoint3D u = *pFacet->pVertex[1] - c1;
            const CPoint3D v = *pFacet->pVertex[2] - c1;
            dSum += c1.x * (u.y * v.z - u.z * v.y) + c1.y * (u.z * v.x - u.x * v.z) +
                    c1.z * (u.x * v.y - u.y * v.x);
        }
    }
    // The absolute value makes inward and outward winding agree. For the tetrahedron with corners
    // at the origin and at 1 on each axis, the three faces through the origin add 0 and the
    // slanted one adds 1, giving 1/6.
    m_dVolume = std::fabs(dSum) / 6.0;
    return m_dVolume;
}

void CSTLModel::ZCompensate(double dAmount)
{
    m_VertexTree.ZCompensate(m_VertexTree.pRoot, dAmount);
    // The tree is ordered by positions that have just changed, so it is rebuilt before further
    // lookups.
    m_VertexTree.ReBuildTree();
    CalculateNormal();
}

void CSTLModel::ResumeZCompensate()
{
    if (!m_VertexTree.ResumeZCompensate(m_VertexTree.pRoot))
        m_VertexTree.ReBuildTree();
    CalculateNormal();
}

// Although const, this sets nMark to 1 on the facets it lists. The list is a snapshot that stays
// usable while the caller takes the surfaces apart.
std::vector<CFacet*> CSTLModel::CollectMarkedFacets() const
{
    std::vector<CFacet*> facets;
    // Grown step by step, the list of a large mesh was copied and faulted in anew at every step,
    // which cost a multiple of the walk itself.
    facets.reserve(static_cast<std::size_t>(std::max(0, GetFacetsNum())));
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            CFacet* pFacet = (*pSurface)[f];
            pFacet->nMark = 1;
            facets.push_back(pFacet);
        }
    }
    return facets;
}

void CSTLModel::UnionSmallSurface()
{
    const int nSurfaces = m_SurfaceArray.GetSize();
    for (int s = 0; s < nSurfaces; ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        // Marks hold the index of the owning surface during this pass, so a neighbour's surface is
        // known without a search. They return to 0 at the end.
        for (int f = 0; f < pSurface->GetSize(); ++f)
            (*pSurface)[f]->nMark = s;
        pSurface->Area();
    }

    for (int j = 0; j < nSurfaces; ++j) {
        CFeatureSurface* pSmall = m_SurfaceArray[j];
        if (pSmall->GetSize() == 0 || pSmall->GetSize() > kSmallSurfaceFacets)
            continue;
        const double dArea = pSmall->Area();
        if (dArea > kSmallSurfaceArea)
            continue;
        // The smaller the surface, the larger the bend it may be merged across: area 1 allows 60
        // degrees, area 0.25 or less the full 120. An area of 0 divides to infinity and is capped
        // as well. The angle becomes a squared chord between unit normals, 1.0 for 60 degrees and
        // 3.0 for 120, to match NormalDistance2.
        const double dAngle = std::min(60.0 / std::sqrt(dArea), 120.0) * kPi / 180.0;
        const double dHalfChord = 2.0 * std::sin(dAngle / 2.0);
        double dThreshold = dHalfChord * dHalfChord;
        int nTarget = -1;
        for (int f = 0; f < pSmall->GetSize(); ++f) {
            const CFacet* pFacet = (*pSmall)[f];
            for (int e = 0; e < 3; ++e) {
                const CFacet* pNeighbor =
                    pFacet->FindNeighborFacet(pFacet->pVertex[e], pFacet->pVertex[(e + 1) % 3]);
                if (pNeighbor == nullptr || pNeighbor->nMark == j)
                    continue;
                const double d2 = NormalDistance2(*pFacet, *pNeighbor);
                if (d2 < dThreshold) {
                    // Lowering the limit with each hit leaves the neighbour with the closest
                    // normal as the winner; on a tie the first one found stays.
                    dThreshold = d2;
                    nTarget = pNeighbor->nMark;
                }
            }
        }
        if (nTarget < 0)
            continue;
        CFeatureSurface* pTarget = m_SurfaceArray[nTarget];
        const double dTargetArea = pTarget->Area();
        pSmall->ClearUsedPoint();
        for (int f = 0; f < pSmall->GetSize(); ++f) {
            CFacet* pFacet = (*pSmall)[f];
            // The mark follows the facet, so small surfaces judged later see its new owner and
            // never choose the emptied one.
            pFacet->nMark = nTarget;
            pTarget->Add(pFacet);
        }
        pSmall->RemoveAll();
        // Keep the target's cached area true for the surfaces still to be judged.
        pTarget->m_dArea = dTargetArea + dArea;
        pSmall->m_dArea = -1.0;
    }

    int nKept = 0;
    for (int s = 0; s < nSurfaces; ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        if (pSurface->GetSize() == 0) {
            delete pSurface;
            continue;
        }
        for (int f = 0; f < pSurface->GetSize(); ++f)
            (*pSurface)[f]->nMark = 0;
        // nKept never passes s, so no surface still to be visited is overwritten. The entries left
        // behind are moved or deleted pointers, which SetSize cuts off.
        m_SurfaceArray[nKept++] = pSurface;
    }
    m_SurfaceArray.SetSize(nKept);
}

void CSTLModel::ClassifySurf(FacetJudgeFun pJudge, double dParam)
{
    const std::vector<CFacet*> work = CollectMarkedFacets();
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        m_SurfaceArray[s]->ClearUsedPoint();
        m_SurfaceArray[s]->RemoveAll();
    }
    m_SurfaceArray.RemoveAllSurface();

    int nClass = 0;
    for (CFacet* pSeed : work) {
        if (pSeed->nMark != 1)
            continue;
        auto* pSurface = new CFeatureSurface();
        m_SurfaceArray.Add(pSurface);
        pSurface->AppendFacet(pSeed);
        pSeed->nMark = 0;
        // The judge has two uses: with a seed it returns the class of the new region, with a
        // candidate it tells whether that facet belongs to it. The class must be set before
        // growing, because the lambda reads nClass by reference.
        nClass = pJudge(nClass, pSeed, nullptr, dParam);
        GrowMarkedRegion(
            pSeed, [&](CFacet* pFacet) { return pJudge(nClass, nullptr, pFacet, dParam) != 0; },
            [pSurface](CFacet* pFacet) { pSurface->AppendFacet(pFacet); });
    }
}

int CSTLModel::EightClassifyFun(int nClass, CFacet* pSeed, CFacet* pCandidate, double t)
{
    if (pSeed != nullptr)
        return pSeed->EightClassify(t);
    return pCandidate->EightClassify(t) == nClass ? 1 : 0;
}

// Each part is a new model holding copies of the facets connected through edges; pieces that touch
// only at a vertex become separate parts. This mesh keeps its facets, and the parts are left to
// whoever owns the list.
void CSTLModel::Disjoin(KS_CList<void*, void*>& out)
{
    const std::vector<CFacet*> work = CollectMarkedFacets();
    const std::string& name = m_Status.szFileName;
    // The name without its extension (".stl"); a name too short to have one is kept whole.
    const std::string stem = name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
    int nPart = 0;
    for (CFacet* pSeed : work) {
        if (pSeed->nMark != 1)
            continue;
        auto* pPart = new CSTLModel();
        // Numbering starts at 1, so "box.stl" yields "box_1.STL", then "box_2.STL".
        pPart->m_Status.szFileName = stem + "_" + std::to_string(++nPart) + ".STL";
        out.AddTail(pPart);
        tagFACET record = ToRecord(*pSeed);
        pPart->AddFacet(record);
        pSeed->nMark = 0;
        GrowMarkedRegion(
            pSeed, [](const CFacet*) { return true; },
            [pPart](const CFacet* pFacet) {
                tagFACET ring = ToRecord(*pFacet);
                pPart->AddFacet(ring);
            });
    }
}

// Only raises a flag: ReadCSMFile1 checks it before each facet and then returns 0, leaving the
// facets added so far in the mesh.
void CSTLModel::StopReadModel()
{
    m_bStopRead.store(1);
}
