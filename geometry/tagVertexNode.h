#pragma once

#include "geometry/CPoint3D.h"

class CFacet;

// One distinct corner position of a mesh, shared by every facet that uses it.
//
// A node lives in a CVertexTree, which owns it and never moves it in memory: facets keep plain
// pointers to their corners, and transformations change the coordinates in place. The node is
// its own position (it derives from CPoint3D), followed by the tree links and what the mesh and
// the feature code keep per vertex; a large mesh has hundreds of thousands of nodes, so a node
// keeps no value that no operation reads.
struct tagVertexNode : public CPoint3D {
    explicit tagVertexNode(const CPoint3D& pt);
    tagVertexNode(const tagVertexNode&) = delete;
    tagVertexNode& operator=(const tagVertexNode&) = delete;
    ~tagVertexNode() override;

    // Lists pFacet among the facets that use this vertex as a corner, in an array of the node's
    // own. For a node that is in no tree: a tree keeps its nodes' arrays itself
    // (CVertexTree::AddIncidentFacet).
    void AddNeighborFacet(CFacet* pFacet);
    // How many places an incident-facet array holding nCount facets has: short arrays sized to
    // what the allocator hands out anyway, long ones doubled, so that a large fan is not copied
    // once per facet.
    static unsigned IncidentCapacity(unsigned nCount);
    // Lifts the vertex by up to dAmount when an incident facet faces down; the lift is kept in
    // dZComp. A lift applied before is not undone first: callers pair this with
    // CVertexTree::ResumeZCompensate.
    void CalZCompensate(double dAmount);
    // 1 when the vertex is a lowest point of an overhang (nMode not 0: every incident facet faces
    // down or is level) or of a pit (nMode 0: every incident facet faces up or is level) and is the
    // first corner of all of them; 1 as well for a vertex without facets.
    int IsSuspendPoint(int nMode) const;
    // The position moved by dDistance along the angle-weighted normal of the incident facets.
    CPoint3D GetExtrudePoint(double dDistance) const;

    tagVertexNode* pLeft;  // subtree of greater keys
    tagVertexNode* pRight; // subtree of smaller keys
    int nBalance;          // +1 left subtree higher, 0 balanced, -1 right subtree higher
    int nFileID;           // number of the vertex in a file being written
    // Offset point of the vertex in the extruded-point list of a feature surface; the surface
    // that owns the list clears this link, the tree never follows it.
    CPoint3D* pExtrude;
    double dZComp;     // Z compensation currently applied to z
    int nFacetCount;   // number of incident facets
    int nSerial;       // insertion serial number; beside the count, where it costs no padding
    CFacet** ppFacets; // incident facets, in the order they were added
};
