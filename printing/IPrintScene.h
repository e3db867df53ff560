#pragma once

#include "base/ModelInfo.h"
#include "geometry/CBoundBox2D.h"
#include "printing/ModelColor.h"
#include "slicer/SliceParam.h"
#include "slicer/SliceProgress.h"

#include <cstdint>
#include <list>
#include <string>

// The 3D workspace as printing sees it. Printing never includes the workspace: the workspace
// implements this (WorkspacePrintScene) and the program installs it with the printing environment
// (PrintingEnvironment) at start-up.
//
// A visible model is one that is not deleted; lists run in the scene's order. While the relief
// editor is open the scene reports no selection, nothing to undo and no model. The queries and
// the loading state may be asked from any thread (the status thread asks every second); the view
// operations run on the UI thread unless stated; SliceAll runs on the print job's slicing thread.
class IPrintScene {
public:
    virtual ~IPrintScene() = default;

    // No visible model.
    virtual bool IsSceneEmpty() = 0;
    virtual bool HasSelectedModel() = 0;
    virtual bool CanUndo() = 0;
    // Visible selected models and visible models.
    virtual void GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible) = 0;
    // Clears ids, then appends the id of every visible model.
    virtual void GetModelIdList(std::list<std::int32_t>& ids) = 0;
    // Clears names, then appends every visible model's file name without its folder
    // ("from_other_way.stl" for a model of no file, a copy say). The print job is named after them.
    virtual void GetModelFileNames(std::list<std::wstring>& names) = 0;
    // Clears list, then appends one entry per visible model.
    virtual void GetModelInfoList(std::list<ModelInfo>& list) = 0;

    // The slicing parameters of the model with that id; false, param unchanged, when there is none.
    virtual bool GetModelSliceParam(std::int32_t nId, SliceParam& param) = 0;
    // Clears params, then appends every visible model's slicing parameters.
    virtual void GetVisibleSliceParams(std::list<SliceParam>& params) = 0;
    // Gives the model with that id its slicing parameters and ends the random-colour state (also
    // when no model has the id).
    virtual void SetModelSliceParam(std::int32_t nId, SliceParam param) = 0;
    // The same for every visible model.
    virtual void SetAllSliceParams(const SliceParam& param) = 0;

    // Clears colors, then lists every visible model with its colour, and sets nCount to their
    // number. With bAssign each gets a random colour no other listed model has (the parameter
    // page's colouring; the models' own colours and selection are kept aside the first time);
    // without it the listed colour is the model's as it stands.
    virtual void AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount, bool bAssign) = 0;
    // Gives every visible model back the colours and selection kept aside by the colouring.
    virtual void RestoreModelColors() = 0;
    // Colours every visible model by whether it can be printed where it stands.
    virtual void CheckBounds() = 0;

    // Slices every visible model with its own slicing parameters, all sharing pProgress, each
    // clipped to clip; returns the layers made, summed over the models (0 or less: nothing to
    // print). Bakes every placement into its mesh and empties the undo history.
    virtual std::int32_t SliceAll(SliceProgress* pProgress, CBoundBox2D clip) = 0;

    // Queues a model file for the workspace's loader.
    virtual void LoadModelFile(const std::wstring& path) = 0;
    // True while a model file load is queued or running.
    virtual bool IsLoading() = 0;
    // Facets read so far by the running load and facets its file announced.
    virtual void GetLoadingFacets(std::int32_t& nRead, std::int32_t& nTotal) = 0;
    // Places the visible models on the plate; false when none is visible. nNoUndo 1 records no
    // undo step.
    virtual bool AutoPlace(std::int32_t nNoUndo) = 0;

    // Clears the two display flags of the 3D view that a scene change clears: the slices shown
    // and the picked model's information.
    virtual void ClearDisplayFlags() = 0;
    // The per-model parameter page is open: copies and placements re-run the bounds check.
    virtual void SetParamPageOpen(bool bOpen) = 0;
    // The model-information overlay of the 3D view.
    virtual void SetShowModelInfo(bool bShow) = 0;
    // New build volume from its minimum to its maximum corner; the models move with the minimum
    // corner. The caller then fits the camera.
    virtual void SetBuildVolume(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) = 0;
    // Places the camera around the build volume and the models.
    virtual void FitCameraToScene() = 0;
    // Any thread: the 3D view shows the wait cursor and keeps the mouse (bBusy), or lets both go.
    // The change is posted to the view's window and happens later on its thread.
    virtual void SetBusyCursor(bool bBusy) = 0;
    // Closes the 3D view's context menu when one is open.
    virtual void DestroyContextMenu() = 0;
    // Any thread: the 3D view draws a new frame soon.
    virtual void RequestRedraw() = 0;
};
