#include "slicer/SlicerSTL.h"

#include "slicer/CPartSlice.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

// Meshes that would need more layers than this, more scanlines in either direction (hatches run
// across the part at any angle), a grid of more cells, or more scanlines over all layers are
// refused: anything let through slices in bounded time and memory (a part of a cubic metre is
// at the last bound).
constexpr double kMaxLayers = 1e6;
constexpr double kMaxScanlines = 1e6;
constexpr double kMaxGridCells = 1e8;
constexpr double kMaxLayerScanlines = 1e8;
// Widths and spacings beyond this (a metre, more than any plate) would lay grids of more than a
// million scanlines around every outline they offset.
constexpr double kMaxWidth = 1000.0;

std::atomic<int> g_nSlicerThreads{0};

bool IsWidth(double d)
{
    return std::isfinite(d) && d > 0.0 && d <= kMaxWidth;
}

// The settings a slicing run cannot work with: it would loop, divide by zero or run out of
// memory.
bool IsUsable(const SliceParam& param, double dLayerThick)
{
    return std::isfinite(dLayerThick) && dLayerThick > 0.0 && IsWidth(param.dLineWidth) &&
           IsWidth(param.dFillSpace) && IsWidth(param.dSupportSpace) && std::isfinite(param.dRaftHeight) &&
           std::isfinite(param.dFillOverlap) && std::isfinite(param.dSurfAngle) &&
           std::isfinite(param.dSupportAngle) && std::isfinite(param.dSupportArea) &&
           std::fabs(param.dSupportArea) < 2e9;
}

int ThreadCount()
{
    const int n = g_nSlicerThreads.load();
    if (n > 0)
        return n;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace

void SetSlicerThreadCount(int nThreads)
{
    g_nSlicerThreads.store(nThreads > 0 ? nThreads : 0);
}

int GetSlicerThreadCount()
{
    return g_nSlicerThreads.load();
}

int SlicerSTL(CSTLModel* pModel, CLayerModel* pOut, SliceParam* pParam, SliceProgress* pProgress,
              CBoundBox2D clip)
{
    std::fputs("Start slice model\n", stdout);
    if (pModel == nullptr || pOut == nullptr || pParam == nullptr || pProgress == nullptr) {
        std::fputs("Slicing refused: a required argument is missing\n", stderr);
        return 0;
    }
    const bool bAppend = pParam->dLayerThick > 1000.0;
    const double dLayerThick = bAppend ? pParam->dLayerThick - 1000.0 : pParam->dLayerThick;
    if (!IsUsable(*pParam, dLayerThick)) {
        std::fputs("Slicing refused: a thickness, width, spacing or angle is not a usable number\n", stderr);
        return 0;
    }
    const bool bEmpty = pModel->GetFacetsNum() == 0;
    if (!bEmpty) {
        const CBoundBox3D box = pModel->m_VertexTree.GetBoundBox();
        const double dBase = box.ptMin.z - pParam->dRaftHeight;
        const double dLayers = (box.ptMax.z - dBase) / dLayerThick;
        const auto cells = [](double dMin, double dMax) {
            return (dMax - dMin + 2.0 * CPartSlice::kGridMargin) / CPartSlice::kGridStep;
        };
        const double dColumns = cells(box.ptMin.x, box.ptMax.x);
        const double dRows = cells(box.ptMin.y, box.ptMax.y);
        if (!std::isfinite(dLayers) || !std::isfinite(dColumns) || !std::isfinite(dRows) ||
            dLayers > kMaxLayers || dColumns > kMaxScanlines || dRows > kMaxScanlines ||
            dColumns * dRows > kMaxGridCells || dLayers * (dColumns + dRows) > kMaxLayerScanlines) {
            std::fputs("Slicing refused: the model would need too many layers or grid cells\n", stderr);
            return 0;
        }
    }

    if (bAppend)
        pParam->dLayerThick = dLayerThick;
    else if (g_bAppendSlice == 1)
        ReleaseAllSlicedModels();
    g_bAppendSlice = bAppend ? 1 : 0;
    if (bEmpty)
        return 1;

    try {
        auto pSlice = std::make_unique<CPartSlice>();
        pSlice->m_pModel = pModel;
        pSlice->SetParam(*pParam);
        pSlice->m_pClipBox = &clip;
        pSlice->m_pProgress = pProgress;
        pSlice->m_nThreads = ThreadCount();
        pSlice->Slice();
        if (pProgress->bCancel.load(std::memory_order_relaxed) != 0)
            return -1;
        // The layers leave the pipeline, which goes with its slab meshes and regions before the
        // copies below are made: they take its memory rather than add to it.
        CLayerModel sliced;
        KS_CList<CLayer*, CLayer*>& made = pSlice->m_LayerModel.m_LayerList;
        while (!made.IsEmpty()) {
            sliced.m_LayerList.AddTail(made.GetHead());
            made.RemoveHead();
        }
        pSlice.reset();

        // Both copies are made before either output changes, so a failure leaves both as they were.
        // Each of the pipeline's layers goes once it is copied, so that the layers are not held
        // twice over.
        auto pFull = std::make_unique<CLayerModel>();
        auto pPreview = std::make_unique<CLayerModel>();
        bool bKeep = pParam->bNoRaft == 0;
        for (KS__POSITION pos = sliced.GetHeadLayerPos(); pos; pos = sliced.GetHeadLayerPos()) {
            auto pCopy = std::make_unique<CLayer>();
            pCopy->CopyLayer(sliced.GetLayerAt(pos));
            sliced.RemoveHeadLayer();
            if (!bKeep && pCopy->m_RootLoopList.IsEmpty())
                continue;
            bKeep = true;
            auto pReduced = std::make_unique<CLayer>();
            pReduced->m_dZ = pCopy->m_dZ;
            pReduced->m_Box = pCopy->m_Box;
            pReduced->m_dUnits = pCopy->m_dUnits;
            pReduced->AddOtherLayer(pCopy.get(), 0.0, 0.0, 0.0, 5);
            pFull->AddTailLayer(pCopy.release());
            pPreview->AddTailLayer(pReduced.release());
        }
        while (!pPreview->m_LayerList.IsEmpty()) {
            CLayer* pLayer = pPreview->m_LayerList.RemoveHead();
            pOut->AddTailLayer(pLayer);
        }
        g_SlicedModels.AddTail(pFull.release());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Slicing failed: %s\n", e.what());
        return 0;
    }
}
