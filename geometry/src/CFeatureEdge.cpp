#include "geometry/CFeatureEdge.h"

#include "geometry/CSTLModel.h"
#include "geometry/GeometryFunctions.h"
#include "geometry/tagFACET.h"

#include <cmath>
#include <vector>

namespace {

// Segments whose horizontal length is below this give no direction for the wall.
constexpr double kMinHorizontalLength = 1e-6;

struct Direction {
    double x;
    double y;
    bool bValid;
};

// Horizontal unit direction from a to b; invalid for a vertical or zero-length segment.
Direction HorizontalDirection(const CPoint3D& a, const CPoint3D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double dLength = std::hypot(dx, dy);
    if (dLength < kMinHorizontalLength)
        return {0.0, 0.0, false};
    return {dx / dLength, dy / dLength, true};
}

// The four corners of the wall's cross-section at one vertex.
struct Section {
    CPoint3D lt; // left, top
    CPoint3D rt;
    CPoint3D lb; // left, bottom
    CPoint3D rb;
};

Section MakeSection(const CPoint3D& v, const Direction& d, double w, double dUp, double dDown)
{
    // Left of the direction of travel, seen from above.
    const double px = -d.y * w;
    const double py = d.x * w;
    return {CPoint3D(v.x + px, v.y + py, v.z + dUp), CPoint3D(v.x - px, v.y - py, v.z + dUp),
            CPoint3D(v.x + px, v.y + py, v.z - dDown), CPoint3D(v.x - px, v.y - py, v.z - dDown)};
}

void AddTriangle(CSTLModel* pMesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    tagFACET facet(a, b, c);
    pMesh->AddFacet(facet);
}

// The direction of the wall at every vertex. The segment directions on both sides of a vertex
// are averaged (a mitre at a bend); segments without a horizontal direction are skipped in
// favour of the nearest ones that have one. A closed chain (last vertex = first) is bent at its
// start like at any other vertex, so its two ends meet in one cross-section.
std::vector<Direction> WallDirections(const std::vector<const tagVertexNode*>& vertices)
{
    const int nVertices = static_cast<int>(vertices.size());
    const int nSegments = nVertices - 1;
    std::vector<Direction> segments(static_cast<size_t>(nSegments));
    for (int i = 0; i < nSegments; ++i)
        segments[i] = HorizontalDirection(*vertices[i], *vertices[i + 1]);
    const bool bClosed = vertices.front() == vertices.back();

    // incoming[i]: the last valid direction of the segments before vertex i; outgoing[i]: the
    // first valid direction of the segments from vertex i on.
    std::vector<Direction> incoming(static_cast<size_t>(nVertices), Direction{0.0, 0.0, false});
    std::vector<Direction> outgoing(static_cast<size_t>(nVertices), Direction{0.0, 0.0, false});
    for (int i = 1; i < nVertices; ++i)
        incoming[i] = segments[i - 1].bValid ? segments[i - 1] : incoming[i - 1];
    for (int i = nVertices - 2; i >= 0; --i)
        outgoing[i] = segments[i].bValid ? segments[i] : outgoing[i + 1];
    if (bClosed) {
        incoming[0] = incoming[nVertices - 1];
        outgoing[nVertices - 1] = outgoing[0];
    }

    std::vector<Direction> result(static_cast<size_t>(nVertices));
    for (int i = 0; i < nVertices; ++i) {
        const Direction& in = incoming[i];
        const Direction& out = outgoing[i];
        Direction d{1.0, 0.0, true}; // a vertical edge: any direction closes the wall
        if (in.bValid && out.bValid) {
            const double sx = in.x + out.x;
            const double sy = in.y + out.y;
            const double dLength = std::hypot(sx, sy);
            // A turn back on itself has no bisector; keep the incoming direction there.
            d = dLength < kMinHorizontalLength ? in : Direction{sx / dLength, sy / dLength, true};
        } else if (in.bValid) {
            d = in;
        } else if (out.bValid) {
            d = out;
        }
        result[i] = d;
    }
    return result;
}

} // namespace

double CFeatureEdge::GetLength() const
{
    double dLength = 0.0;
    KS__POSITION pos = GetHeadPosition();
    if (pos == nullptr)
        return 0.0;
    const tagVertexNode* pPrevious = GetNext(pos);
    while (pos != nullptr) {
        const tagVertexNode* pVertex = GetNext(pos);
        dLength += std::sqrt(D2ofPtoP(*pPrevious, *pVertex));
        pPrevious = pVertex;
    }
    return dLength;
}

void CFeatureEdge::GenSTL(CSTLModel* pMesh, double dHalfWidth, double dUp, double dDown) const
{
    if (pMesh == nullptr || GetCount() < 2)
        return;
    std::vector<const tagVertexNode*> vertices;
    vertices.reserve(static_cast<size_t>(GetCount()));
    for (KS__POSITION pos = GetHeadPosition(); pos != nullptr;)
        vertices.push_back(GetNext(pos));
    const std::vector<Direction> directions = WallDirections(vertices);

    Section s = MakeSection(*vertices[0], directions[0], dHalfWidth, dUp, dDown);
    AddTriangle(pMesh, s.lt, s.lb, s.rt);
    AddTriangle(pMesh, s.lb, s.rb, s.rt);
    for (size_t i = 1; i < vertices.size(); ++i) {
        const Section n = MakeSection(*vertices[i], directions[i], dHalfWidth, dUp, dDown);
        AddTriangle(pMesh, s.lt, s.rt, n.lt); // top
        AddTriangle(pMesh, s.rt, n.rt, n.lt);
        AddTriangle(pMesh, s.lb, n.lb, s.rb); // bottom
        AddTriangle(pMesh, n.lb, n.rb, s.rb);
        AddTriangle(pMesh, s.lt, n.lt, s.lb); // left
        AddTriangle(pMesh, n.lt, n.lb, s.lb);
        AddTriangle(pMesh, s.rt, s.rb, n.rb); // right
        AddTriangle(pMesh, n.rt, s.rt, n.rb);
        s = n;
    }
    AddTriangle(pMesh, s.lt, s.rt, s.rb);
    AddTriangle(pMesh, s.lb, s.lt, s.rb);
}
