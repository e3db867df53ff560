#pragma once

#include "base/IUIDispatch.h"
#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "platform/lumivex/Surface.h"
#include "slicer/SliceParam.h"
#include "workspace/ADT_tree.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One model of the scene: the kernel's mesh with what the workspace keeps about it (origin,
// placement, pending edit steps, state, colours, its own slicing parameters and layers), the flat
// arrays it is drawn from, their GL buffer names and the picking tree over its triangles.
//
// Models are made by NewModel and end only through FreeModel; the model list owns them. The mesh
// is read through the kernel's own operations. Every operation here that changes the mesh (Load,
// CopyFrom, BuildFromTriangles, BakeTransform) asks for a new picking tree at the next array
// build; a move only changes m_matModel, and rays are cast in the model's own coordinates.
// Apart from BuildFromTriangles and DrawReliefTriangles, which hold m_mutex, one thread at a time
// works on a model (the model list's lock orders the frame and the workers); RayHit is not
// reentrant (it uses the model's scratch ray vectors).
class ThreeDMODEL : public CSTLModel {
public:
    ThreeDMODEL(const ThreeDMODEL&) = delete;
    ThreeDMODEL& operator=(const ThreeDMODEL&) = delete;

    // A new empty model with the defaults of InitDefaults, drawn into hWnd's 3D view.
    static ThreeDMODEL* NewModel(utils::win::WindowHandle hWnd);
    // Ends pModel (null does nothing): its buffer names go to the GL delete queue, its arrays and
    // picking tree are freed, then the object is deleted. Safe on any thread, also while the
    // caller holds the model list's lock: nothing here waits for the window's thread.
    static void FreeModel(ThreeDMODEL* pModel);

    // Counters, names, identifiers and flags 0; the default colours; no pending steps (scale
    // 1); identity matrices; millimetres; the picking tree to be built at the next array build.
    void InitDefaults();
    // Frees the picking tree, its triangle table and the scratch ray vectors.
    void FreePickTree();
    // Hands every non-zero buffer name to the GL delete queue and sets it to 0. No GL call.
    void DeleteBuffers();

    // Reads an STL (extension ".stl") or compressed mesh (".qv3") file into the mesh; the
    // extension, dot included, is compared without regard to case, and any other one gives
    // false without reading. After a read, complete or not, the model is selected, its box is
    // the mesh's own and its arrays are built. True when the kernel read the whole file.
    bool Load(const std::string& strPath, const std::string& strExtension);
    // Makes this model a copy of source (another model): its facets added to this mesh, its
    // placement, box, mirror and state bytes, current colours, relief triangles, unit and id,
    // no pending steps. The kept colours, slicing parameters and layers are not copied.
    void CopyFrom(ThreeDMODEL& source);
    // Adds one facet per relief triangle, corners in their stored order (the kernel computes the
    // normal). nCancel is the caller's cancel byte as it stood at the call: when it is set, or
    // the list is empty, nothing is added and the answer is false.
    bool BuildFromTriangles(const std::vector<Surface>& triangles, std::uint8_t nCancel);
    // After the placement was baked into the mesh: the box, size and centre of the mesh itself,
    // identity matrices, no pending steps.
    void ResetFrame();
    // The world box: the mesh's box under m_matModel. Call after every change of m_matModel.
    void UpdateBox();
    // The mesh's box under m_matModel, computed afresh without storing it; the empty box for an
    // empty mesh.
    CBoundBox3D WorldBox() const;
    // Applies m_matModel to the mesh (facets reversed when mirrored), then clears the mirror
    // flag and the vertex count and asks for a new picking tree. The matrix stays: callers
    // follow with BuildDrawArrays and ResetFrame.
    void BakeTransform();
    // Rebuilds the four draw arrays from the mesh in one pass, and the triangle table and
    // picking tree too when m_bRebuildPickTree is set; answers the index count.
    std::int32_t BuildDrawArrays();

    // The nearest facet that the ray (in the model's own coordinates) hits, and in fT the ray
    // parameter of the hit in units of the direction's length; nothing hit: -1 and -1.0. Before
    // the first array build: -1 and 0.0.
    std::int32_t RayHit(float fOriginX, float fOriginY, float fOriginZ, float fDirX, float fDirY, float fDirZ,
                        float& fT);

    // Drawing, on the 3D view's thread with the model's matrix loaded; every one of them leaves
    // client states, buffer bindings and polygon offset as it found them off.
    //
    // All facets as one triangle batch from the float arrays, the facet normal before each
    // corner: corners in the mesh's order, or third, second, first. The mesh itself is not read,
    // so a frame never meets a mesh that another thread is changing under the list's lock.
    void DrawImmediate();
    void DrawImmediateReversed();
    // The same triangles through the buffer objects (the client arrays stand in for a buffer
    // not made yet), indexed when the index buffer exists. Nothing while the position array in
    // use, the normals or the indices are empty. The pass of the winding opposite to the
    // model's true orientation (normal winding of a mirrored model, reversed of an unmirrored
    // one) is pushed back with polygon offset (3, 1), so the true pass wins where both meet.
    void DrawArrays();
    void DrawArraysReversed();
    // The relief triangles as one batch under m_mutex, each corner after the negated normal.
    void DrawReliefTriangles();
    // Acts on the buffer flags before drawing through buffers: a rebuild queues the old names
    // and makes new buffers, a refresh refills the buffers in place. A refresh whose array no
    // longer has its buffer's size is made a rebuild. Outside a frame nothing happens and the
    // flags stay for the next frame.
    void UpdateBuffers();
    // Makes a buffer for every non-empty array that has none. Outside a frame (the 3D view's
    // context not current on this thread) it makes no GL call and sets m_bRebuildBuffers, so
    // the next frame makes them.
    void CreateBuffers();
    // One buffer of nTarget (array or element data) holding nBytes of pData for static drawing;
    // its name. Outside a frame 0, with m_bRebuildBuffers set and no GL call.
    std::uint32_t CreateBuffer(std::uint32_t nTarget, std::size_t nBytes, const void* pData);

    // The path given to Load, "From copy" or "From Image".
    std::string m_strFilePath;
    // The triangles of a relief preview, drawn in place of the (empty) mesh; empty otherwise.
    std::vector<Surface> m_vecReliefTriangles;
    // The draw arrays, one facet after another in the mesh's surface order: nine floats a facet
    // (corners 1, 2, 3; reversed: 3, 2, 1; the facet normal three times) and indices 0, 1, 2, ...
    std::vector<float> m_vecPositions;
    std::vector<float> m_vecPositionsReversed;
    std::vector<float> m_vecNormals;
    std::vector<std::uint32_t> m_vecIndices;
    // GL buffer names of the four arrays in the 3D view's context; 0 for none.
    std::uint32_t m_nBufPositions = 0;
    std::uint32_t m_nBufPositionsReversed = 0;
    std::uint32_t m_nBufNormals = 0;
    std::uint32_t m_nBufIndices = 0;
    // 1 while the placement mirrors the model: it chooses the winding drawn and makes a bake
    // turn the facets over.
    std::int32_t m_bMirrored = 0;
    // Facets of the last array build. It hides the kernel's running count, which GetFacetsNum
    // answers.
    std::int32_t m_nFacetCount = 0;
    std::int32_t m_nVertexCount = 0;
    std::int32_t m_nId = 0;
    // Centre of the mesh's own box (ResetFrame); extent of the world box.
    std::array<float, 3> m_fCenter{};
    std::array<float, 3> m_fSize{};
    // The world box: the mesh under m_matModel.
    std::array<double, 3> m_dMin{};
    std::array<double, 3> m_dMax{};
    // Pending edit steps: degrees about x, y, z; millimetres; factors (1 when idle).
    std::array<float, 3> m_fRotateStep{};
    std::array<float, 3> m_fMoveStep{};
    std::array<float, 3> m_fScaleStep{};
    // Column-major, as GLM keeps it: m_matModel[column][row].
    glm::mat4 m_matModel{1.0f};
    // The placement the view's reset returns the model to.
    glm::mat4 m_matSaved{1.0f};
    std::uint8_t m_bSelected = 0;
    // A relief preview from a picture, not yet committed.
    std::uint8_t m_bRelief = 0;
    // Deleted but kept for undo: neither drawn, counted, saved, sliced nor placed.
    std::uint8_t m_bDeleted = 0;
    // RGBA colours, unselected and selected, and the kept copies the parameter page restores.
    std::array<float, 4> m_fColor{};
    std::array<float, 4> m_fSelectColor{};
    std::array<float, 4> m_fBaseColor{};
    std::array<float, 4> m_fBaseSelectColor{};
    std::uint8_t m_bKeptSelected = 0;
    SliceParam m_SliceParam{};
    CLayerModel m_LayerModel;
    // 2 millimetres, 3 converted to inches.
    std::int32_t m_nUnit = 0;
    // Before the next draw the buffers must be made again (the arrays' sizes changed) or
    // refilled (same sizes, new contents).
    std::uint8_t m_bRebuildBuffers = 0;
    std::uint8_t m_bRefreshBuffers = 0;
    // Set by the bounds check: the model cannot be printed where it stands.
    std::uint8_t m_bOutside = 0;
    // Entries of m_vecIndices, the count of an indexed draw.
    std::int32_t m_nIndexCount = 0;
    std::unique_ptr<ADT_tree> m_pPickTree;
    // Facet i's three corners for the picking tree; the pointers address m_pTriangleCorners.
    std::unique_ptr<const float*[]> m_ppTriangles;
    // The triangle table and picking tree are to be built again at the next array build.
    std::uint8_t m_bRebuildPickTree = 0;
    // Three floats each; RayHit's scratch ray, made with the tree.
    std::unique_ptr<float[]> m_pRayOrigin;
    std::unique_ptr<float[]> m_pRayDir;
    // The 3D view's window; only its thread makes GL calls for this model.
    utils::win::WindowHandle m_hWnd = nullptr;
    // Held while a relief is built into the mesh and while the relief triangles are drawn.
    std::mutex m_mutex;

private:
    ThreeDMODEL() = default;
    // Queues the buffer names as well, so a model deleted through its kernel base leaks none.
    ~ThreeDMODEL() override;

    // Stores box as the world box and its extent as the size; the empty box of an empty mesh
    // gives zeros and false.
    bool StoreBox(const CBoundBox3D& box);
    // m_matModel widened to doubles in its stored order, as the kernel's matrix operations take
    // it: their row vector times this matrix is the column vector under m_matModel.
    void ModelMatrix(double m[4][4]) const;

    // The triangle batch of the immediate forms from positions.
    void SendTriangles(const std::vector<float>& positions) const;
    // DrawArrays with positions and their buffer.
    void DrawWinding(const std::vector<float>& positions, std::uint32_t nPositionBuffer, bool bOpposite);
    // Every buffer holds exactly its array's bytes (none for an empty array).
    bool BuffersFitArrays();
    // Copies every array into its buffer; false when a buffer could not be mapped or lost its
    // contents, which a rebuild then mends.
    bool RefillBuffers();

    // The block of nine floats per facet that m_ppTriangles points into.
    std::unique_ptr<float[]> m_pTriangleCorners;
};
