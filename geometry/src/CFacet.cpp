#include "geometry/CFacet.h"

#include "geometry/tagVertexNode.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// A mesh holds one facet per triangle: a member or a table pointer more costs every loaded model.
static_assert(sizeof(CFacet) == 48);

namespace {

// Largest number of facets that the orientation propagation follows across one edge.
constexpr int kMaxEdgeNeighbors = 10;

// Double-precision cross product of (b - a) and (c - a).
void EdgeCross(const CPoint3D& a, const CPoint3D& b, const CPoint3D& c, double n[3])
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    n[0] = uy * vz - uz * vy;
    n[1] = uz * vx - ux * vz;
    n[2] = ux * vy - uy * vx;
}

} // namespace

CFacet::CFacet() : pVertex{nullptr, nullptr, nullptr}, fNormal{0.0f, 0.0f, 0.0f}, nMark(0), nFlag(0) {}

CFacet::CFacet(tagVertexNode* p1, tagVertexNode* p2, tagVertexNode* p3, const float* pNormal)
    : pVertex{p1, p2, p3}, fNormal{pNormal[0], pNormal[1], pNormal[2]}, nMark(0), nFlag(0)
{
}

CFacet::CFacet(const CFacet& other)
    : pVertex{other.pVertex[0], other.pVertex[1], other.pVertex[2]}, fNormal{other.fNormal[0],
                                                                             other.fNormal[1],
                                                                             other.fNormal[2]},
      nMark(0), nFlag(0)
{
}

CFacet& CFacet::operator=(const CFacet& other)
{
    for (int i = 0; i < 3; ++i) {
        pVertex[i] = other.pVertex[i];
        fNormal[i] = other.fNormal[i];
    }
    return *this;
}

void CFacet::CalculateNormal()
{
    double n[3];
    EdgeCross(*pVertex[0], *pVertex[1], *pVertex[2], n);
    const double dLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (dLength > 1e-10) {
        for (int i = 0; i < 3; ++i)
            fNormal[i] = static_cast<float>(n[i] / dLength);
    } else {
        fNormal[0] = fNormal[1] = fNormal[2] = 1.0f;
    }
}

void CFacet::RotateLowestFirst(tagVertexNode* pCorners[3])
{
    const double z1 = pCorners[0]->z, z2 = pCorners[1]->z, z3 = pCorners[2]->z;
    if (z1 <= z2 && z1 <= z3)
        return;
    if (z1 > z2 && z2 <= z3)
        std::rotate(pCorners, pCorners + 1, pCorners + 3);
    else
        std::rotate(pCorners, pCorners + 2, pCorners + 3);
}

void CFacet::CalculateNormalAndResetFlag()
{
    CalculateNormal();
    RotateLowestFirst(pVertex);
    nMark = 0;
    nFlag = pVertex[2]->z >= pVertex[1]->z ? kThirdNotLower : kThirdLower;
}

void CFacet::Reverse()
{
    std::swap(pVertex[1], pVertex[2]);
    CalculateNormalAndResetFlag();
}

double CFacet::Area() const
{
    double n[3];
    EdgeCross(*pVertex[0], *pVertex[1], *pVertex[2], n);
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

double CFacet::ProjectArea() const
{
    const CPoint3D& c1 = *pVertex[0];
    const CPoint3D& c2 = *pVertex[1];
    const CPoint3D& c3 = *pVertex[2];
    return 0.5 * std::fabs((c2.x - c1.x) * (c3.y - c1.y) - (c3.x - c1.x) * (c2.y - c1.y));
}

int CFacet::IsUp() const
{
    return fNormal[2] > 0.0f ? 1 : 0;
}

int CFacet::IsLevel(double t) const
{
    if (fNormal[2] < -t)
        return -1;
    if (fNormal[2] > t)
        return 1;
    return 0;
}

int CFacet::EightClassify(double t) const
{
    const double nz = fNormal[2];
    if (std::fabs(nz) < t)
        return 0;
    const bool bXOver = fNormal[0] > t;
    const bool bYOver = fNormal[1] > t;
    int nClass = bYOver ? (bXOver ? 1 : 2) : (bXOver ? 3 : 4);
    return nz > 0.0 ? nClass : nClass + 4;
}

bool CFacet::HasVertex(const tagVertexNode* v) const
{
    return pVertex[0] == v || pVertex[1] == v || pVertex[2] == v;
}

bool CFacet::RunsEdge(const tagVertexNode* a, const tagVertexNode* b) const
{
    return (pVertex[0] == a && pVertex[1] == b) || (pVertex[1] == a && pVertex[2] == b) ||
           (pVertex[2] == a && pVertex[0] == b);
}

CFacet* CFacet::FindNeighborFacet(const tagVertexNode* a, const tagVertexNode* b) const
{
    for (int i = 0; i < a->nFacetCount; ++i) {
        CFacet* pOther = a->ppFacets[i];
        if (pOther != this && pOther->HasVertex(b))
            return pOther;
    }
    return nullptr;
}

CFacet* CFacet::FindNeighborFacetRightNormal(const tagVertexNode* a, const tagVertexNode* b) const
{
    for (int i = 0; i < a->nFacetCount; ++i) {
        CFacet* pOther = a->ppFacets[i];
        if (pOther != this && pOther->RunsEdge(b, a))
            return pOther;
    }
    return nullptr;
}

CFacet* CFacet::FindNeighborFacetSameRegion(const tagVertexNode* a, const tagVertexNode* b) const
{
    CFacet* pLast = nullptr;
    for (int i = 0; i < a->nFacetCount; ++i) {
        CFacet* pOther = a->ppFacets[i];
        if (pOther == this || !pOther->HasVertex(b))
            continue;
        if (pOther->nMark != 0)
            return pOther;
        pLast = pOther;
    }
    return pLast;
}

int CFacet::FindNeighborFacets(const tagVertexNode* a, const tagVertexNode* b, CFacet** ppOut, int nMax) const
{
    int nFound = 0;
    for (int i = 0; i < a->nFacetCount && nFound < nMax; ++i) {
        CFacet* pOther = a->ppFacets[i];
        if (pOther != this && pOther->HasVertex(b))
            ppOut[nFound++] = pOther;
    }
    return nFound;
}

int CFacet::IsSupportEdge(const tagVertexNode* a, const tagVertexNode* b) const
{
    if ((nFlag & (kOverhangDown | kOverhangUp)) != 0)
        return 1;
    const tagVertexNode* pFrom;
    const tagVertexNode* pTo;
    if (RunsEdge(a, b)) {
        pFrom = a;
        pTo = b;
    } else if (RunsEdge(b, a)) {
        pFrom = b;
        pTo = a;
    } else {
        return 0;
    }
    const float ex = static_cast<float>(pTo->x) - static_cast<float>(pFrom->x);
    const float ey = static_cast<float>(pTo->y) - static_cast<float>(pFrom->y);
    const float fCrossZ = ex * fNormal[1] - ey * fNormal[0];
    return fCrossZ >= 0.0f ? 1 : 0;
}

namespace {

// One facet whose edges the orientation propagation is walking, with the walk's place.
struct PropagationFrame {
    CFacet* pFacet;
    const tagVertexNode* a; // the edge being walked, taken from the facet when the edge starts
    const tagVertexNode* b;
    int nEdge;      // 0..2, 3 when done
    int nNextIndex; // where the search for the next neighbour continues in a's incident facets
    int nTaken;     // neighbours taken across this edge so far
    bool bStarted;  // a and b are set
    bool bKeep;     // a consistently oriented neighbour was met on this edge
};

} // namespace

void FixNeighborNormal(CFacet* pFacet)
{
    // An explicit stack in place of recursion: a connected region may hold hundreds of thousands
    // of facets, far more than the call stack allows for. The order of visits is that of the
    // recursive walk: every neighbour is followed to the end before the next one is looked at.
    std::vector<PropagationFrame> stack;
    stack.push_back({pFacet, nullptr, nullptr, 0, 0, 0, false, false});
    while (!stack.empty()) {
        PropagationFrame& frame = stack.back();
        if (frame.nEdge == 3) {
            stack.pop_back();
            continue;
        }
        if (!frame.bStarted) {
            frame.a = frame.pFacet->pVertex[frame.nEdge];
            frame.b = frame.pFacet->pVertex[(frame.nEdge + 1) % 3];
            frame.nNextIndex = 0;
            frame.nTaken = 0;
            frame.bKeep = false;
            frame.bStarted = true;
        }
        CFacet* pNeighbor = nullptr;
        if (frame.nTaken < kMaxEdgeNeighbors) {
            const tagVertexNode* a = frame.a;
            while (frame.nNextIndex < a->nFacetCount) {
                CFacet* pOther = a->ppFacets[frame.nNextIndex++];
                if (pOther != frame.pFacet && pOther->HasVertex(frame.b)) {
                    pNeighbor = pOther;
                    break;
                }
            }
        }
        if (pNeighbor == nullptr || pNeighbor->nMark == 0) {
            ++frame.nEdge;
            frame.bStarted = false;
            continue;
        }
        ++frame.nTaken;
        if (pNeighbor->RunsEdge(frame.b, frame.a))
            frame.bKeep = true;
        pNeighbor->nMark = 0;
        if (!frame.bKeep)
            pNeighbor->Reverse();
        stack.push_back({pNeighbor, nullptr, nullptr, 0, 0, 0, false, false});
    }
}
