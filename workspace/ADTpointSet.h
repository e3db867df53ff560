#pragma once

#include <cstdint>

// A set of points that answers ray searches over the elements the points stand for. The
// picking tree is such a set: its points are the bounding boxes of a mesh's triangles.
class ADTpointSet {
public:
    virtual ~ADTpointSet() = default;
    ADTpointSet(const ADTpointSet&) = delete;
    ADTpointSet& operator=(const ADTpointSet&) = delete;

    // The nearest element that the ray from pOrigin along pDir (three floats each; the direction
    // need not be normalised) hits: its index, and in fT its ray parameter in units of the
    // direction's length. Nothing hit: -1 and -1.0. Searches of one set may run at the same time.
    virtual void FindNearestHit(const float* pOrigin, const float* pDir, std::int32_t& nIndex,
                                float& fT) const = 0;
    // Coordinates per point.
    virtual std::int32_t Dimension() const = 0;
    virtual std::int32_t PointCount() const = 0;
    // One block of PointCount() points, Dimension() floats each; null when there are none.
    virtual const float* Points() const = 0;

protected:
    ADTpointSet() = default;
};
