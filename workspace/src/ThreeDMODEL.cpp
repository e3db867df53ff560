#include "workspace/ThreeDMODEL.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/tagFACET.h"
#include "geometry/tagVertexNode.h"
#include "workspace/GLDeleteQueue.h"

#include <algorithm>

namespace {

constexpr std::array<float, 4> kColor = {0.2f, 0.2f, 0.2f, 1.0f};
constexpr std::array<float, 4> kSelectColor = {0.2f, 0.8f, 1.0f, 1.0f};
constexpr std::int32_t kUnitMillimetre = 2;

// Extensions compared in ASCII, whatever the process locale.
bool SameExtension(const std::string& a, const char* b)
{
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

} // namespace

ThreeDMODEL* ThreeDMODEL::NewModel(utils::win::WindowHandle hWnd)
{
    auto* pModel = new ThreeDMODEL;
    pModel->InitDefaults();
    pModel->m_hWnd = hWnd;
    return pModel;
}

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

void ThreeDMODEL::DeleteBuffers()
{
    GLDeleteQueue& queue = GLDeleteQueue::Instance();
    for (std::uint32_t* pName : {&m_nBufPositions, &m_nBufPositionsReversed, &m_nBufNormals, &m_nBufIndices})
        queue.QueueBuffer(*pName);
}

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
        const std::lock_guard lock(source.m_mutex);
        AddSTLModel(&source);
        m_vecReliefTriangles = source.m_vecReliefTriangles;
    }
    m_strFilePath = "From copy";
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
    m_fRotateStep = {};
    m_fMoveStep = {};
    m_fScaleStep = {1.0f, 1.0f, 1.0f};
    m_bRebuildPickTree = 1;
    BuildDrawArrays();
    m_bRebuildBuffers = 1;
}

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

void ThreeDMODEL::BakeTransform()
{
    double m[4][4];
    ModelMatrix(m);
    Transform(m);
    if (m_bMirrored != 0)
        ReverseFacet();
    m_nVertexCount = 0;
    m_bMirrored = 0;
    m_bRebuildPickTree = 1;
}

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

    const bool bTree = m_bRebuildPickTree != 0;
    if (bTree) {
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
            float* pBack = pReversed + 9 * nFacet;
            std::copy_n(pCorners + 6, 3, pBack);
            std::copy_n(pCorners + 3, 3, pBack + 3);
            std::copy_n(pCorners, 3, pBack + 6);
            for (int k = 0; k < 3; ++k)
                std::copy_n(pFacet->fNormal, 3, pNormals + 9 * nFacet + 3 * k);
            for (int k = 0; k < 3; ++k)
                *pIndices++ = nIndex++;
            if (bTree) {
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

std::int32_t ThreeDMODEL::RayHit(float fOriginX, float fOriginY, float fOriginZ, float fDirX, float fDirY,
                                 float fDirZ, float& fT)
{
    if (!m_pPickTree) {
        fT = 0.0f;
        return -1;
    }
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

bool ThreeDMODEL::StoreBox(const CBoundBox3D& box)
{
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

void ThreeDMODEL::ModelMatrix(double m[4][4]) const
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = static_cast<double>(m_matModel[c][r]);
}
