#pragma once

#include "workspace/ADT_RaySearch.h"

#include <cstdint>
#include <iosfwd>

// A node of the picking tree: it stands for a set of triangles and adds the ray's hits with them
// to a search.
class ADT_Node {
public:
    virtual ~ADT_Node() = default;
    ADT_Node(const ADT_Node&) = delete;
    ADT_Node& operator=(const ADT_Node&) = delete;

    // Inserts every hit of the search's ray with this node's triangles into its hit list.
    virtual void RayTest(ADT_RaySearch& search) const = 0;
    // Writing a subtree out, indented by level or flat: the picking tree's nodes write nothing.
    virtual void Print(std::int32_t, std::ostream&) const {}
    virtual void Dump(std::ostream&) const {}

protected:
    ADT_Node() = default;

    // Whether the search's ray meets the axis-aligned box from pLow to pHigh (three floats each).
    // Computed in float from the box's centre and half extents; a ray starting inside meets it.
    static bool RayMeetsBox(const ADT_RaySearch& search, const float* pLow, const float* pHigh);
};
