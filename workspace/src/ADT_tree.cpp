#include "workspace/ADT_tree.h"

#include "workspace/ADT_HitList.h"
#include "workspace/ADT_Leaf.h"
#include "workspace/ADT_Split.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

namespace {

constexpr std::int32_t kDim = 6;

// Coordinates whose cell extent is at least this share of the largest extent may be cut.
constexpr float kNearlyLargest = 0.999f;

template <class Float> Float* PointAt(Float* pPoints, std::int32_t i)
{
    return pPoints + kDim * static_cast<std::ptrdiff_t>(i);
}

// The smallest and largest value of each coordinate over m >= 1 consecutive points.
void PointRange(const float* pPoints, std::int32_t m, std::array<float, kDim>& low,
                std::array<float, kDim>& high)
{
    std::copy_n(pPoints, kDim, low.begin());
    std::copy_n(pPoints, kDim, high.begin());
    for (std::int32_t i = 1; i < m; ++i) {
        const float* p = PointAt(pPoints, i);
#pragma GCC unroll 6
        for (std::int32_t d = 0; d < kDim; ++d) {
            low[d] = std::min(low[d], p[d]);
            high[d] = std::max(high[d], p[d]);
        }
    }
}

// Moves the indices from nFirst on whose coordinate nDim passes keep(coordinate) to the front of
// that range, their points with them; returns the end of the front part.
template <class Keep>
std::int32_t Partition(float* pPoints, std::int32_t* pIndices, std::int32_t m, std::int32_t nFirst,
                       std::int32_t nDim, Keep keep)
{
    std::int32_t l = nFirst;
    std::int32_t r = m - 1;
    for (;;) {
        while (l < m && keep(PointAt(pPoints, l)[nDim]))
            ++l;
        while (r >= nFirst && !keep(PointAt(pPoints, r)[nDim]))
            --r;
        if (l > r)
            return l;
        std::swap(pIndices[l], pIndices[r]);
        std::swap_ranges(PointAt(pPoints, l), PointAt(pPoints, l + 1), PointAt(pPoints, r));
        ++l;
        --r;
    }
}

} // namespace

ADT_tree::ADT_tree(const float* const* ppTriangles, std::int32_t nTriangles)
    : m_nDim(kDim), m_nPoints(std::max(nTriangles, 0)), m_points(static_cast<std::size_t>(m_nPoints) * kDim),
      m_indices(static_cast<std::size_t>(m_nPoints)), m_boxLow{}, m_boxHigh{}, m_ppTriangles(ppTriangles)
{
    for (std::int32_t i = 0; i < m_nPoints; ++i) {
        const float* v = ppTriangles[i];
        float* p = PointAt(m_points.data(), i);
        for (int a = 0; a < 3; ++a) {
            p[a] = std::min({v[a], v[3 + a], v[6 + a]});
            p[3 + a] = std::max({v[a], v[3 + a], v[6 + a]});
        }
    }
    std::iota(m_indices.begin(), m_indices.end(), 0);
    if (m_nPoints == 0)
        return;

    PointRange(m_points.data(), m_nPoints, m_boxLow, m_boxHigh);
    // The build moves a copy of the points along with the indices, so that it reads each cell's
    // points in one run of memory rather than scattered over the whole table.
    std::vector<float> work = m_points;
    std::array<float, 6> cellLow = m_boxLow;
    std::array<float, 6> cellHigh = m_boxHigh;
    m_pRoot = BuildNode(m_indices.data(), work.data(), m_nPoints, cellLow, cellHigh);
}

ADT_tree::~ADT_tree() = default;

std::unique_ptr<ADT_Node> ADT_tree::BuildNode(std::int32_t* pIndices, float* pWork, std::int32_t m,
                                              std::array<float, 6>& boxLow, std::array<float, 6>& boxHigh)
{
    if (m == 0)
        return nullptr;
    if (m == 1)
        return std::make_unique<ADT_Leaf>(pIndices);

    std::int32_t nCutDim = 0;
    float fCutVal = 0.0f;
    std::int32_t nLow = 0;
    ChooseSplit(pWork, pIndices, m, boxLow.data(), boxHigh.data(), nCutDim, fCutVal, nLow);

    // Made before its children, so that a search, which visits a node before its children,
    // mostly walks forwards through memory.
    auto pSplit = std::make_unique<ADT_Split>(boxLow.data(), boxHigh.data());
    const float fHigh = std::exchange(boxHigh[nCutDim], fCutVal);
    std::unique_ptr<ADT_Node> pLow = BuildNode(pIndices, pWork, nLow, boxLow, boxHigh);
    boxHigh[nCutDim] = fHigh;
    const float fLow = std::exchange(boxLow[nCutDim], fCutVal);
    std::unique_ptr<ADT_Node> pHigh =
        BuildNode(pIndices + nLow, PointAt(pWork, nLow), m - nLow, boxLow, boxHigh);
    boxLow[nCutDim] = fLow;
    pSplit->SetChildren(std::move(pLow), std::move(pHigh));
    return pSplit;
}

void ADT_tree::ChooseSplit(float* pPoints, std::int32_t* pIndices, std::int32_t m, const float* pBoxLow,
                           const float* pBoxHigh, std::int32_t& nCutDim, float& fCutVal, std::int32_t& nLow)
{
    float fMaxExtent = 0.0f;
    for (std::int32_t d = 0; d < kDim; ++d)
        fMaxExtent = std::max(fMaxExtent, pBoxHigh[d] - pBoxLow[d]);

    std::array<float, kDim> pointMin;
    std::array<float, kDim> pointMax;
    PointRange(pPoints, m, pointMin, pointMax);

    // Of the coordinates of nearly the largest extent, the one the points spread most in.
    nCutDim = 0;
    float fMaxSpread = -1.0f;
    for (std::int32_t d = 0; d < kDim; ++d) {
        if (pBoxHigh[d] - pBoxLow[d] < kNearlyLargest * fMaxExtent)
            continue;
        const float fSpread = pointMax[d] - pointMin[d];
        if (fSpread > fMaxSpread) {
            fMaxSpread = fSpread;
            nCutDim = d;
        }
    }

    // The cell's middle, slid onto the nearest point when all points lie to one side of it.
    const float fIdeal = (pBoxLow[nCutDim] + pBoxHigh[nCutDim]) / 2;
    const float fMin = pointMin[nCutDim];
    const float fMax = pointMax[nCutDim];
    if (fIdeal < fMin)
        fCutVal = fMin;
    else if (fIdeal > fMax)
        fCutVal = fMax;
    else
        fCutVal = fIdeal;

    // First the points below the cut, then those on it; br1 and br2 count from the start. A cut
    // on the points' minimum has none below it, one on their maximum none above it: those sweeps
    // would move nothing.
    const float v = fCutVal;
    const std::int32_t br1 =
        v == fMin ? 0 : Partition(pPoints, pIndices, m, 0, nCutDim, [v](float c) { return c < v; });
    const std::int32_t br2 =
        v == fMax ? m : Partition(pPoints, pIndices, m, br1, nCutDim, [v](float c) { return c <= v; });

    // A slid cut takes off the one point on it; otherwise the cut's side of the half, so that
    // points lying on the cut (all of them, for identical triangles) are shared out evenly.
    if (fIdeal < fMin)
        nLow = 1;
    else if (fIdeal > fMax)
        nLow = m - 1;
    else if (br1 > m / 2)
        nLow = br1;
    else
        nLow = std::min(br2, m / 2);
}

void ADT_tree::FindNearestHit(const float* pOrigin, const float* pDir, std::int32_t& nIndex, float& fT) const
{
    ADT_HitList hits(1);
    if (m_pRoot) {
        ADT_RaySearch search{pOrigin, pDir, m_points.data(), m_ppTriangles, hits};
        m_pRoot->RayTest(search);
    }
    if (hits.Count() > 0) {
        nIndex = hits.At(0).nIndex;
        fT = hits.At(0).fT;
    } else {
        nIndex = -1;
        fT = -1.0f;
    }
}
