#pragma once

#include "workspace/ADT_Node.h"
#include "workspace/ADTpointSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The ray-picking tree of a mesh: an alternating digital tree over its triangles. Each triangle
// becomes the six-dimensional point of its bounding box (minimum x, y, z, maximum x, y, z); the
// points are split by the sliding-midpoint rule down to one triangle per leaf. A search tests the
// ray against the boxes of the cells it passes and, at the leaves, against the triangles.
//
// Built once per mesh; the searches only read the tree, so several threads may search it at once.
class ADT_tree : public ADTpointSet {
public:
    // ppTriangles: nTriangles pointers to nine floats each (corners 1, 2, 3), all finite, as a
    // mesh keeps them. The table is not copied: it must stay alive and unchanged as long as the
    // tree.
    ADT_tree(const float* const* ppTriangles, std::int32_t nTriangles);
    ~ADT_tree() override;
    ADT_tree(const ADT_tree&) = delete;
    ADT_tree& operator=(const ADT_tree&) = delete;

    void FindNearestHit(const float* pOrigin, const float* pDir, std::int32_t& nIndex,
                        float& fT) const override;
    std::int32_t Dimension() const override { return m_nDim; }
    std::int32_t PointCount() const override { return m_nPoints; }
    const float* Points() const override { return m_points.empty() ? nullptr : m_points.data(); }

    // Chooses the cut of m >= 2 points in the cell from pBoxLow to pBoxHigh (six floats each,
    // holding every point): the cut dimension among those of nearly the cell's largest extent,
    // the cell's middle slid onto the points when it lies beside them, and nLow, the number of
    // points that go low. pIndices names the points' triangles, pPoints holds the points in the
    // same order, six floats each. Both are reordered alike so that the first nLow points lie at
    // or below the cut value and the others at or above it; neither side is empty.
    static void ChooseSplit(float* pPoints, std::int32_t* pIndices, std::int32_t m, const float* pBoxLow,
                            const float* pBoxHigh, std::int32_t& nCutDim, float& fCutVal, std::int32_t& nLow);

private:
    // The subtree of m indices, whose points pWork holds in the same order, in the cell from
    // boxLow to boxHigh, which are changed while the children are built and restored.
    std::unique_ptr<ADT_Node> BuildNode(std::int32_t* pIndices, float* pWork, std::int32_t m,
                                        std::array<float, 6>& boxLow, std::array<float, 6>& boxHigh);

    std::int32_t m_nDim;
    std::int32_t m_nPoints;
    std::vector<float> m_points;
    // The triangle indices in leaf order; each leaf points at its entry.
    std::vector<std::int32_t> m_indices;
    std::unique_ptr<ADT_Node> m_pRoot;
    // The bounding box of all points; zero when there are none.
    std::array<float, 6> m_boxLow;
    std::array<float, 6> m_boxHigh;
    const float* const* m_ppTriangles;
};
