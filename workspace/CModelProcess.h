#pragma once

#include "base/IUIDispatch.h"
#include "base/ModelInfo.h"
#include "base/OnceSingleton.h"
#include "geometry/CBoundBox3D.h"
#include "geometry/CPoint3D.h"
#include "workspace/UndoStep.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThreeDMODEL;

// The owner of the 3D scene: its models, the identifiers given to them, the undo history, the
// loader of model files and the placement of the scene. Until the loader exists, Load3DModel,
// AskSavePath and AutoPlace only record their call in the log.
//
// Models are owned by m_lstModels and end only through ThreeDMODEL::FreeModel, on any thread:
// their GL names go to the GL delete queue, so nothing here ever waits for the window's thread.
// m_mutex is held for every walk and every change of the model list, the identifiers and the
// undo history, on whatever thread; it is recursive, as list operations call each other. Code
// outside this class that walks m_lstModels holds it too, or walks a GetModelList copy.
class CModelProcess : public OnceSingleton<CModelProcess> {
    friend class OnceSingleton<CModelProcess>;

public:
    // At most this many steps stay in the undo history.
    static constexpr std::size_t kUndoDepth = 10;

    // Joins the loader, clears the undo history and frees every model, deleted ones included.
    ~CModelProcess() override;
    CModelProcess(const CModelProcess&) = delete;
    CModelProcess& operator=(const CModelProcess&) = delete;

    // Queues a model file for the loader thread.
    void Load3DModel(const std::wstring& path);
    // The save dialog of the program's model file: the chosen path, empty when cancelled.
    std::wstring AskSavePath();
    // Clears list, then appends one entry per visible model in the scene's order.
    void GetModelInfoList(std::list<ModelInfo>& list);
    // Places the visible models on the plate; false when none is visible. nNoUndo 1 records no
    // undo step.
    bool AutoPlace(std::int32_t nNoUndo);

    // The smallest identifier never handed out before; it is never handed out again.
    std::int32_t NewModelId();
    // A copy of the list, to walk without the lock. The models stay the list's: a copy is only
    // good until the list next frees models (undo, a step falling out of the history).
    std::list<ThreeDMODEL*> GetModelList() const;
    // Facets of every model in the list, deleted ones included.
    std::int32_t GetTotalFacets() const;

    // Records the models that nKind (an UndoStep kind) names, before the edit, then trims the
    // history.
    void PushUndoStep(std::int32_t nKind);
    // Drops the oldest steps beyond kUndoDepth. A dropped delete step frees its models that are
    // still deleted, a dropped merge step the models it merged; with exactly one model in the
    // list nothing is freed.
    void TrimUndoHistory();
    // Forgets every step; no model is freed.
    void ClearUndoHistory();
    // Takes back the newest step; nothing with an empty history. An add step frees every model
    // added since (relief previews always); delete and transform steps restore placement,
    // mirror and deleted flags of the recorded models; a merge step frees the merged model and
    // restores the originals. Selection is not restored.
    void Undo();
    // Every model becomes unselected; no undo step.
    void ReleaseSelect();
    // Merges the visible selected models into one new selected model in world coordinates; the
    // originals become deleted and unselected. Nothing with fewer than two selected.
    void MergeModels();

    // Guards m_lstModels, m_lstIds and m_vecUndo (see the class comment).
    mutable std::recursive_mutex m_mutex;
    // The 3D view's window: the main window first, then its 3D child window. Written on the UI
    // thread before any worker uses it; every new model gets it.
    utils::win::WindowHandle m_hWnd;
    // Model file paths waiting for the loader thread.
    std::deque<std::wstring> m_queLoad;
    // Minimum corner and centre of the build volume; the plate box runs from the corner to
    // corner + 2 x (centre - corner).
    std::array<float, 3> m_fPlateCorner;
    std::array<float, 3> m_fPlateCenter;
    // Length of the scene box's diagonal.
    double m_dSceneDiagonal;
    // 0 until the first model or relief preview exists, then 1 for good; the view draws the
    // models only once it is set.
    std::atomic<std::int32_t> m_bModelLoaded;
    // Oldest first.
    std::vector<UndoStep> m_vecUndo;
    // The scene's models in insertion order, deleted ones included; owning.
    std::list<ThreeDMODEL*> m_lstModels;
    // Every identifier ever handed out.
    std::list<std::int32_t> m_lstIds;
    // Centre, maximum corner and box of the selected visible models.
    CPoint3D m_ptSelCenter;
    CPoint3D m_ptSelMax;
    CBoundBox3D m_boxSelection;
    // The manipulator's drag in progress: millimetres, degrees, factors; 0, 0, 1 when idle.
    std::array<float, 3> m_fPendingMove;
    std::array<float, 3> m_fPendingRotate;
    std::array<float, 3> m_fPendingScale;
    // 1: newly loaded models are placed automatically (the setting "AutoPlace").
    std::int32_t m_bAutoPlace;
    // The per-model parameter page is open.
    std::int32_t m_bParamPageOpen;
    // 1 while a model file load is queued or running; polled by other threads.
    std::atomic<std::int32_t> m_bOpen3DModeling;
    // Facets read so far by the running load, and facets its file announced.
    std::atomic<std::int32_t> m_nOpen3DModel_CurFace;
    std::atomic<std::int32_t> m_nOpen3DModel_TotalFacet;
    // z extent of the scene box.
    float m_fSceneHeight;
    // 1 while relief previews are committed; the models are not drawn meanwhile.
    std::atomic<std::int32_t> m_bReliefBusy;
    // Draw through buffer objects (set by the main window from the driver's support).
    std::uint8_t m_bUseBuffers;
    // Layers summed by the last slicing of all models.
    std::int32_t m_nTotalLayers;
    // The model loader thread; empty while none runs. Joined at the end of the run.
    std::thread m_hLoadThread;

private:
    CModelProcess();

    // Frees and removes every model of the list for which bFree answers true. Hold m_mutex.
    template <class Pred> void FreeModelsIf(Pred bFree);
    // Gives every recorded model of step back its recorded state and world box. Hold m_mutex.
    void RestoreModels(const UndoStep& step);
};
