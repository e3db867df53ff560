#pragma once

#include "printing/IPrintScene.h"

// The scene that printing works on, over the workspace's singletons (CModelProcess, GLDraw) and
// the 3D view's window. Holds no state of its own; the program installs Shared() at start-up.
// An operation whose workspace part is not built yet records its call in the log and answers
// as an empty scene would.
class WorkspacePrintScene : public IPrintScene {
public:
    bool IsSceneEmpty() override;
    bool HasSelectedModel() override;
    bool CanUndo() override;
    void GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible) override;
    void GetModelIdList(std::list<std::int32_t>& ids) override;
    void GetModelFileNames(std::list<std::wstring>& names) override;
    void GetModelInfoList(std::list<ModelInfo>& list) override;

    bool GetModelSliceParam(std::int32_t nId, SliceParam& param) override;
    void GetVisibleSliceParams(std::list<SliceParam>& params) override;
    void SetModelSliceParam(std::int32_t nId, SliceParam param) override;
    void SetAllSliceParams(const SliceParam& param) override;

    void AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount, bool bAssign) override;
    void RestoreModelColors() override;
    void CheckBounds() override;

    std::int32_t SliceAll(SliceProgress* pProgress, CBoundBox2D clip) override;

    void LoadModelFile(const std::wstring& path) override;
    bool IsLoading() override;
    void GetLoadingFacets(std::int32_t& nRead, std::int32_t& nTotal) override;
    bool AutoPlace(std::int32_t nNoUndo) override;

    void ClearDisplayFlags() override;
    void SetParamPageOpen(bool bOpen) override;
    void SetShowModelInfo(bool bShow) override;
    void SetBuildVolume(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) override;
    void FitCameraToScene() override;
    void SetBusyCursor(bool bBusy) override;
    void DestroyContextMenu() override;
    void RequestRedraw() override;

    // The one the start-up installs; lives until program exit.
    static WorkspacePrintScene& Shared();
};
