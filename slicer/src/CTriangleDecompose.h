#pragma once

#include "geometry/CEdge2D.h"
#include "geometry/KS_CList.h"
#include "geometry/tagFACET.h"

struct tagLoopTreeNode;

// Triangulates a plane section (outer loops with their holes) by an advancing front, for the caps
// of a cut mesh.
//
// The boundary is held in units of 1 / m_dScale mm (0.01 mm) on whole numbers, so that points
// compare exactly. Material lies to the left of every boundary edge: outer loops run
// counter-clockwise, holes clockwise. Each triangle eats the first edge of the front and puts
// its new sides at the head, so the cap grows from the newest side.
class CTriangleDecompose {
public:
    // Points of a loop closer than this (Manhattan distance, in units) to the last point taken
    // are skipped.
    static constexpr double kMinStep = 3.0;

    CTriangleDecompose();
    CTriangleDecompose(const CTriangleDecompose&) = delete;
    CTriangleDecompose& operator=(const CTriangleDecompose&) = delete;
    virtual ~CTriangleDecompose();

    // Empties the boundary; the triangles produced so far stay.
    void ClearEdges();
    // Empties the list of triangles.
    void ClearTriangles();

    // Adds the closed loop and, recursively, its children to the boundary. Orients the loop in
    // place first by its level (even levels counter-clockwise, odd ones clockwise). Points are
    // rounded to whole units; a loop whose quantised outline has fewer than three points adds
    // nothing. Loops without points, and open loops, add nothing themselves (their children
    // still do).
    void AddLoop(tagLoopTreeNode* pLoop);

    // Fills the boundary with triangles at height m_dZ, appended to m_TriangleList with normal
    // (0, 0, 1). Returns 1 when the whole front was consumed; 0 when it stopped early because
    // no candidate qualified or the front did not close (what is left stays in m_EdgeList, so
    // the cap is partly open). The work is bounded by the number of triangles the front can
    // produce: twice its edges plus two.
    int Triangulate();

    // Section height (mm) of the triangles.
    double m_dZ = 0.0;
    // The boundary, in units.
    KS_CList<CEdge2D, CEdge2D&> m_EdgeList;
    // The triangles produced, in mm.
    KS_CList<tagFACET, tagFACET&> m_TriangleList;
    // Units per mm.
    double m_dScale = 100.0;

private:
    // Appends the triangle a, b, c (in units) to m_TriangleList.
    void EmitTriangle(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c);
};
