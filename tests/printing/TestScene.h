#pragma once

#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "printing/IPrintScene.h"

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace printing_test {

// A scene of real meshes for the printing tests, in place of the workspace. Each model is read
// from an STL file by the kernel's reader and gets the next id (1, 2, ...); SliceAll slices each
// visible model with its own slicing parameters through the slicing engine (SlicerSTL), all
// sharing one progress. Nothing is drawn: the view operations are recorded as calls ("name" or
// "name args") that a test reads with Calls(); the loading state is what the test sets.
// Every member may be called from any thread.
class TestScene : public IPrintScene {
public:
    TestScene() = default;
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    // Reads the STL file into a new visible, selected model with these slicing parameters;
    // returns its id, or 0 (and adds nothing) when the file cannot be read.
    std::int32_t AddModelFile(const std::filesystem::path& file, const SliceParam& param);
    // The model is deleted: no longer visible, not selected.
    void DeleteModel(std::int32_t nId);
    void SelectModel(std::int32_t nId, bool bSelected);
    // The layers the last SliceAll made of the model (the preview copy); null for an unknown id.
    const CLayerModel* SlicedLayers(std::int32_t nId) const;

    // What IsLoading and GetLoadingFacets answer from now on.
    void SetLoading(bool bLoading, std::int32_t nRead = 0, std::int32_t nTotal = 0);
    void SetCanUndo(bool bCanUndo);
    // The view operations called so far, in order.
    std::vector<std::string> Calls() const;
    // The models show the parameter page's random colours: from AssignRandomColors with colouring
    // on until a model's slicing parameters are set.
    bool InRandomColorState() const;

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

    // Reads the file at once as AddModelFile does, with zero slicing parameters.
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

private:
    struct Model {
        std::int32_t nId = 0;
        std::filesystem::path file;
        CSTLModel mesh;
        CLayerModel layers;
        SliceParam param{};
        ModelColor color;
        ModelColor keptColor;
        bool bSelected = true;
        bool bKeptSelected = true;
        bool bDeleted = false;
    };

    Model* Find(std::int32_t nId) const;
    void Record(std::string call);

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<Model>> m_models;
    std::int32_t m_nLastId = 0;
    bool m_bRandomColorState = false;
    unsigned m_nColorSeed = 1;
    bool m_bLoading = false;
    std::int32_t m_nLoadRead = 0;
    std::int32_t m_nLoadTotal = 0;
    bool m_bCanUndo = false;
    std::vector<std::string> m_calls;
};

} // namespace printing_test
