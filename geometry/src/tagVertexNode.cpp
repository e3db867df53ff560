#include "geometry/tagVertexNode.h"

#include "geometry/CFacet.h"
#include "geometry/GeometryFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>

// A mesh holds one node per vertex: a member more costs every loaded model.
static_assert(sizeof(tagVertexNode) == 88);

namespace {

// Steepest lift angle that Z compensation considers: 88.2 degrees in radians.
constexpr double kMaxCompAngle = 1.5393804002589986;

} // namespace

tagVertexNode::tagVertexNode(const CPoint3D& pt)
    : CPoint3D(pt), pLeft(nullptr), pRight(nullptr), nBalance(0), nFileID(0), pExtrude(nullptr), dZComp(0.0),
      nFacetCount(0), nSerial(-1), ppFacets(nullptr)
{
}

// Short arrays are sized to what the allocator (tcmalloc, in 16-byte steps from 32 bytes on)
// hands out anyway, so they cost no more than exactly sized ones: a vertex of a closed mesh has
// six facets on average, which fit 48 bytes. Beyond 16 the capacity doubles.
unsigned tagVertexNode::IncidentCapacity(unsigned nCount)
{
    if (nCount <= 4)
        return 4;
    if (nCount < 16)
        return (nCount + 1) & ~1u;
    return std::bit_ceil(nCount);
}

tagVertexNode::~tagVertexNode()
{
    std::free(ppFacets);
}

void tagVertexNode::AddNeighborFacet(CFacet* pFacet)
{
    const auto nCount = static_cast<unsigned>(nFacetCount);
    if (nCount == 0 || IncidentCapacity(nCount) == nCount) {
        void* pGrown = std::realloc(ppFacets, IncidentCapacity(nCount + 1) * sizeof(CFacet*));
        if (pGrown == nullptr)
            throw std::bad_alloc();
        ppFacets = static_cast<CFacet**>(pGrown);
    }
    ppFacets[nFacetCount++] = pFacet;
}

void tagVertexNode::CalZCompensate(double dAmount)
{
    dZComp = 0.0;
    double dMinNormalZ = 100000.0;
    for (int i = 0; i < nFacetCount; ++i)
        dMinNormalZ = std::min(dMinNormalZ, static_cast<double>(ppFacets[i]->fNormal[2]));
    if (dMinNormalZ >= 0.0)
        return;
    const double dAngle = std::min(std::asin(std::min(-dMinNormalZ, 1.0)), kMaxCompAngle);
    const double dTan = std::tan(dAngle);
    double dLift = 0.0;
    if (dTan > 2.0)
        dLift = dAmount;
    else if (dTan >= 1.0)
        dLift = (dTan - 1.0) * dAmount;
    dZComp = dLift;
    z += dLift;
}

int tagVertexNode::IsSuspendPoint(int nMode) const
{
    for (int i = 0; i < nFacetCount; ++i) {
        const CFacet* pFacet = ppFacets[i];
        if (pFacet->pVertex[0] != this)
            return 0;
        if (nMode != 0) {
            if (pFacet->fNormal[2] > 0.0f || (pFacet->nFlag & CFacet::kOverhangDown) != 0)
                return 0;
        } else if (pFacet->fNormal[2] < 0.0f || (pFacet->nFlag & CFacet::kOverhangUp) != 0) {
            return 0;
        }
    }
    return 1;
}

CPoint3D tagVertexNode::GetExtrudePoint(double dDistance) const
{
    CPoint3D sum;
    for (int i = 0; i < nFacetCount; ++i) {
        const CFacet* pFacet = ppFacets[i];
        const int k = pFacet->pVertex[0] == this ? 0 : (pFacet->pVertex[1] == this ? 1 : 2);
        const double dAngle =
            CalAngle(*this, *pFacet->pVertex[(k + 1) % 3], *this, *pFacet->pVertex[(k + 2) % 3]);
        sum +=
            CPoint3D(pFacet->fNormal[0] * dAngle, pFacet->fNormal[1] * dAngle, pFacet->fNormal[2] * dAngle);
    }
    double dLength = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    if (dLength < 1e-4)
        dLength = 1.0;
    const double dScale = dDistance / dLength;
    return CPoint3D(x + sum.x * dScale, y + sum.y * dScale, z + sum.z * dScale);
}
