#pragma once

#include "geometry/CBlockPool.h"
#include "geometry/CSurfaceArray.h"
#include "geometry/CVertexTree.h"
#include "geometry/KS_CArray.h"
#include "geometry/KS_CList.h"
#include "geometry/tagFACET.h"
#include "geometry/tagSTLStatus.h"

#include <atomic>
#include <cstdio>
#include <vector>

class CFacet;
class CFeatureEdge;
class CFeatureSurface;

// Judge of the region growing that regroups facets into surfaces. Called with a seed facet (and
// no candidate) it returns the value that later calls get as their first argument; called with a
// candidate (and no seed) it returns non-zero when the candidate joins the region.
using FacetJudgeFun = int (*)(int, CFacet*, CFacet*, double);

// The triangle mesh: facets that share their corners through the vertex tree, grouped into
// surfaces. A new mesh has one surface, the default surface (element 0), into which AddFacet puts
// every facet.
//
// The mesh owns its vertices, its facets (made in blocks of its own; surfaces only list them),
// its surfaces and its feature edges. A vertex or facet stays where it is until the mesh is
// emptied or deleted.
// It takes no locks: apart from StopReadModel, GetFacetsNum and reading m_nFacetEstimate, one
// thread at a time works on a mesh.
class CSTLModel {
public:
    CSTLModel();
    CSTLModel(const CSTLModel&) = delete;
    CSTLModel& operator=(const CSTLModel&) = delete;
    virtual ~CSTLModel();

    // Adds one triangle; returns 1 when added, 0 when skipped: a corner not finite or beyond
    // +-1e10, two corners that merge into one vertex, a facet already present with the same
    // vertices, or a degenerate triangle. Corners are merged with existing vertices, so the z of
    // facet's corners may be snapped. The normal is computed here; the record's is not used.
    int AddFacet(tagFACET& facet);
    // Makes room for nMore further facets and for the vertices of a closed mesh of them (a reader
    // that knows how many follow), so that adding them allocates nothing per facet.
    void ReserveFacets(int nMore);
    // Adds every facet of pOther (surfaces and facets in order); pOther is not changed.
    void AddSTLModel(const CSTLModel* pOther);
    // Maps every vertex as the row vector (x, y, z, 1) times m, then recomputes normals, area and
    // volume.
    void Transform(const double m[4][4]);
    // Moves every vertex and the box by (d[0], d[1], d[2]); normals and caches stay.
    void Transfer(const double d[3]);
    // Turns every facet over.
    void ReverseFacet();
    // Recomputes every facet's normal, lowest corner first, marks and flags reset.
    void CalculateNormal();
    // Empties the mesh: one empty default surface remains; file name and type stay.
    void ReleaseAllFacet();
    // Surface area (cached).
    double Area();
    double CalArea();
    // Enclosed volume of a closed mesh, positive whichever way it is oriented (cached).
    double Volume();
    double CalVolume();
    // Z compensation bracket of the slicer: ZCompensate lifts the vertices under downward-facing
    // facets by up to dAmount; ResumeZCompensate puts every vertex back exactly where it was. Do
    // not transform the mesh in between.
    void ZCompensate(double dAmount);
    void ResumeZCompensate();
    // Merges every surface of at most 10 facets and 2 mm^2 into the neighbouring surface whose
    // normal is closest, within an angle that shrinks as the surface grows; drops empty surfaces.
    // Surfaces are judged in index order, a surface that took in a smaller one by its grown area:
    // with the areas of the first pass only, a surface already grown past the limit would be
    // merged on as if it were still small.
    void UnionSmallSurface();
    // Regroups all facets into new surfaces by growing regions across edges, as pJudge decides.
    void ClassifySurf(FacetJudgeFun pJudge, double dParam);
    // Judge for ClassifySurf: groups edge-connected facets of one EightClassify class for t.
    static int EightClassifyFun(int nClass, CFacet* pSeed, CFacet* pCandidate, double t);
    // Appends one new mesh per edge-connected part to out, named after this mesh's file name
    // ("name_1.STL", "name_2.STL" ...). The caller owns the new meshes; this mesh keeps its
    // facets (only their marks change).
    void Disjoin(KS_CList<void*, void*>& out);
    // Asks a reader running on another thread to stop at its next facet.
    void StopReadModel();

    // Model files: STL (ASCII and binary in, binary out) and the compressed mesh form of .qv3
    // files. Paths are UTF-8. Results are 1 for success and 0 for failure unless said otherwise.
    // A reader adds to the mesh as it stands; it checks the whole file before it adds the first
    // facet, so a damaged file gives 0 and leaves the mesh unchanged. Only StopReadModel ends a
    // read half-way: the result is then 0 and the facets added so far stay.
    //
    // 0 when the file cannot be opened or is shorter than 80 bytes; 2 (binary) when its length is
    // exactly that of a binary STL of the facet count at offset 80; 1 (ASCII) when it starts with
    // "solid", is too short for a binary STL of that count and has no NUL byte from offset 80 to
    // 255; else 2 when a byte there is NUL or has its high bit set, 1 otherwise.
    static int GetSTLType(const char* szPath);
    // Stores the type and the path in m_Status, then reads the STL file. With bCountOnly it adds
    // nothing and returns the facet estimate (binary: the stored count; ASCII: length / 256).
    int ReadSTLFile(const char* szPath, int bCountOnly = 0);
    // Copies the first 80 bytes of any file into m_Status.szHeader; 0 when it cannot be opened.
    int ReadSTLHeader(const char* szPath);
    // Writes the mesh as binary STL; nMode must be 2. An empty path means m_Status.szFileName.
    // A save that fails leaves the file at the path as it was: it is replaced only when complete.
    int SaveSTLFile(const char* szPath, int nMode = 2);
    // Writes the compressed mesh: header (see below), origin, scale (quantised when bQuantise,
    // else floats; a mesh that quantising would cost facets, because vertices closer than one
    // step would merge or a facet would flatten, is written with floats, under the float
    // header text when the header is built), vertex count, then strips of facets that follow shared edges
    // (with bAnchor; without it every facet is a strip of its own). The header is the built 80-byte text for
    // (null, 0), 80 bytes of pHeader for (pHeader, 0), nHeaderLen bytes of pHeader, or the built
    // text padded to nHeaderLen for (null, nHeaderLen); a header a reader would not find the data
    // after (not 80 bytes with "CSM3.0" or "CSM4.0", nor 4096 with "CSM5.0" in its text) gives 0.
    // 0 as well for 2^21 vertices or more and when the file cannot be written.
    int ExtractFacetForCSM(int bAnchor, const char* szPath, int bQuantise, const char* pHeader = nullptr,
                           int nHeaderLen = 0);
    // One head record of a strip: mode 2 writes the corners second, third, first, any other mode
    // first, second, third. Corners whose nFileID is 0 are written as coordinates and numbered
    // from m_nVertexNumber on; the others as their number.
    void WriteCSMHeadFacet(CFacet* pFacet, int nMode, std::FILE* pFile, double dScale,
                           const CPoint3D& ptOrigin);
    // One continuation record adding the facet's corner at 1-based position nAnchor, across the
    // previous facet's edge nEdge (1 or 2: the new facet is (N, P1, P0); 3: (N, P0, P2)).
    void WriteCSMFacet(CFacet* pFacet, int nEdge, int nAnchor, std::FILE* pFile, double dScale,
                       const CPoint3D& ptOrigin);
    // Reads a compressed mesh (CSM3.0 and CSM4.0 headers of 80 bytes, CSM5.0 headers of 4096).
    // With bCountOnly it adds nothing and returns twice the vertex count.
    int ReadCSMFile1(const char* szPath, int bCountOnly = 0);
    // Older mesh forms. SaveCSMFile1 writes the "CSM2.0" advancing-front form (nothing reads it
    // back); 0 when the file cannot be created or written. Read3DMFModel reads the vertices and
    // triangles of 3MF model text, one element per line; 0 when the file cannot be opened, for
    // a number that does not read, a triangle naming a vertex it does not have, or text that ends
    // before its vertex or triangle list does.
    int SaveCSMFile1(const char* szPath);
    int Read3DMFModel(const char* szPath);

    // Number of facets in the mesh (over all surfaces). Safe to call from another thread while a
    // reader runs: it reads a count the mesh keeps, not the surfaces.
    int GetFacetsNum() const;
    // Facets counted over the surfaces, as the writers store them; owner thread only.
    int CountSurfaceFacets() const;
    // Calls visit with every facet the mesh holds, in the order they were made (as they lie in
    // memory); owner thread only.
    template <class Visit> void ForEachFacet(Visit visit)
    {
        m_Facets.ForEach([&visit](CFacet& facet) { visit(&facet); });
    }
    // Number of surfaces.
    int GetCharacterFacetsNum() const;

    // Feature extraction. The judges of ExtractFeatherSurf are called as
    // pJudge(k, G, N, dParam): G a facet of the growing surface, N its neighbour across G's edge
    // k (1 corners 1-2, 2 corners 2-3, 3 corners 3-1); N joins when the result is not 0.
    //
    // Regroups all facets into new surfaces grown breadth-first across edges as pJudge allows.
    void ExtractFeatherSurf(FacetJudgeFun pJudge, double dParam);
    // Surfaces of facets whose normals lie within 30 degrees of their neighbours', small ones
    // merged (UnionSmallSurface), each with its verge list filled.
    void ExtractSurfaceAndEdge();
    // Appends to surfaces one new surface per edge-connected group of facets with
    // 1 - |normal z| below dTolerance. The new surfaces only list facets that the mesh's own
    // surfaces keep owning: the caller owns the new surfaces and must empty each (ClearUsedPoint,
    // then RemoveAll) before deleting it.
    void ExtractHorizonPlane(double dTolerance, KS_CArray<CFeatureSurface*, CFeatureSurface*>& surfaces);
    // Replaces the feature edges by the chained overhang edges (nMode -1: edges that hang, the
    // downward-facing side dominating) or rim edges (nMode 1: the upward-facing side dominating);
    // only edges that neither facet beside them carries from below count. Sets
    // CFacet::kOverhangUp on facets whose normal lies within dAngle1 degrees of straight up and
    // CFacet::kOverhangDown within dAngle2 of straight down, clearing them elsewhere; the flags
    // stay for IsSuspendSurface. Edges shorter than dMinLength keep their place with no
    // vertices.
    void FindSuspendEdge(int nMode, double dAngle1, double dAngle2, double dMinLength);
    // Makes the orientation of every edge-connected part consistent with the first of its
    // facets in surface order, then recomputes every normal. Which side a part faces then
    // depends on that facet.
    void FixNormal();
    // 1 when the squared distance between the unit normals of G and N is below dParam.
    static int JionJudgeFun(int nEdge, CFacet* pFacet, CFacet* pNeighbor, double dParam);
    // Turns N over when it runs G's edge nEdge in the same direction as G; always 1.
    static int NormalJudgeFun(int nEdge, CFacet* pFacet, CFacet* pNeighbor, double dParam);

    CVertexTree m_VertexTree;
    CSurfaceArray m_SurfaceArray;
    KS_CArray<CFeatureEdge*, CFeatureEdge*> m_FeatureEdges;
    tagSTLStatus m_Status;
    double m_dArea;   // 0 = not computed
    double m_dVolume; // 0 = not computed
    int m_nVertexNumber;
    // Facet count a reader announces before it has read them; read by a progress monitor.
    std::atomic<int> m_nFacetEstimate;
    // Set by StopReadModel on another thread; every reader tests it between facets.
    std::atomic<int> m_bStopRead;
    // Facets in the mesh, kept by AddFacet and ReleaseAllFacet for GetFacetsNum.
    std::atomic<int> m_nFacetCount;

protected:
    // Surface 0, created first when the array is empty.
    CFeatureSurface* DefaultSurface();
    // Every facet of every surface in order, each marked 1.
    std::vector<CFacet*> CollectMarkedFacets() const;

    void DeleteFeatureEdges();
    // Where the compressed mesh files place their coordinates: the low corner of the vertex box
    // and the box's largest extent; the origin and 0 for an empty mesh.
    void GetStorageFrame(CPoint3D& ptOrigin, double& dExtent) const;

private:
    // The plain indexed form: vertices in the vertex tree's order, then facets as vertex
    // numbers. A file marked "CSM2.0" is handed to ReadCSMFile1, which does not take it.
    int ReadCSMFile(const char* szPath);
    int SaveCSMFile(const char* szPath);
    // Tests reach the plain indexed form, which nothing else may call, through this.
    friend struct LegacyMeshFileAccess;

    CBlockPool<CFacet> m_Facets;
};
