#pragma once

#include "base/IUIDispatch.h"
#include "base/ModelInfo.h"
#include "base/OnceSingleton.h"
#include "geometry/CBoundBox2D.h"
#include "geometry/CBoundBox3D.h"
#include "geometry/CPoint3D.h"
#include "printing/ModelColor.h"
#include "slicer/SliceParam.h"
#include "slicer/SliceProgress.h"
#include "platform/lumivex/Surface.h"
#include "workspace/ReliefBuild.h"
#include "workspace/UndoStep.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThreeDMODEL;

// 1 while the per-model parameter page shows the models in its own colours, their own colours
// and selection kept aside; 0 otherwise.
extern std::atomic<std::int32_t> g_bRandomColorState;
// Clears g_bRandomColorState and restarts the generator of the page's colours, as at start-up.
void ResetRandomColorsForTests();

// The owner of the 3D scene: its models, the identifiers given to them, the undo history, the
// loader of model files, the selection frame, the transforms of the selected models, the scene's
// measures, the check of the scene against the printer, automatic placement, slicing, repair,
// the parameter page's colours and the relief models.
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

    // Where the bounds check learns the printer's nozzle height and the current layer
    // thickness text; each answers false when it does not know. By default CPrintConfig's.
    struct PrintLimits {
        std::function<bool(double&)> nozzleHeight;
        std::function<bool(std::string&)> layerThickness;
    };

    // Joins the loader, clears the undo history and frees every model, deleted ones included.
    ~CModelProcess() override;
    CModelProcess(const CModelProcess&) = delete;
    CModelProcess& operator=(const CModelProcess&) = delete;

    // Above this many facets in the scene (deleted models included) plus the file's estimate,
    // a file is not read; a saved file holds fewer than kSaveFacetLimit.
    static constexpr std::int32_t kLoadFacetLimit = 1000000;
    static constexpr std::int32_t kSaveFacetLimit = 4000000;

    // Queues an existing model file for the loader thread, after one add step, and starts the
    // loader when none runs; a missing file is only logged. Any thread.
    void Load3DModel(const std::wstring& path);
    // The loader thread: reads the queued files one after the other, each watched by its
    // monitor, and ends when the queue is empty, at shutdown, or when a file would take the
    // scene past kLoadFacetLimit (a popup; the rest of the queue is dropped).
    void thread_read_3dmodel_list();
    // One file's progress monitor: copies the read's facet counts into m_nOpen3DModel_CurFace
    // and m_nOpen3DModel_TotalFacet every m_loadMonitorPeriod until the loader tells it the file
    // is done; at shutdown it stops the read at its next facet.
    void thread_load_3dmodel_monitor(ThreeDMODEL* pModel);
    // Facets a model file will give, judged from its size and from whether the (at most 128)
    // bytes after byte 84 look like text; 0 when it cannot be opened.
    static std::int32_t EstimateFileFacets(const std::wstring& path);
    // Loader thread. Reads the file into pModel; on success the model joins the scene as its only selected
    // model with a new id (placed automatically when m_bAutoPlace is set) and the camera is fitted.
    // On failure pModel stays the caller's. The running file's monitor has ended before the model
    // joins the scene, so nothing can free a model it still watches.
    bool ReadModel(ThreeDMODEL* pModel, const std::wstring& path);

    // The save dialog of the program's model file: the chosen path, empty when cancelled. A
    // worker waits for the answer; on the display's own thread, where nobody may wait, the
    // answer is empty without a dialog: use the form with done there.
    std::wstring AskSavePath();
    // Shows the dialog and returns at once; done gets the chosen path or empty, as the display's
    // SaveFile describes.
    void AskSavePath(std::function<void(const std::wstring& path)> done);
    // Writes the visible selected models, else every visible model, baked into world coordinates
    // as one compressed mesh file; false for an empty path, kSaveFacetLimit facets or more (a
    // popup) or a failed write, which leaves a file already at path as it was. The scene is not
    // changed. Any thread.
    bool SaveModel(const std::wstring& path);

    // One delete step, then every selected model unselected and deleted; the picked-model panel
    // closes, shown slices go and an emptied scene leaves no manipulator and a fitted camera.
    void DeleteSelected();
    // With any model in the list: one delete step over the visible models, then every model
    // unselected and deleted, no manipulator, no slices, the camera fitted.
    void DeleteAll();
    // One add step, then nCount passes: each copies the models selected before the call, the
    // copies selected with new ids, 10 mm to the right of everything visible at that pass.
    void CopyModels(std::int32_t nCount);
    // Clears list, then appends one entry per visible model in the scene's order: the stored
    // file name (UTF-8), the facets of the last array build and the size.
    void GetModelInfoList(std::list<ModelInfo>& list);
    // Arranges the visible models side by side (turned by a quarter where that packs better),
    // the arrangement centred on the plate and every model standing on it; false when none is
    // visible. nNoUndo 1 records no undo step (loading places its models so).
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

    // Box, maximum corner and centre of the selected visible models; with none the centre is
    // (0, 0, 0).
    void UpdateSelectionBounds();
    // The manipulator at the selection centre, showing no offset, no rotation and scale 1.
    void ResetManipulator();
    CPoint3D GetSelectionCentre() const;

    // m_matModel := T(move) T(c) R S(scale) T(-c) m_matModel with the model's pending steps,
    // c the selection centre and R the rotations about x, y and z in that order. The steps stay.
    void ApplyTransformStep(ThreeDMODEL& model);
    // One transform undo step, then the selected models turned by degrees about the selection
    // centre (moved by millimetres); the manipulator shows the whole-number values.
    void RotateSelected(float x, float y, float z);
    void MoveSelected(float x, float y, float z);
    // One transform step, then the selected models scaled by the factors about the selection
    // centre; the manipulator shows them. A negative product of the factors mirrors the model,
    // so its mirror flag toggles and the next bake keeps the facets facing out. A zero factor
    // would flatten the models for good: refused, nothing changes and no step is recorded.
    void ScaleSelected(float x, float y, float z);
    // One transform step, then every selected model still in millimetres scaled by 0.03937
    // about the selection centre and marked as in inches (ToMillimetre: those in inches by 25.4,
    // marked as in millimetres); the others are left alone. The round trip shrinks by 2 ppm.
    void ToInch();
    void ToMillimetre();
    // Every model, deleted ones too, moved by the offset; no undo step.
    void MoveAll(float x, float y, float z);
    // Commits a pending drag, records one transform step, then reflects every selected model
    // through the selection centre and toggles its mirror flag.
    void MirrorSelected();

    // The manipulator's drag: the pending values, shown by the manipulator (offset and angles as
    // whole numbers). The selected models are drawn with BuildDragMatrix until the commit.
    void SetDragTranslation(float x, float y, float z);
    void SetDragRotation(float x, float y, float z);
    void SetDragScale(float x, float y, float z);
    // T(move) T(c) S Rx Ry Rz T(-c) from the pending values, c the selection centre.
    glm::mat4 BuildDragMatrix() const;
    // Applies the pending drag to the selected models (one undo step unless no handle is
    // active), refreshes the selection frame unless the view is in rotate mode, so the
    // manipulator stays where a rotation left it, and resets the pending and shown values.
    void CommitDragTransform();

    // The x/y box of the stored world boxes of the visible models, in single precision; with
    // none, minimum +2147483648 and maximum -2147483648.
    CBoundBox2D GetVisibleBox2D() const;
    // The plate box united with the visible models' world boxes, computed afresh.
    CBoundBox3D GetSceneBox() const;
    // From GetSceneBox: the view's scene offset (minus the box centre), m_fSceneHeight and
    // m_dSceneDiagonal. An empty box gives zeros.
    void FitSceneToView();
    // The same from the stored world boxes.
    void UpdateSceneBounds();
    // Shows every visible model selected, in light blue when it can be printed where it stands
    // and in red when not, and sets m_bOutside of a model that cannot be printed at all (too
    // tall for the nozzle, thinner than a layer, reaching out of the build volume's height). A
    // footprint over the plate's edge is red but keeps the flag.
    void CheckBounds();

    // The print job's slicing thread: every visible model baked (identity matrices after) and
    // sliced with its own m_SliceParam into its layers, all sharing pProgress, each clipped to
    // clip; m_nTotalLayers sums the layers. The undo history is emptied, as the recorded
    // placements no longer apply. The list's lock is held per model for the layer release, the
    // bake and the array rebuild, not while the engine slices, so frames go on meanwhile; the
    // engine only reads the mesh that frames do not draw from. SlicerSTL's own answer is not
    // looked at: the caller judges m_nTotalLayers.
    void SliceAll(SliceProgress* pProgress, CBoundBox2D clip);

    // The per-model parameter page. Clears colors, then lists every visible model with its
    // colour (a = 1.0) and marks it selected so it shows that colour; nCount is their number. The
    // first call after the state was cleared keeps every visible model's selection aside and
    // gives it its kept colours back. With bAssign each model gets a random selected colour no
    // other listed model has; without it the listed colour is its selected colour as it stood.
    void AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount, bool bAssign);
    // Clears ids, then appends the id of every visible model in the scene's order.
    void GetModelIdList(std::list<std::int32_t>& ids) const;
    // Gives the model with that id its slicing parameters and clears g_bRandomColorState, also
    // when no model has the id.
    void SetModelSliceParam(std::int32_t nId, SliceParam param);
    // The same for every visible model.
    void SetAllSliceParams(const SliceParam& param);
    // The slicing parameters of the model with that id; false, param unchanged, when there is none.
    bool GetModelSliceParam(std::int32_t nId, SliceParam& param) const;
    // Clears params, then appends every visible model's slicing parameters in the scene's order.
    void GetVisibleSliceParams(std::list<SliceParam>& params) const;
    // Every visible model gets back its kept selection and colours.
    void RestoreModelColors();

    // A page-command worker: every selected model's mesh repaired so its facets face out (the
    // engine's repair, its percentages through pProgress, which may be null), its arrays rebuilt
    // and the view's slices cleared. It waits for the list's lock, which frames hold briefly.
    void FixModels(int* pProgress);

    // Relief models from the picture of the relief editor (ImageModle). MakeImageModel builds the
    // relief and adds it as a selected preview, 0.25 mm a sample, centred on the plate: no id, no
    // undo step; false when the build fails or gives no triangle.
    bool MakeImageModel();
    // A page-command worker: one add step, then every preview becomes an ordinary selected model
    // with a new id where the preview stood. The meshes are built and baked outside the list's
    // lock and swapped in under it. When one cannot be built (no triangles, build.cancel set) the
    // whole commit is undone, previews included, and the answer is false.
    bool CommitReliefModels(ReliefBuild& build);
    // A new model holding triangles (build.done set), or null for no triangles or a set cancel
    // byte. The caller owns it.
    ThreeDMODEL* BuildReliefModel(const std::vector<Surface>& triangles, ReliefBuild& build);
    // Removes every preview from the list and frees it.
    void DiscardReliefModels();
    // Runs view work (camera, layout, repaint) on the view's thread: posted to the window's
    // dispatch, dropped once the window has stopped taking work; without a window (no view yet)
    // run here. Any thread.
    void OnViewThread(std::function<void()> work) const;

    // The three answer no selection, nothing to undo and an empty scene while the relief editor
    // is open.
    bool HasSelectedModel() const;
    bool CanUndo() const;
    bool IsSceneEmpty() const;
    // Visible selected models and visible models.
    void GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible) const;
    // Clears names, then appends every visible model's file name without its folder, or
    // "from_other_way.stl" when its stored path names no existing file (copies, merges, relief
    // models, files deleted since).
    void GetModelFileNames(std::list<std::wstring>& names) const;

    // Drawing, on the 3D view's thread inside its frame, with the view's m_matModelView. Each
    // model is drawn with m_matModelView x (for a selected model) BuildDragMatrix x m_matModel,
    // so a drag shows before it is committed; the caller's matrix is left as it was.
    //
    // Every visible model under m_mutex; nothing while reliefs are committed or the list is
    // empty. With the relief editor open only the relief previews show, in the selected
    // colour's (red, blue, green). Otherwise each model is drawn twice: in red with the winding
    // opposite to its true orientation, then in its selected or unselected colour with the true
    // one, so an inside-out model shows red where the view culls its back faces.
    void DrawModels();
    // A quad at height z under every selected visible model's world box (recomputed here),
    // moved with the pending drag in x and y, in (0.0, 0.4, 0.5) added over the scene without
    // writing depth; the GL state is restored. Nothing while the relief editor is open. Under
    // m_mutex, as recomputing the box reads the mesh that slicing and repair bake on their
    // threads.
    void DrawFootprints(float z);
    // The support lines (hatches of id 1000 and above) of layers 1 to 3 of every visible,
    // printable model sliced with a raft, in blue, 2 pixels wide, at each layer's height;
    // nothing unless the view shows slices, read under the lock, as slicing clears it before
    // it releases the layers. A layer's loop list is built at its first draw.
    void DrawSliceSupports();

    // Shows the named cursor ("wait") over the 3D view; null gives back its ordinary arrow. Any
    // thread: another than the view's posts the change to it.
    void ShowViewCursor(const char* pName) const;

    // Guards m_lstModels, m_lstIds and m_vecUndo (see the class comment).
    mutable std::recursive_mutex m_mutex;
    // The 3D view's window: the main window first, then its 3D child window. Written on the UI
    // thread before any worker uses it; every new model gets it.
    utils::win::WindowHandle m_hWnd;
    // Model file paths waiting for the loader thread, the one being read first; under
    // m_loadMutex.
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
    // The model loader thread; a finished one is joined before the next starts, the last at the
    // end of the run.
    std::thread m_hLoadThread;
    // How often a monitor copies the read's progress; tests shorten it.
    std::chrono::milliseconds m_loadMonitorPeriod{1000};
    PrintLimits m_printLimits;

private:
    CModelProcess();

    // Releases the running file's monitor and joins it; nothing when none runs.
    void EndLoadMonitor();
    // Ends the loader under m_loadMutex: the queue emptied, no load shown.
    void EndLoader();
    // Asks the 3D view's window for a frame.
    void RedrawView() const;
    // The view back to its free view and fitted to the models.
    void ResetAndFitCamera() const;
    // Clears the view's picked-model panel, manipulator mode and shown slices.
    static void ClearViewAfterDelete(bool bNoManipulator);

    // Guards m_queLoad and m_bLoaderRunning: the loader decides to end under it, so a request
    // either reaches the running loader or starts the next one.
    std::mutex m_loadMutex;
    bool m_bLoaderRunning = false;
    // The monitor of the file being read; loader thread only.
    std::thread m_hLoadMonitor;

    // Frees and removes every model of the list for which bFree answers true. Hold m_mutex.
    template <class Pred> void FreeModelsIf(Pred bFree);
    // Gives every recorded model of step back its recorded state and world box. Hold m_mutex.
    void RestoreModels(const UndoStep& step);
    // Sets the steps of every selected model and applies them.
    void TransformSelected(const std::array<float, 3>& rotate, const std::array<float, 3>& move,
                           const std::array<float, 3>& scale);
    // Sets the model's steps, applies them and updates its world box.
    void Step(ThreeDMODEL& model, const std::array<float, 3>& rotate, const std::array<float, 3>& move,
              const std::array<float, 3>& scale);
    // Scales the selected models in unit state nFrom by fFactor and gives them state nTo.
    void ConvertUnits(std::int32_t nFrom, std::int32_t nTo, float fFactor);
    // The minimum zoom follows the scene's size after a scale.
    void UpdateViewZoom() const;
    // The view's flags of a finished slicing: the footprints drawn and the support lines shown.
    // Hold m_mutex, under which the frame's drawing reads them.
    static void SetSliceFlags(bool bSliced);
    // The manipulator shows the factors.
    static void ShowScale(float x, float y, float z);
    // Minimum and maximum of the stored world boxes of the visible models that bTake accepts,
    // accumulated in single precision from +2147483648 and -2147483648.
    template <class Pred> std::array<std::array<float, 3>, 2> StoredBounds(Pred bTake) const;
    // From corner to corner + 2 x (centre - corner).
    CBoundBox3D PlateBox() const;
    // Stores the scene's measures of box and gives the view its scene offset.
    void ApplySceneBox(const CBoundBox3D& box);
    // Loads view x (drag for a selected model) x the model's matrix.
    static void LoadModelMatrix(const glm::mat4& view, const glm::mat4& drag, const ThreeDMODEL& model);
    // The two passes of one model (see DrawModels).
    void DrawModelPasses(ThreeDMODEL& model) const;
};
