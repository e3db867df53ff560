#include "slicer/CPartSlice.h"

#include "geometry/IntervalList.h"
#include "slicer/CHatchOffseter.h"
#include "slicer/CSTLSlicer.h"

#include "CPlanningQueue.h"
#include "RotationMatrix.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace {

using Region = std::unique_ptr<CHatchOffseter>;
// A region read by two layers: the contact one layer keeps is the contact above the next.
using SharedRegion = std::shared_ptr<const CHatchOffseter>;
using LayerPtr = std::unique_ptr<CLayer>;

// The model's cut at one height, shared by the layer at that height and, as its look-ahead, by
// the layer two above; an open mesh's chains are replaced by their outline once, on a worker,
// before either layer reads it.
struct ModelSlice {
    explicit ModelSlice(const CLayer& cut, double dHeight) : layer(cut), z(dHeight) {}
    CLayer layer;
    double z;
    // Set once the layer holds the outline.
    bool bOutlined = false;
};
using SlicePtr = std::shared_ptr<ModelSlice>;

// Chord tolerance of the loops traced from regions.
constexpr double kRegionTolerance = 0.02;
// Chord tolerance of the shells.
constexpr double kShellTolerance = 0.01;
// Slab slices are grown by this much into skin, bottom-surface and contact regions.
constexpr double kSlabGrowth = 2.0;
// A slab is cut at heights up to this far outside its mesh, well beyond the slicer's snapping.
constexpr double kSlabCutMargin = 1e-3;
// Layers in flight per thread: swept and not yet handed over. The sweep runs at most this far
// ahead of the oldest layer, which bounds the memory held by unfinished layers. With two the
// threads of the benchmark meshes sat idle 4-6 % of the time, with three 3 %, at the same peak.
constexpr int kLayersPerThread = 3;
// Angle by which the support grid of the transition region is turned.
constexpr double kTransitionAngle = 15.0;

// One hatch of the hatch table.
struct HatchRule {
    double dAngle;
    double dSpacing;
    int nEvery;
    double dLink;
    double dOffset;
    int nID;
    int nContours;
};

Region EmptyRegion(double dFirstY, int nCount, double dStep)
{
    auto pRegion = std::make_unique<CHatchOffseter>();
    pRegion->Init(dFirstY, nCount, dStep);
    return pRegion;
}

Region CopyRegion(const CHatchOffseter& region)
{
    Region pCopy = EmptyRegion(region.GetFirstY(), region.GetCount(), region.GetStep());
    pCopy->Combine(&region, CHatchOffseter::COMBINE_UNION);
    return pCopy;
}

// The loops of pSource offset by d to nSide, traced on a grid of dStep.
LayerPtr OffsetLoops(CLayer* pSource, double d, int nSide, double dStep, double dCornerLimit,
                     double dCurvatureLimit, double dZ, double dTolerance)
{
    CHatchOffseter offsetter;
    offsetter.Init(0.0, 0, dStep);
    offsetter.m_pSource = pSource;
    offsetter.m_dOffset = d;
    offsetter.m_nSide = nSide;
    offsetter.m_dCornerLimit = dCornerLimit;
    offsetter.m_dCurvatureLimit = dCurvatureLimit;
    return LayerPtr(offsetter.Offset(dZ, dTolerance, CHatchOffseter::MODE_LOOPS));
}

// Adds the region of pSource offset by d to nSide, on target's step, to target.
void UniteOffset(CHatchOffseter& target, CLayer* pSource, double d, int nSide, double dCornerLimit = -0.5)
{
    CHatchOffseter offsetter;
    offsetter.Init(0.0, 0, target.GetStep());
    offsetter.m_pSource = pSource;
    offsetter.m_dOffset = d;
    offsetter.m_nSide = nSide;
    offsetter.m_dCornerLimit = dCornerLimit;
    offsetter.Offset(0.0, kRegionTolerance, CHatchOffseter::MODE_REGION);
    target.Combine(&offsetter, CHatchOffseter::COMBINE_UNION);
}

// The loops of a region, which is left as it was.
LayerPtr RegionLoops(const CHatchOffseter& region, double dZ)
{
    auto pLayer = std::make_unique<CLayer>();
    pLayer->m_dZ = dZ;
    CopyRegion(region)->ToLoops(pLayer.get(), dZ, kRegionTolerance);
    return pLayer;
}

// Runs build on a helper of slabBuilds, or at once when it has none; the slicer of the slab built
// then makes raw chains.
void QueueSlabBuild(CPlanningQueue& slabBuilds, CSlabEntry* pEntry, std::function<void()> build)
{
    auto task = [pEntry, build = std::move(build)] {
        build();
        pEntry->GetSlicer()->m_bSolid = 0;
    };
    if (!slabBuilds.Submit(task, 1))
        task();
}

void MoveHatches(CLayer* pFrom, CLayer* pTo)
{
    for (KS__POSITION pos = pFrom->m_HatchList.GetHeadPosition(); pos;)
        pTo->m_HatchList.AddTail(pFrom->m_HatchList.GetNext(pos));
    pFrom->m_HatchList.RemoveAll();
}

} // namespace

// What one run of the pipeline shares between its layers: read-only while layers are worked on.
struct CPartSlice::Run {
    double dGridY0 = 0.0;
    int nGridCount = 0;
    int nLayers = 0;
    int nRaftLayers = 4;
    double dDensity = 0.9;
    int nSkinEntries = 0;
    int nBottomEntries = 0;
    int nSupportEntries = 0;

    Region Grid() const { return EmptyRegion(dGridY0, nGridCount, kGridStep); }
};

// One layer on its way through the pipeline.
struct CPartSlice::LayerWork {
    // How far the layer has come; the pipeline's threads read and set it under their lock.
    enum Step { SWEPT, BUILDING, BUILT, CARRIED, FINISHING, FINISHED } step = SWEPT;
    // 0-based from the top, and the height actually sliced.
    int i = 0;
    double z = 0.0;
    // The model's outline at z and, for the keep-out, at z - 2t: the cut of the layer two
    // below (its height differs from z - 2t only by rounding), or its own cut below the last.
    SlicePtr pRaw;
    SlicePtr pLookAhead;
    // The slab slices at z, one slot per entry (null when the slab is not cut there).
    std::vector<LayerPtr> skinSlices;
    std::vector<LayerPtr> bottomSlices;
    std::vector<LayerPtr> supportSlices;
    // The layer made.
    LayerPtr pLayer;
    // Regions of this layer: keep-out and own contact (before the carry), then what the carry
    // hands it: the support column, the contact kept, and the contact kept by the layer above.
    Region pKeepOut;
    Region pContact;
    Region pColumn;
    SharedRegion pKeptContact;
    SharedRegion pAboveContact;
};

void CPartSlice::SetParam(const SliceParam& param)
{
    m_bFillMode1 = param.nFillMode == 1 ? 1 : 0;
    m_bFillMode2 = param.nFillMode == 2 ? 1 : 0;
    m_bThinWall = param.bThinWall;
    m_bNoZCompensate = (param.bThinWall || param.bPolygonShell) ? 1 : param.bNoZCompensate;
    m_dLayerThick = param.dLayerThick;
    m_dLineWidth = param.dLineWidth;
    m_dFillSpace = param.dFillSpace;
    m_dSupportSpace = param.dSupportSpace;
    m_nShellCount = param.nShellCount;
    m_dSurfAngle = param.dSurfAngle;
    m_nSurfLayer = param.nSurfLayer;
    m_nFillInterval = std::max(1, param.nFillInterval);
    m_nSupportInterval = std::max(1, param.nSupportInterval);
    m_dSupportAngle = param.dSupportAngle;
    m_nSupportLayer = param.nSupportLayer;
    m_dSupportArea = param.dSupportArea;
    m_dFillOverlap = param.dFillOverlap;
    m_dKeepOutBase = param.dSupportSpace * 0.5 + 0.1;
    m_bSolidModel = param.bUnSolidModel == 0 ? 1 : 0;
    m_bNoDownSurface = param.bNoDownSurface;
    m_bStableSupport = param.bStableSupport;
    m_dFirstShellStep = param.bPolygonShell ? 2.0 : 0.02;
    if (m_pModel != nullptr) {
        const CBoundBox3D box = m_pModel->m_VertexTree.GetBoundBox();
        m_dBaseHeight = box.ptMin.z - param.dRaftHeight;
        m_dTopHeight = box.ptMax.z;
    }
}

double CPartSlice::BottomFillDensity(double dFillSpace)
{
    const double dDensity = std::fmod(std::round(dFillSpace * 10000.0), 100.0) / 100.0;
    return dDensity < 0.8 ? 0.9 : dDensity;
}

void CPartSlice::FindSupportSurfaces(const CBoundBox3D& box, double dSlabThickness)
{
    m_SupportGenerator.Release();
    m_SupportGenerator.m_pModel = m_pModel;
    m_SupportGenerator.m_dAreaThreshold = static_cast<int>(std::fmod(m_dSupportArea, 1000.0));
    m_SupportGenerator.SetSupportAngle(m_dSupportAngle);
    m_SupportGenerator.m_dSlabThickness = dSlabThickness;
    m_SupportGenerator.m_dSupportSpacing = m_dSupportSpace;
    m_SupportGenerator.m_nSupportInterval = m_nSupportInterval;
    m_SupportGenerator.FindSupportEdges();
    m_SupportGenerator.FindSupportSurfaces();
    if (std::fabs(m_dSupportArea) >= 1000.0) {
        const double dLimit = box.ptMin.z + (box.ptMax.z - box.ptMin.z) * 0.1;
        for (int e = m_SupportGenerator.GetEntryCount() - 1; e >= 0; --e) {
            if (m_SupportGenerator.GetEntry(e)->GetGroup()->GetBoundBox().ptMin.z > dLimit)
                m_SupportGenerator.RemoveEntry(e);
        }
    }
}

void CPartSlice::FindSlabs(CSTLPathBuilder& bottomBuilder, CPlanningQueue& slabBuilds)
{
    // Each boundary is found on its build's thread and leaves the marks alone: the analyses
    // below mark the mesh's facets meanwhile.
    for (int e = 0; e < m_SupportGenerator.GetEntryCount(); ++e) {
        QueueSlabBuild(slabBuilds, m_SupportGenerator.GetEntry(e), [this, e] {
            m_SupportGenerator.GetEntry(e)->GetGroup()->FindSurfaceEdge(false);
            m_SupportGenerator.BuildSupportSlab(e);
        });
    }
    if (m_nFillInterval > 1) {
        m_SkinBuilder.FindSkinSurfaces(1, [&](int e) {
            QueueSlabBuild(slabBuilds, m_SkinBuilder.GetEntry(e), m_SkinBuilder.SlabBuild(e));
        });
        const int nFirstWall = m_SkinBuilder.GetEntryCount();
        m_SkinBuilder.FindEdgeWalls();
        for (int e = nFirstWall; e < m_SkinBuilder.GetEntryCount(); ++e)
            QueueSlabBuild(slabBuilds, m_SkinBuilder.GetEntry(e), m_SkinBuilder.SlabBuild(e));
    }
    if (!m_bNoDownSurface) {
        // Only the bottom-facing surfaces are cut: the upward-facing ones get no slab.
        bottomBuilder.FindSkinSurfaces(0, [&](int e) {
            if (bottomBuilder.GetEntry(e)->GetType() == CSlabEntry::TYPE_BOTTOM_SKIN)
                QueueSlabBuild(slabBuilds, bottomBuilder.GetEntry(e), bottomBuilder.SlabBuild(e));
        });
    }
}

void CPartSlice::Slice()
{
    m_LayerModel.ReleaseAllLayer();
    if (m_pModel == nullptr || m_pModel->GetFacetsNum() == 0)
        return;

    const CBoundBox3D box = m_pModel->m_VertexTree.GetBoundBox();
    const double t = m_dLayerThick;
    const int nSlabLayers = m_nSupportLayer == INT_MIN ? INT_MAX : std::abs(m_nSupportLayer);
    Run run;
    run.dGridY0 = std::trunc((box.ptMin.y - kGridMargin) / kGridStep) * kGridStep;
    run.nGridCount =
        static_cast<int>(std::trunc((box.ptMax.y - box.ptMin.y + 2.0 * kGridMargin) / kGridStep));
    run.nRaftLayers = static_cast<int>(
        std::max(4.0, std::trunc((box.ptMin.z - m_dBaseHeight) / t - static_cast<double>(nSlabLayers))));
    const double dLayers = std::trunc((m_dTopHeight - m_dBaseHeight) / t);
    run.nLayers = dLayers < 1.0 ? 0 : static_cast<int>(std::min(dLayers, static_cast<double>(INT_MAX)));
    run.dDensity = BottomFillDensity(m_dFillSpace);
    if (m_pProgress != nullptr) {
        m_pProgress->nTotalLayer.store(run.nLayers, std::memory_order_relaxed);
        m_pProgress->nCurLayer.store(0, std::memory_order_relaxed);
    }

    // Skin slabs; the second builder finds the flat bottom-facing surfaces.
    m_SkinBuilder.Release();
    m_SkinBuilder.m_pModel = m_pModel;
    m_SkinBuilder.m_dLayerThick = t;
    m_SkinBuilder.m_dSkinAngle = m_dSurfAngle;
    // A skin deeper than the model is the whole model.
    m_SkinBuilder.m_nSkinLayers = std::min(m_nSurfLayer, run.nLayers);
    CSTLPathBuilder bottomBuilder;
    bottomBuilder.m_pModel = m_pModel;
    bottomBuilder.m_dLayerThick = t;
    bottomBuilder.m_dSkinAngle = 5.0;
    bottomBuilder.m_nSkinLayers = 1;

    FindSupportSurfaces(box, static_cast<double>(nSlabLayers) * t);

    const bool bCompensate = !m_bNoDownSurface && !m_bNoZCompensate;
    if (bCompensate)
        m_pModel->ZCompensate(t);
    CSTLSlicer slicer;
    try {
        const int nThreads = std::max(1, m_nThreads);
        // The slabs are built on helpers of their own while the analyses go on and the model's
        // sweep starts; the first slab cut waits for them, helping with what is left. The queue
        // is left (its helpers joined) before the mesh is put back.
        CPlanningQueue slabBuilds;
        slabBuilds.Start(nThreads - 1);
        FindSlabs(bottomBuilder, slabBuilds);
        auto finishSlabBuilds = [&slabBuilds](bool bNeeded) {
            slabBuilds.Stop(bNeeded);
            if (std::exception_ptr error = slabBuilds.TakeError())
                std::rethrow_exception(error);
        };

        // The slab slicers walk meshes of their own, so their sweep may run beside the model's.
        // The slabs are swept top down like the model, each one only where it can be cut: at the
        // first layer, where its height range is measured on the slab chain rather than before
        // the first layer, then within that range and a margin beyond the slicer's snapping.
        // Cuts above it would pass no vertex, so its first cut inside starts from the same state
        // as after them; below it every cut is empty.
        struct SlabSlicer {
            CSlabEntry* pEntry;
            int nKind; // 0 skin, 1 bottom surface, 2 support
            int nSlot;
            double dLowest = 0.0;
            double dHighest = 0.0;
            bool bCut = false;
        };
        std::vector<SlabSlicer> slabs;
        for (int e = 0; e < m_SkinBuilder.GetEntryCount(); ++e)
            slabs.push_back({m_SkinBuilder.GetEntry(e), 0, run.nSkinEntries++});
        for (int e = 0; e < bottomBuilder.GetEntryCount(); ++e) {
            if (bottomBuilder.GetEntry(e)->GetType() == CSlabEntry::TYPE_BOTTOM_SKIN)
                slabs.push_back({bottomBuilder.GetEntry(e), 1, run.nBottomEntries++});
        }
        for (int e = 0; e < m_SupportGenerator.GetEntryCount(); ++e)
            slabs.push_back({m_SupportGenerator.GetEntry(e), 2, run.nSupportEntries++});

        slicer.m_bSolid = m_bSolidModel;
        slicer.SetModel(m_pModel);
        const int nInFlight = kLayersPerThread * nThreads;
        Region pColumn = run.Grid();
        SharedRegion pContact = run.Grid();
        // The model is cut this many layers ahead of the newest layer, for the look-ahead.
        const int nAhead = m_bNoDownSurface ? 0 : 2;

        // Every layer passes the same steps: the sweep (the model's cut, one layer after the
        // other, because each move starts where the last one left the facets and a height it
        // hands back carries into the next ones), the slabs' sweep over the same heights, the
        // outlines of an open mesh's cuts, the layer's own work, the support carry top down (the
        // column and the contact pass to the layer below), the layer's support or raft, and last
        // its handing over on the caller's thread. The two sweeps, the carry and the handing over
        // take one layer at a time in order; everything else runs on any free thread, oldest
        // layer first, so no thread waits for a whole batch of layers to finish.
        std::mutex flowMutex;
        // The layers swept and not yet handed over, top down, and the cuts waiting for their
        // outline, in cut order. Guarded by flowMutex, as is every count and flag below but
        // those of the sweep's own state.
        std::deque<LayerWork> layers;
        std::deque<SlicePtr> toOutline;
        int nSwept = 0;
        int nSlabbed = 0;
        int nCarried = 0;
        int nAdded = 0;
        bool bSweepEnded = run.nLayers == 0;
        bool bSweeping = false;
        bool bSlabbing = false;
        bool bCarrying = false;
        std::exception_ptr error;

        // The sweep's own state: only the thread holding the sweep touches it.
        double z = static_cast<double>(run.nLayers) * t + m_dBaseHeight;
        int nCut = 0;
        std::deque<SlicePtr> ahead;
        // Only the cut walks the slicer's state; an open mesh's joined chains become its robust
        // outline on the workers.
        auto sliceModel = [&](double* pZ, std::vector<SlicePtr>& cuts) {
            if (m_bSolidModel)
                slicer.SliceAt(pZ);
            else
                CutChains(&slicer, pZ);
            cuts.push_back(std::make_shared<ModelSlice>(*slicer.GetLayer(), *pZ));
            cuts.back()->bOutlined = m_bSolidModel != 0;
            return cuts.back();
        };
        auto sweepLayer = [&](int i, LayerWork& work, std::vector<SlicePtr>& cuts) {
            for (; nCut < run.nLayers && nCut <= i + nAhead; ++nCut) {
                ahead.push_back(sliceModel(&z, cuts));
                z -= t;
            }
            work.i = i;
            work.pRaw = std::move(ahead.front());
            work.z = work.pRaw->z;
            ahead.pop_front();
            if (!m_bNoDownSurface) {
                if (ahead.size() >= 2) {
                    work.pLookAhead = ahead[1];
                } else {
                    double zBelow = work.z - 2.0 * t;
                    work.pLookAhead = sliceModel(&zBelow, cuts);
                }
            }
            work.skinSlices.resize(static_cast<std::size_t>(run.nSkinEntries));
            work.bottomSlices.resize(static_cast<std::size_t>(run.nBottomEntries));
            work.supportSlices.resize(static_cast<std::size_t>(run.nSupportEntries));
        };
        auto sliceSlabs = [&](LayerWork& work) {
            finishSlabBuilds(true);
            for (SlabSlicer& slab : slabs) {
                CSTLSlicer* pSlicer = slab.pEntry->GetSlicer();
                if (pSlicer->GetModel() == nullptr)
                    continue; // released
                if (!slab.bCut) {
                    slab.bCut = true;
                    const CSTLModel* pMesh = pSlicer->GetModel();
                    if (pMesh->m_VertexTree.pRoot != nullptr) {
                        const CBoundBox3D slabBox = pMesh->m_VertexTree.GetBoundBox();
                        slab.dLowest = slabBox.ptMin.z - kSlabCutMargin;
                        slab.dHighest = slabBox.ptMax.z + kSlabCutMargin;
                    }
                } else if (work.z < slab.dLowest) {
                    // The heights only fall: a slab the sweep has passed is never cut again,
                    // and its mesh goes now.
                    slab.pEntry->ReleaseSlab();
                    continue;
                } else if (work.z > slab.dHighest) {
                    continue;
                }
                double zSlab = work.z;
                pSlicer->SliceAt(&zSlab);
                if (pSlicer->GetLayer()->m_RootLoopList.IsEmpty())
                    continue;
                std::vector<LayerPtr>& slot = slab.nKind == 0   ? work.skinSlices
                                              : slab.nKind == 1 ? work.bottomSlices
                                                                : work.supportSlices;
                slot[static_cast<std::size_t>(slab.nSlot)] = std::make_unique<CLayer>(*pSlicer->GetLayer());
            }
        };
        auto carry = [&](LayerWork& layer) {
            pColumn->Combine(layer.pContact.get(), CHatchOffseter::COMBINE_UNION);
            pColumn->Combine(layer.pKeepOut.get(), CHatchOffseter::COMBINE_SUBTRACT);
            // Only the carry needs the keep-out: it goes before the layer is finished.
            layer.pKeepOut.reset();
            layer.pColumn = CopyRegion(*pColumn);
            if (run.nLayers - layer.i > run.nRaftLayers) {
                layer.pAboveContact = std::move(pContact);
                Region pKept = CopyRegion(*layer.pContact);
                pKept->Combine(pColumn.get(), CHatchOffseter::COMBINE_INTERSECT);
                pContact = std::move(pKept);
                layer.pKeptContact = pContact;
            }
        };

        enum class Job { None, Sweep, Slabs, Outline, Build, Carry, Finish, HandOver };
        struct Task {
            Job job = Job::None;
            LayerWork* pWork = nullptr;
            SlicePtr pCut;
        };
        auto layerAt = [&](int k) -> LayerWork& { return layers[static_cast<std::size_t>(k - nAdded)]; };
        auto canHandOver = [&] { return nAdded < nCarried && layers.front().step == LayerWork::FINISHED; };
        auto canCarry = [&] {
            return !bCarrying && nCarried < nSwept && layerAt(nCarried).step == LayerWork::BUILT;
        };
        auto canSweep = [&] { return !bSweeping && !bSweepEnded && nSwept - nAdded < nInFlight; };
        auto canSlab = [&] { return !bSlabbing && nSlabbed < nSwept; };
        auto canBuild = [&](const LayerWork& work) {
            return work.step == LayerWork::SWEPT && work.i < nSlabbed && work.pRaw->bOutlined &&
                   (!work.pLookAhead || work.pLookAhead->bOutlined);
        };
        // The next task for a thread, claimed; Job::None when there is none now.
        auto pick = [&](bool bCaller) -> Task {
            if (bCaller && canHandOver())
                return {Job::HandOver, &layers.front(), nullptr};
            if (canCarry()) {
                bCarrying = true;
                return {Job::Carry, &layerAt(nCarried), nullptr};
            }
            if (canSweep()) {
                if (m_pProgress != nullptr && m_pProgress->bCancel.load(std::memory_order_relaxed)) {
                    bSweepEnded = true;
                } else {
                    bSweeping = true;
                    return {Job::Sweep, nullptr, nullptr};
                }
            }
            if (canSlab()) {
                bSlabbing = true;
                return {Job::Slabs, &layerAt(nSlabbed), nullptr};
            }
            for (LayerWork& work : layers) {
                if (work.step == LayerWork::CARRIED) {
                    work.step = LayerWork::FINISHING;
                    return {Job::Finish, &work, nullptr};
                }
            }
            if (!toOutline.empty()) {
                Task task{Job::Outline, nullptr, std::move(toOutline.front())};
                toOutline.pop_front();
                return task;
            }
            for (LayerWork& work : layers) {
                if (canBuild(work)) {
                    work.step = LayerWork::BUILDING;
                    return {Job::Build, &work, nullptr};
                }
            }
            return {};
        };
        // The tasks any thread could claim now.
        auto countReady = [&] {
            int nReady = (canCarry() ? 1 : 0) + (canSweep() ? 1 : 0) + (canSlab() ? 1 : 0) +
                         static_cast<int>(toOutline.size());
            for (const LayerWork& work : layers)
                nReady += work.step == LayerWork::CARRIED || canBuild(work) ? 1 : 0;
            return nReady;
        };
        // Runs the task claimed, then records under the lock what it made possible.
        auto perform = [&](const Task& task, std::unique_lock<std::mutex>& lock) {
            switch (task.job) {
            case Job::Sweep: {
                const int i = nSwept;
                LayerWork work;
                std::vector<SlicePtr> cuts;
                lock.unlock();
                sweepLayer(i, work, cuts);
                lock.lock();
                layers.push_back(std::move(work));
                if (!m_bSolidModel)
                    toOutline.insert(toOutline.end(), cuts.begin(), cuts.end());
                bSweeping = false;
                bSweepEnded = ++nSwept == run.nLayers;
                break;
            }
            case Job::Slabs:
                lock.unlock();
                sliceSlabs(*task.pWork);
                lock.lock();
                bSlabbing = false;
                ++nSlabbed;
                break;
            case Job::Outline:
                lock.unlock();
                RobustOutline(&task.pCut->layer, 4, 0.02);
                lock.lock();
                task.pCut->bOutlined = true;
                break;
            case Job::Build:
                lock.unlock();
                BuildLayer(run, *task.pWork);
                lock.lock();
                task.pWork->step = LayerWork::BUILT;
                break;
            case Job::Carry:
                lock.unlock();
                carry(*task.pWork);
                lock.lock();
                task.pWork->step = LayerWork::CARRIED;
                bCarrying = false;
                ++nCarried;
                break;
            case Job::Finish:
                lock.unlock();
                FinishLayer(run, *task.pWork);
                if (m_pProgress != nullptr)
                    m_pProgress->nCurLayer.fetch_add(1, std::memory_order_relaxed);
                lock.lock();
                task.pWork->step = LayerWork::FINISHED;
                break;
            case Job::HandOver: {
                LayerWork layer = std::move(layers.front());
                layers.pop_front();
                ++nAdded;
                lock.unlock();
                m_LayerModel.AddHeadLayer(layer.pLayer.release());
                if (m_pProgress != nullptr)
                    m_pProgress->dCurHeight.store(layer.z, std::memory_order_relaxed);
                if (m_OnLayerFinished)
                    m_OnLayerFinished(layer.i + 1);
                lock.lock();
                break;
            }
            case Job::None:
                break;
            }
        };
        // A thread that finds nothing to do sleeps until a finished task makes work for it. Only
        // as many sleepers are woken as there are tasks beyond the one the waking thread takes
        // itself, and the caller's thread whenever a layer waits to be handed over.
        std::condition_variable helperWake;
        std::condition_variable callerWake;
        int nHelpersAsleep = 0;
        bool bCallerAsleep = false;
        auto isOver = [&] { return error || (bSweepEnded && nAdded == nSwept); };
        auto wake = [&] {
            if (isOver()) {
                helperWake.notify_all();
                callerWake.notify_all();
                return;
            }
            int nExtra = countReady() - 1;
            if (bCallerAsleep && (canHandOver() || nExtra > nHelpersAsleep)) {
                callerWake.notify_one();
                --nExtra;
            }
            for (int k = 0; k < std::min(nExtra, nHelpersAsleep); ++k)
                helperWake.notify_one();
        };
        auto runFlow = [&](bool bCaller) {
            std::unique_lock lock(flowMutex);
            while (!isOver()) {
                const Task task = pick(bCaller);
                if (task.job == Job::None && isOver())
                    break; // this pick saw the cancel and nothing is left in flight
                if (task.job != Job::None) {
                    try {
                        perform(task, lock);
                    } catch (...) {
                        if (!lock.owns_lock())
                            lock.lock();
                        if (!error)
                            error = std::current_exception();
                    }
                    wake();
                } else if (bCaller) {
                    bCallerAsleep = true;
                    callerWake.wait(lock);
                    bCallerAsleep = false;
                } else {
                    ++nHelpersAsleep;
                    helperWake.wait(lock);
                    --nHelpersAsleep;
                }
            }
            // Whoever ends the run wakes the sleepers: with a cancel no task may be left whose
            // end would.
            wake();
        };

        std::vector<std::thread> helpers;
        helpers.reserve(static_cast<std::size_t>(nThreads - 1));
        for (int k = 1; k < nThreads; ++k) {
            try {
                helpers.emplace_back(runFlow, false);
            } catch (const std::system_error&) {
                break; // fewer helpers: the caller's thread still does every step
            }
        }
        runFlow(true);
        for (std::thread& helper : helpers)
            helper.join();
        if (error)
            std::rethrow_exception(error);
        // A run cancelled or without layers may end before its slabs are built.
        finishSlabBuilds(false);
        for (const SlabSlicer& slab : slabs)
            slab.pEntry->ReleaseSlab();
    } catch (...) {
        double dReset = CSTLSlicer::kResetHeight;
        slicer.SliceAt(&dReset);
        if (bCompensate)
            m_pModel->ResumeZCompensate();
        throw;
    }
    double dReset = CSTLSlicer::kResetHeight;
    slicer.SliceAt(&dReset);
    if (bCompensate)
        m_pModel->ResumeZCompensate();
}

std::unique_ptr<CHatchOffseter> CPartSlice::GrownUnion(const Run& run,
                                                       const std::vector<std::unique_ptr<CLayer>>& slices,
                                                       double dGrow, double dCornerLimit) const
{
    Region pRegion = run.Grid();
    for (const LayerPtr& pSlice : slices) {
        if (pSlice)
            UniteOffset(*pRegion, pSlice.get(), dGrow, CHatchOffseter::SIDE_OUTWARD, dCornerLimit);
    }
    return pRegion;
}

void CPartSlice::BuildLayer(const Run& run, LayerWork& work) const
{
    const double z = work.z;
    const int i = work.i;
    const bool bOdd = (i % 2) != 0;
    const bool bNoDown = m_bNoDownSurface != 0;
    CLayer* pRaw = &work.pRaw->layer;
    work.pLayer = std::make_unique<CLayer>();
    CLayer* pL = work.pLayer.get();
    pL->m_dZ = z;

    // Shells: the outer shell becomes the layer's loops, the inner ones hatches of id 100.
    long long nShells = std::llabs(static_cast<long long>(m_nShellCount));
    if (m_bFillMode1)
        nShells = 2;
    else if (m_bFillMode2)
        nShells = 0;
    else if (nShells > 10000)
        nShells = nShells - 10000 + (bOdd ? 1 : 0);
    LayerPtr pCore = std::make_unique<CLayer>(*pRaw);
    for (long long k = 0; k < nShells; ++k) {
        LayerPtr pShell;
        if (k == 0) {
            CLayer* pSource = pRaw;
            LayerPtr pGrown;
            if (m_nShellCount < 0) {
                pGrown = OffsetLoops(pRaw, 0.01, CHatchOffseter::SIDE_OUTWARD, 0.02, -0.5, 0.0, z,
                                     kShellTolerance);
                pSource = pGrown.get();
            }
            pShell =
                OffsetLoops(pSource, m_bThinWall ? 0.01 : m_dLineWidth / 2.0, CHatchOffseter::SIDE_INWARD,
                            m_dFirstShellStep, -0.5, 0.6, z, kShellTolerance);
            pL->AddOtherLayer(pShell.get(), 0.0, 0.0, 0.0, 1);
        } else {
            pShell = OffsetLoops(pCore.get(), m_dLineWidth, CHatchOffseter::SIDE_INWARD, 0.05, -0.5, 0.0, z,
                                 kShellTolerance);
            LayerPtr pInner(pShell->ConvertLoopToHatch(100));
            MoveHatches(pInner.get(), pL);
        }
        pCore = std::move(pShell);
        if (pCore->m_RootLoopList.IsEmpty())
            break;
    }
    if (m_bFillMode2)
        pL->AddOtherLayer(pRaw, 0.0, 0.0, 0.0, 1);

    // Fill area, skin and bottom-surface regions on the grid.
    Region pFill = run.Grid();
    UniteOffset(*pFill, pCore.get(), m_dLineWidth / 2.0, CHatchOffseter::SIDE_INWARD);
    Region pSkin = GrownUnion(run, work.skinSlices, kSlabGrowth, -0.5);
    Region pBottom = GrownUnion(run, work.bottomSlices, kSlabGrowth, -0.5);
    if (!bNoDown)
        pBottom->Combine(pFill.get(), CHatchOffseter::COMBINE_INTERSECT);
    pSkin->Combine(pFill.get(), CHatchOffseter::COMBINE_INTERSECT);
    if (!bNoDown)
        pSkin->Combine(pBottom.get(), CHatchOffseter::COMBINE_SUBTRACT);
    pFill->Combine(pSkin.get(), CHatchOffseter::COMBINE_SUBTRACT);
    if (!bNoDown)
        pFill->Combine(pBottom.get(), CHatchOffseter::COMBINE_SUBTRACT);

    const double dFillAngle = bOdd ? 45.0 : 135.0;
    const double fs = m_dFillSpace;
    const double f = std::max(0.1, 1.0 - m_dFillOverlap);
    auto hatch = [&](LayerPtr pLoops, const HatchRule& rule, double dShiftY) {
        if (pLoops->m_RootLoopList.IsEmpty())
            return;
        GenerateHatch(pLoops.get(), rule.dAngle, rule.dOffset, rule.dSpacing, rule.nEvery, rule.dLink,
                      rule.nID, rule.nContours, 0);
        if (dShiftY == 0.0)
            MoveHatches(pLoops.get(), pL);
        else
            pL->AddOtherLayer(pLoops.get(), 0.0, dShiftY, 0.0, 2);
    };
    // Model fill; fill mode 2 (outline only) lays none.
    if (!m_bFillMode2) {
        if (!bNoDown) {
            const double dSpacing = m_bFillMode1 ? fs * 0.8 : fs * run.dDensity;
            const double dOffset = m_bFillMode1 ? dSpacing * -0.1 : dSpacing * 0.05;
            hatch(RegionLoops(*pBottom, z), {dFillAngle, dSpacing, 1, 2.0 * dSpacing, dOffset, 200, 0}, 0.0);
        }
        const HatchRule skinRule{dFillAngle, fs, 1, 2.0 * fs, f * fs / 2.0, 100, 0};
        LayerPtr pSkinLoops = RegionLoops(*pSkin, z);
        if (bOdd && !m_bFillMode1) {
            auto pWide = std::make_unique<CLayer>();
            auto pNarrow = std::make_unique<CLayer>();
            SplitWideNarrow(pSkinLoops.get(), pWide.get(), pNarrow.get(), 1.5 * fs, 0.25 * fs);
            HatchRule wideRule = skinRule;
            wideRule.nContours = 1;
            hatch(std::move(pWide), wideRule, 0.0);
            hatch(std::move(pNarrow), skinRule, 0.0);
        } else {
            hatch(std::move(pSkinLoops), skinRule, 0.0);
        }
        LayerPtr pFillLoops = RegionLoops(*pFill, z);
        if (m_nFillInterval > 1) {
            if (!m_bFillMode1) {
                const double dOffset = (1.0 - m_dFillOverlap) * fs / 2.0;
                auto pWide = std::make_unique<CLayer>();
                auto pNarrow = std::make_unique<CLayer>();
                SplitWideNarrow(pFillLoops.get(), pWide.get(), pNarrow.get(), 1.5 * fs, 0.25 * fs);
                hatch(std::move(pWide), {dFillAngle, fs, m_nFillInterval, 2.0 * fs, dOffset, 399, 1}, 0.0);
                hatch(std::move(pNarrow), {dFillAngle, fs, 1, 2.0 * fs, dOffset, 399, 0}, 0.0);
            }
        } else {
            hatch(std::move(pFillLoops), {dFillAngle, fs, m_nFillInterval, 2.0 * fs, f * fs / 2.0, 100, 1},
                  -0.1);
        }
    }

    // Keep-out of the support: the outline, and the outline two layers down.
    work.pKeepOut = run.Grid();
    UniteOffset(*work.pKeepOut, pRaw, m_dKeepOutBase * (m_bThinWall ? 0.9 : 0.5),
                CHatchOffseter::SIDE_OUTWARD);
    if (!bNoDown && work.pLookAhead)
        UniteOffset(*work.pKeepOut, &work.pLookAhead->layer, m_dKeepOutBase, CHatchOffseter::SIDE_OUTWARD);
    work.pContact = GrownUnion(run, work.supportSlices, kSlabGrowth, 0.5);
    work.pRaw.reset();
    work.pLookAhead.reset();
    work.skinSlices.clear();
    work.bottomSlices.clear();
    work.supportSlices.clear();
}

std::unique_ptr<CHatchOffseter> CPartSlice::TransitionRegion(const Run& run, const LayerWork& work) const
{
    Region pTransition = run.Grid();
    LayerPtr pAbove = RegionLoops(*work.pAboveContact, work.z);
    if (pAbove->m_RootLoopList.IsEmpty())
        return pTransition;
    double m[3][3];
    RotationMatrixDegrees(kTransitionAngle, m);
    pAbove->Transform(m, 1);
    CHatchOffseter grown;
    grown.Init(0.0, 0, kGridStep);
    grown.m_pSource = pAbove.get();
    grown.m_dOffset = 1.0;
    grown.m_nSide = CHatchOffseter::SIDE_OUTWARD;
    grown.Offset(work.z, kRegionTolerance, CHatchOffseter::MODE_REGION);

    // Widen every interval outward onto the support grid, so that the transition's lines meet
    // the bulk support's.
    const double ss = m_dSupportSpace;
    const double P = static_cast<double>(m_nSupportInterval) * ss;
    grown.RebuildScanlines([&](int k, IntervalBounds& bounds) {
        const std::span<const IntervalBound> line = grown.GetScanline(k);
        for (std::size_t n = 0; n + 1 < line.size(); n += 2) {
            const double a = line[n].x;
            const double b = line[n + 1].x;
            const double a2 = (a > 0.0 ? std::trunc(a / P) : std::trunc(a / P - 1.0)) * P - ss / 2.0;
            const double b2 = (b > 0.0 ? std::trunc(b / P + 1.0) : std::trunc(b / P)) * P + ss / 2.0;
            bounds.push_back({a2, 0.0});
            bounds.push_back({b2, 1.0});
        }
        std::stable_sort(bounds.begin(), bounds.end(), [](const IntervalBound& p, const IntervalBound& q) {
            return p.x < q.x || (p.x == q.x && p.y < q.y);
        });
        UnionPL(bounds);
        LinkPL(bounds, 0.5);
    });
    CLayer traced;
    grown.ToLoops(&traced, work.z, kRegionTolerance);
    RotationMatrixDegrees(-kTransitionAngle, m);
    traced.Transform(m, 1);
    UniteOffset(*pTransition, &traced, 0.01, CHatchOffseter::SIDE_OUTWARD);
    pTransition->Combine(work.pColumn.get(), CHatchOffseter::COMBINE_INTERSECT);
    pTransition->Combine(work.pContact.get(), CHatchOffseter::COMBINE_SUBTRACT);
    return pTransition;
}

void CPartSlice::FinishLayer(const Run& run, LayerWork& work) const
{
    CLayer* pL = work.pLayer.get();
    const double ss = m_dSupportSpace;
    auto hatch = [&](LayerPtr pLoops, double dAngle, int nEvery, double dLink, double dOffset, int nID,
                     int nContours) {
        if (pLoops->m_RootLoopList.IsEmpty())
            return;
        GenerateHatch(pLoops.get(), dAngle, dOffset, ss, nEvery, dLink, nID, nContours, 0);
        MoveHatches(pLoops.get(), pL);
    };
    const int S = run.nLayers - work.i;
    const int R = run.nRaftLayers;
    if (S <= R) {
        LayerPtr pLoops = RegionLoops(*work.pColumn, work.z);
        if (S == R)
            hatch(std::move(pLoops), 0.0, 2, 5.0, -10.0 * ss, 2499, 0);
        else if (S == R - 1)
            hatch(std::move(pLoops), 0.0, 2, 5.0, -10.0 * ss, 2399, 0);
        else
            hatch(std::move(pLoops), 90.0, 8, 5.0, -ss, S == 1 ? 2099 : S == 2 ? 2199 : 2299, 8);
    } else {
        Region pTransition = TransitionRegion(run, work);
        Region pBulk = std::move(work.pColumn);
        pBulk->Combine(work.pKeptContact.get(), CHatchOffseter::COMBINE_SUBTRACT);
        pBulk->Combine(pTransition.get(), CHatchOffseter::COMBINE_SUBTRACT);
        hatch(RegionLoops(*work.pKeptContact, work.z), 105.0, 1, ss, ss / 2.0, 1001, 0);
        hatch(RegionLoops(*pTransition, work.z), 15.0, 2, 2.0 * ss, ss / 2.0, 1002, 0);
        hatch(RegionLoops(*pBulk, work.z), 105.0, m_nSupportInterval, 2.0 * ss, ss / 2.0, 3099,
              m_bStableSupport && m_nSupportInterval >= 5 ? 1 : 0);
    }
    if (m_pClipBox != nullptr)
        pL->LimitInBox(*m_pClipBox, 0, 1);
    pL->GetBoundBox();
    work.pContact.reset();
    work.pColumn.reset();
    work.pKeptContact.reset();
    work.pAboveContact.reset();
}

void CPartSlice::SplitWideNarrow(CLayer* pSource, CLayer* pWide, CLayer* pNarrow, double dWidth,
                                 double dStep) const
{
    LayerPtr pShrunk =
        OffsetLoops(pSource, dWidth, CHatchOffseter::SIDE_INWARD, dStep, -0.5, 0.0, 0.0, kRegionTolerance);
    CHatchOffseter wide;
    wide.Init(0.0, 0, dStep);
    wide.m_pSource = pShrunk.get();
    wide.m_dOffset = 2.0 * dWidth;
    wide.m_nSide = CHatchOffseter::SIDE_OUTWARD;
    wide.Offset(0.0, kRegionTolerance, CHatchOffseter::MODE_REGION);
    CHatchOffseter source;
    source.Init(0.0, 0, dStep);
    source.m_pSource = pSource;
    source.m_dOffset = 0.00001;
    source.m_nSide = CHatchOffseter::SIDE_INWARD;
    source.Offset(0.0, kRegionTolerance, CHatchOffseter::MODE_REGION);
    wide.Combine(&source, CHatchOffseter::COMBINE_INTERSECT);
    wide.ToLoops(pWide, 0.0, kRegionTolerance);
    wide.m_pSource = pWide;
    wide.m_dOffset = 0.00001;
    wide.m_nSide = CHatchOffseter::SIDE_INWARD;
    wide.Offset(0.0, kRegionTolerance, CHatchOffseter::MODE_REGION);
    source.Combine(&wide, CHatchOffseter::COMBINE_SUBTRACT);
    source.ToLoops(pNarrow, 0.0, kRegionTolerance);
}
