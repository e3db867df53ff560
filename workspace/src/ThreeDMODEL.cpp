/*
 * Flattens a model's facets into float arrays, a pick tree and GL buffers, and draws both windings
 * from them. Load, CopyFrom and BuildFromTriangles bring in facets; BuildDrawArrays then derives
 * the arrays, and the tree too when m_bRebuildPickTree is set. UpdateBuffers, run inside a frame,
 * brings the GL buffers in line with the arrays before DrawArrays and DrawArraysReversed use them.
 * The flags m_bRebuildBuffers and m_bRefreshBuffers carry that work from whoever changed the
 * arrays to the next frame. Vertices stay in model coordinates, with the placement in m_matModel,
 * until BakeTransform writes it into them.
 */
#include "workspace/ThreeDMODEL.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/tagFACET.h"
#include "geometry/tagVertexNode.h"
#include "platform/gl/IGLContext.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/GLDraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<float, 4> kColor = {0.2f, 0.2f, 0.2f, 1.0f};
constexpr std::array<float, 4> kSelectColor = {0.2f, 0.8f, 1.0f, 1.0f};
constexpr std::int32_t kUnitMillimetre = 2;

// Extensions compared in ASCII, whatever the process locale.
bool SameExtension(const std::string& a, const char* b)
{
    // Both ends are given for both ranges, so strings of different length never match: ".stl"
    // equals ".STL" but not ".stlx" or "stl".
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void PutCorner(float* pOut, const tagVertexNode* pVertex)
{
    pOut[0] = static_cast<float>(pVertex->x);
    pOut[1] = static_cast<float>(pVertex->y);
    pOut[2] = static_cast<float>(pVertex->z);
}

CPoint3D Corner(const float* p)
{
    return CPoint3D(p[0], p[1], p[2]);
}

// One of the four arrays with its buffer.
struct BufferSlot {
    std::uint32_t* pName;
    GLenum nTarget;
    const void* pData;
    std::size_t nBytes;
};

template <class T> BufferSlot Slot(std::uint32_t& nName, GLenum nTarget, const std::vector<T>& array)
{
    return {&nName, nTarget, array.data(), array.size() * sizeof(T)};
}

// Pairs each buffer name with the array it mirrors, so that creating, checking and refilling walk
// the same list. The slots hold raw pointers into the vectors and go stale when an array is
// resized, so take a new list for each use.
std::array<BufferSlot, 4> Slots(ThreeDMODEL& model)
{
    return {Slot(model.m_nBufPositions, GL_ARRAY_BUFFER_ARB, model.m_vecPositions),
            Slot(model.m_nBufPositionsReversed, GL_ARRAY_BUFFER_ARB, model.m_vecPositionsReversed),
            Slot(model.m_nBufNormals, GL_ARRAY_BUFFER_ARB, model.m_vecNormals),
            Slot(model.m_nBufIndices, GL_ELEMENT_ARRAY_BUFFER_ARB, model.m_vecIndices)};
}

// Inside a frame of the 3D view: its context is current on this thread, the only one that may
// make or fill the models' buffers.
bool IsInFrame()
{
    const GLDraw* pDraw = GLDraw::Instance();
    return pDraw != nullptr && pDraw->m_pViewContext != nullptr && pDraw->m_pViewContext->IsCurrent();
}

// With a buffer still bound, a later pointer call would read its address argument as an offset
// into that buffer.
void UnbindBuffers()
{
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

} // namespace

ThreeDMODEL* ThreeDMODEL::NewModel(utils::win::WindowHandle hWnd)
{
    auto* pModel = new ThreeDMODEL;
    pModel->InitDefaults();
    pModel->m_hWnd = hWnd;
    return pModel;
}

// Accepts null. The buffer names are queued here and again by the destructor, which relies on a
// queued name being left at zero.
void ThreeDMODEL::FreeModel(ThreeDMODEL* pModel)
{
    if (pModel == nullptr)
        return;
    pModel->m_nVertexCount = 0;
    pModel->m_bMirrored = 0;
    pModel->DeleteBuffers();
    for (std::vector<float>* pArray :
         {&pModel->m_vecPositions, &pModel->m_vecPositionsReversed, &pModel->m_vecNormals}) {
        pArray->clear();
        pArray->shrink_to_fit();
    }
    pModel->m_vecIndices.clear();
    pModel->m_vecIndices.shrink_to_fit();
    pModel->FreePickTree();
    delete pModel;
}

ThreeDMODEL::~ThreeDMODEL()
{
    DeleteBuffers();
}

// Resets state and flags but leaves the facets and the draw arrays alone. Neutral steps are zero
// for rotation and movement but one for scale, since a zero factor would flatten the model.
void ThreeDMODEL::InitDefaults()
{
    DeleteBuffers();
    FreePickTree();
    m_bMirrored = 0;
    m_nFacetCount = 0;
    m_nVertexCount = 0;
    m_nIndexCount = 0;
    m_nId = 0;
    m_bSelected = 0;
    m_bRelief = 0;
    m_bDeleted = 0;
    m_bKeptSelected = 0;
    m_bRebuildBuffers = 0;
    m_bRefreshBuffers = 0;
    m_bOutside = 0;
    m_fColor = kColor;
    m_fBaseColor = kColor;
    m_fSelectColor = kSelectColor;
    m_fBaseSelectColor = kSelectColor;
    m_fRotateStep = {};
    m_fMoveStep = {};
    m_fScaleStep = {1.0f, 1.0f, 1.0f};
    m_matModel = glm::mat4(1.0f);
    m_matSaved = glm::mat4(1.0f);
    m_fCenter = {};
    m_fSize = {};
    m_dMin = {};
    m_dMax = {};
    m_nUnit = kUnitMillimetre;
    // Makes the first BuildDrawArrays build the tree as well.
    m_bRebuildPickTree = 1;
}

void ThreeDMODEL::FreePickTree()
{
    // The tree reads the triangle table: it goes first.
    m_pPickTree.reset();
    m_ppTriangles.reset();
    m_pTriangleCorners.reset();
    m_pRayOrigin.reset();
    m_pRayDir.reset();
}

// Hands the names to a queue instead of calling GL, because this also runs from the destructor and
// other places that do not check for a current context.
void ThreeDMODEL::DeleteBuffers()
{
    GLDeleteQueue& queue = GLDeleteQueue::Instance();
    for (std::uint32_t* pName : {&m_nBufPositions, &m_nBufPositionsReversed, &m_nBufNormals, &m_nBufIndices})
        queue.QueueBuffer(*pName);
}

// The extension includes its dot. An unknown one returns false with just the path changed, while a
// read that yields zero still refreshes the box, the arrays and the flags before false is
// returned.
bool ThreeDMODEL::Load(const std::string& strPath, const std::string& strExtension)
{
    m_strFilePath = strPath;
    int nRead = 0;
    if (SameExtension(strExtension, ".stl"))
        nRead = ReadSTLFile(strPath.c_str(), 0);
    else if (SameExtension(strExtension, ".qv3"))
        nRead = ReadCSMFile1(strPath.c_str(), 0);
    else
        return false;
    // Has to be set before BuildDrawArrays, which reads the flag to decide whether the tree is
    // rebuilt.
    m_bRebuildPickTree = 1;
    m_bSelected = 1;
    StoreBox(m_VertexTree.GetBoundBox());
    BuildDrawArrays();
    m_bRebuildBuffers = 1;
    return nRead != 0;
}

void ThreeDMODEL::CopyFrom(ThreeDMODEL& source)
{
    {
        // The source's lock covers its facets and relief triangles and is released before the
        // plain fields are copied. This model's own mutex is not taken.
        const std::lock_guard lock(source.m_mutex);
        AddSTLModel(&source);
        m_vecReliefTriangles = source.m_vecReliefTriangles;
    }
    m_strFilePath = "From copy";
    // These three counts are provisional: BuildDrawArrays below recounts them from the copied
    // facets.
    m_nFacetCount = source.m_nFacetCount;
    m_nVertexCount = source.m_nVertexCount;
    m_nIndexCount = source.m_nIndexCount;
    m_nId = source.m_nId;
    m_fCenter = source.m_fCenter;
    m_fSize = source.m_fSize;
    m_dMin = source.m_dMin;
    m_dMax = source.m_dMax;
    m_bMirrored = source.m_bMirrored;
    m_matModel = source.m_matModel;
    m_matSaved = source.m_matSaved;
    m_bSelected = source.m_bSelected;
    m_bRelief = source.m_bRelief;
    m_bDeleted = source.m_bDeleted;
    m_fColor = source.m_fColor;
    m_fSelectColor = source.m_fSelectColor;
    m_nUnit = source.m_nUnit;
    // The copied matrices already hold the placement, so the copy starts with no step pending.
    m_fRotateStep = {};
    m_fMoveStep = {};
    m_fScaleStep = {1.0f, 1.0f, 1.0f};
    m_bRebuildPickTree = 1;
    BuildDrawArrays();
    m_bRebuildBuffers = 1;
}

// Adds the triangles to whatever facets the model already has, under its lock. A nonzero nCancel
// or an empty list returns false before anything changes. The draw arrays are not rebuilt here, so
// the caller has to run BuildDrawArrays before the new facets can be drawn or picked.
bool ThreeDMODEL::BuildFromTriangles(const std::vector<Surface>& triangles, std::uint8_t nCancel)
{
    const std::lock_guard lock(m_mutex);
    if (nCancel != 0 || triangles.empty())
        return false;
    for (const Surface& triangle : triangles) {
        tagFACET facet(Corner(triangle.fCorner1), Corner(triangle.fCorner2), Corner(triangle.fCorner3));
        AddFacet(facet);
    }
    m_strFilePath = "From Image";
    m_bRebuildPickTree = 1;
    return true;
}

// Takes the box of the untransformed vertices, makes its middle the centre and drops the
// placement. An empty model gets a zero centre and a zero box. For example, x from 10 to 30 gives
// a centre x of 20 and a size of 20.
void ThreeDMODEL::ResetFrame()
{
    const CBoundBox3D box = m_VertexTree.GetBoundBox();
    m_fCenter = {};
    if (StoreBox(box)) {
        const CPoint3D center = box.Center();
        m_fCenter = {static_cast<float>(center.x), static_cast<float>(center.y),
                     static_cast<float>(center.z)};
    }
    m_matModel = glm::mat4(1.0f);
    m_matSaved = glm::mat4(1.0f);
    m_fRotateStep = {};
    m_fMoveStep = {};
    m_fScaleStep = {1.0f, 1.0f, 1.0f};
}

// Unlike ResetFrame, stores the box of the vertices as placed by m_matModel, and leaves the centre
// and the matrices alone.
void ThreeDMODEL::UpdateBox()
{
    StoreBox(WorldBox());
}

CBoundBox3D ThreeDMODEL::WorldBox() const
{
    double m[4][4];
    ModelMatrix(m);
    return m_VertexTree.GetBoundBox(m);
}

// Writes the placement into the vertices themselves. m_matModel keeps its value, so it must be
// reset, as ResetFrame does, before the model is drawn again, or the placement would apply twice.
// The draw arrays still hold the old corners until BuildDrawArrays runs.
void ThreeDMODEL::BakeTransform()
{
    double m[4][4];
    ModelMatrix(m);
    Transform(m);
    // A mirroring matrix turns each facet's corner order around, so the facets are reversed to
    // face outwards again. The flag is then cleared, or the draw calls would swap the windings a
    // second time.
    if (m_bMirrored != 0)
        ReverseFacet();
    m_nVertexCount = 0;
    m_bMirrored = 0;
    m_bRebuildPickTree = 1;
}

// Lays out nine floats per facet, in surface order, with no shared vertices. Two facets give 6
// vertices, 18 floats per array and 6 indices, and the second facet starts at float 9. Buffers are
// not flagged here: the caller sets m_bRebuildBuffers or m_bRefreshBuffers. Returns the index
// count.
std::int32_t ThreeDMODEL::BuildDrawArrays()
{
    std::int32_t nFacets = 0;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s)
        nFacets += m_SurfaceArray[s]->GetSize();
    m_nFacetCount = nFacets;
    m_nVertexCount = 3 * nFacets;

    const std::size_t nFloats = static_cast<std::size_t>(nFacets) * 9;
    m_vecPositions.resize(nFloats);
    m_vecPositionsReversed.resize(nFloats);
    m_vecNormals.resize(nFloats);
    m_vecIndices.resize(static_cast<std::size_t>(nFacets) * 3);

    // Without the flag the old tree stays, still holding the corners it was built from, so code
    // that changes facets must set the flag first.
    const bool bTree = m_bRebuildPickTree != 0;
    if (bTree) {
        // The tree reads the two tables replaced below, so it has to go before them.
        m_pPickTree.reset();
        m_pTriangleCorners = std::make_unique_for_overwrite<float[]>(nFloats);
        m_ppTriangles = std::make_unique_for_overwrite<const float*[]>(static_cast<std::size_t>(nFacets));
    }

    float* pPositions = m_vecPositions.data();
    float* pReversed = m_vecPositionsReversed.data();
    float* pNormals = m_vecNormals.data();
    std::uint32_t* pIndices = m_vecIndices.data();
    std::uint32_t nIndex = 0;
    std::size_t nFacet = 0;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f, ++nFacet) {
            const CFacet* pFacet = pSurface->GetAt(f);
            float* pCorners = pPositions + 9 * nFacet;
            PutCorner(pCorners, pFacet->pVertex[0]);
            PutCorner(pCorners + 3, pFacet->pVertex[1]);
            PutCorner(pCorners + 6, pFacet->pVertex[2]);
            // Same triangle with its corners in the order 2, 1, 0, which turns the winding around.
            float* pBack = pReversed + 9 * nFacet;
            std::copy_n(pCorners + 6, 3, pBack);
            std::copy_n(pCorners + 3, 3, pBack + 3);
            std::copy_n(pCorners, 3, pBack + 6);
            // The facet normal is repeated for its three corners, because GL takes one normal per
            // vertex. As the three are equal, the same normals also fit the reversed corner order.
            for (int k = 0; k < 3; ++k)
                std::copy_n(pFacet->fNormal, 3, pNormals + 9 * nFacet + 3 * k);
            // Indices simply count up, so the second facet gets 3, 4 and 5. DrawWinding depends on
            // this when it draws without an index buffer.
            for (int k = 0; k < 3; ++k)
                *pIndices++ = nIndex++;
            if (bTree) {
                // The tree gets its own copy of the corners, since a later resize of
                // m_vecPositions may move that storage.
                float* pTriangle = m_pTriangleCorners.get() + 9 * nFacet;
                std::copy_n(pCorners, 9, pTriangle);
                m_ppTriangles[nFacet] = pTriangle;
            }
        }
    }
    m_nIndexCount = static_cast<std::int32_t>(m_vecIndices.size());

    if (bTree) {
        m_bRebuildPickTree = 0;
        if (!m_pRayOrigin || !m_pRayDir) {
            m_pRayOrigin = std::make_unique<float[]>(3);
            m_pRayDir = std::make_unique<float[]>(3);
        }
        m_pPickTree = std::make_unique<ADT_tree>(m_ppTriangles.get(), nFacets);
    }
    return m_nIndexCount;
}

// The corners in the tree are untransformed, so the ray must be given in model coordinates.
// Without a tree the result is -1 and fT is 0. The ray passes through member arrays, so calls on
// one model must not overlap.
std::int32_t ThreeDMODEL::RayHit(float fOriginX, float fOriginY, float fOriginZ, float fDirX, float fDirY,
                                 float fDirZ, float& fT)
{
    if (!m_pPickTree) {
        fT = 0.0f;
        return -1;
    }
    // Both arrays exist whenever the tree does: BuildDrawArrays makes them before it, and
    // FreePickTree drops them together.
    m_pRayOrigin[0] = fOriginX;
    m_pRayOrigin[1] = fOriginY;
    m_pRayOrigin[2] = fOriginZ;
    m_pRayDir[0] = fDirX;
    m_pRayDir[1] = fDirY;
    m_pRayDir[2] = fDirZ;
    std::int32_t nIndex = -1;
    m_pPickTree->FindNearestHit(m_pRayOrigin.get(), m_pRayDir.get(), nIndex, fT);
    return nIndex;
}

void ThreeDMODEL::DrawImmediate()
{
    SendTriangles(m_vecPositions);
}

void ThreeDMODEL::DrawImmediateReversed()
{
    SendTriangles(m_vecPositionsReversed);
}

void ThreeDMODEL::SendTriangles(const std::vector<float>& positions) const
{
    // Normals are read at the same offsets as positions, so arrays of different length are not
    // drawn.
    if (positions.empty() || m_vecNormals.size() != positions.size())
        return;
    glBegin(GL_TRIANGLES);
    for (std::size_t i = 0; i < positions.size(); i += 3) {
        glNormal3fv(&m_vecNormals[i]);
        glVertex3fv(&positions[i]);
    }
    glEnd();
}

// Exactly one of the two windings is drawn as the opposite one: the reversed array for a plain
// model, this one for a mirrored model, whose matrix has already turned the corners around.
void ThreeDMODEL::DrawArrays()
{
    DrawWinding(m_vecPositions, m_nBufPositions, m_bMirrored != 0);
}

void ThreeDMODEL::DrawArraysReversed()
{
    DrawWinding(m_vecPositionsReversed, m_nBufPositionsReversed, m_bMirrored == 0);
}

void ThreeDMODEL::DrawWinding(const std::vector<float>& positions, std::uint32_t nPositionBuffer,
                              bool bOpposite)
{
    if (positions.empty() || m_vecNormals.empty() || m_vecIndices.empty())
        return;
    // A positive offset pushes the opposite winding slightly away from the eye, so the two
    // coincident surfaces do not flicker against each other.
    if (bOpposite) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(3.0f, 1.0f);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, nPositionBuffer);
    // GL reads the last argument as an offset while a buffer is bound and as a memory address
    // otherwise. It also records the binding at this call, so binding the normals next does not
    // disturb the positions, and either array may come from memory.
    glVertexPointer(3, GL_FLOAT, 0, nPositionBuffer != 0 ? nullptr : positions.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_nBufNormals);
    glNormalPointer(GL_FLOAT, 0, m_nBufNormals != 0 ? nullptr : m_vecNormals.data());
    if (m_nBufIndices != 0) {
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m_nBufIndices);
        glDrawElements(GL_TRIANGLES, m_nIndexCount, GL_UNSIGNED_INT, nullptr);
    } else {
        // Gives the same triangles as the indexed call, because the indices run 0, 1, 2 and so on
        // without gaps.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size() / 3));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    UnbindBuffers();
    if (bOpposite)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

void ThreeDMODEL::DrawReliefTriangles()
{
    // Held until the last triangle is sent, so that code taking the same lock cannot change the
    // list midway.
    const std::lock_guard lock(m_mutex);
    if (m_vecReliefTriangles.empty())
        return;
    glBegin(GL_TRIANGLES);
    for (const Surface& triangle : m_vecReliefTriangles) {
        for (const float* pCorner : {triangle.fCorner1, triangle.fCorner2, triangle.fCorner3}) {
            glNormal3f(-triangle.fNormal[0], -triangle.fNormal[1], -triangle.fNormal[2]);
            glVertex3fv(pCorner);
        }
    }
    glEnd();
}

// Outside a frame the flags stay set and the work waits. A refresh overwrites the existing buffers
// when their sizes still match; a size mismatch or a failed mapping turns it into a full rebuild.
// A pending rebuild makes the refresh pointless, so it is skipped.
void ThreeDMODEL::UpdateBuffers()
{
    if (!IsInFrame())
        return;
    if (m_bRefreshBuffers != 0 && m_bRebuildBuffers == 0 && !(BuffersFitArrays() && RefillBuffers()))
        m_bRebuildBuffers = 1;
    m_bRefreshBuffers = 0;
    if (m_bRebuildBuffers != 0) {
        // Cleared before the work, because CreateBuffers sets it again when it cannot run, and
        // clearing it afterwards would lose that request.
        m_bRebuildBuffers = 0;
        DeleteBuffers();
        CreateBuffers();
    }
}

void ThreeDMODEL::CreateBuffers()
{
    if (!IsInFrame()) {
        m_bRebuildBuffers = 1;
        return;
    }
    for (const BufferSlot& slot : Slots(*this)) {
        // Existing names are kept, so a rebuild needs DeleteBuffers to have zeroed them. An empty
        // array gets no buffer.
        if (*slot.pName == 0 && slot.nBytes != 0)
            *slot.pName = CreateBuffer(slot.nTarget, slot.nBytes, slot.pData);
    }
}

std::uint32_t ThreeDMODEL::CreateBuffer(std::uint32_t nTarget, std::size_t nBytes, const void* pData)
{
    if (!IsInFrame()) {
        m_bRebuildBuffers = 1;
        return 0;
    }
    GLuint nName = 0;
    glGenBuffersARB(1, &nName);
    glBindBufferARB(nTarget, nName);
    glBufferDataARB(nTarget, static_cast<GLsizeiptrARB>(nBytes), pData, GL_STATIC_DRAW_ARB);
    glBindBufferARB(nTarget, 0);
    return nName;
}

bool ThreeDMODEL::BuffersFitArrays()
{
    bool bFit = true;
    for (const BufferSlot& slot : Slots(*this)) {
        if (*slot.pName == 0) {
            // No buffer fits only an empty array. Otherwise the sizes must be equal: two facets
            // need 72 bytes of positions, so a buffer left from three facets, at 108, does not
            // fit.
            bFit = bFit && slot.nBytes == 0;
            continue;
        }
        GLint nSize = 0;
        glBindBufferARB(slot.nTarget, *slot.pName);
        glGetBufferParameterivARB(slot.nTarget, GL_BUFFER_SIZE_ARB, &nSize);
        bFit = bFit && static_cast<std::size_t>(nSize) == slot.nBytes;
    }
    UnbindBuffers();
    return bFit;
}

// Call only after BuffersFitArrays has returned true: the copy writes the array's full length and
// would run past a smaller buffer.
bool ThreeDMODEL::RefillBuffers()
{
    bool bFilled = true;
    for (const BufferSlot& slot : Slots(*this)) {
        if (*slot.pName == 0)
            continue;
        glBindBufferARB(slot.nTarget, *slot.pName);
        void* pMapped = glMapBufferARB(slot.nTarget, GL_WRITE_ONLY_ARB);
        if (pMapped == nullptr) {
            bFilled = false;
            continue;
        }
        std::memcpy(pMapped, slot.pData, slot.nBytes);
        // Unmapping comes first in the expression so that it happens even after an earlier
        // failure. GL returns false here when the contents were lost while mapped.
        bFilled = glUnmapBufferARB(slot.nTarget) == GL_TRUE && bFilled;
    }
    UnbindBuffers();
    return bFilled;
}

bool ThreeDMODEL::StoreBox(const CBoundBox3D& box)
{
    // An empty box is recognised by its minimum lying above its maximum. It is stored as zeros and
    // reported with false.
    if (box.ptMin.x > box.ptMax.x) {
        m_dMin = {};
        m_dMax = {};
        m_fSize = {};
        return false;
    }
    m_dMin = {box.ptMin.x, box.ptMin.y, box.ptMin.z};
    m_dMax = {box.ptMax.x, box.ptMax.y, box.ptMax.z};
    m_fSize = {static_cast<float>(box.ptMax.x - box.ptMin.x), static_cast<float>(box.ptMax.y - box.ptMin.y),
               static_cast<float>(box.ptMax.z - box.ptMin.z)};
    return true;
}

// Keeps glm's layout, with the column as first index, so the translation sits in m[3][0] to
// m[3][2].
void ThreeDMODEL::ModelMatrix(double m[4][4]) const
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = static_cast<double>(m_matModel[c][r]);
}
