/*
 * Keeps a list of meshes read from STL files, answers queries about them and slices them, all
 * under one mutex. A model enters through AddModelFile, which reads the mesh and gives out the id
 * that the other methods look up with Find. Deleting only marks a model, so pointers to it stay
 * valid for as long as the scene lives, and the queries over the list skip the marked ones.
 * SliceAll collects the visible models under the lock and then slices them one after another
 * without it. The view operations do nothing but add a line of text to m_calls.
 */
#include "TestScene.h"

#include "slicer/SlicerSTL.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace printing_test {

namespace {

// The colour a model is shown in before the parameter page colours it.
constexpr ModelColor kBaseColor{0, 0.5f, 0.5f, 0.5f, 1.0f};

// Compares the three colour channels only: the id and alpha take no part, so two models in the
// same colour count as equal.
bool SameColor(const ModelColor& a, const ModelColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Joins the name and the values with single spaces in the stream's default format: a bool prints
// as 1 or 0 and 200.0f as 200, so SetBusyCursor(true) is recorded as "SetBusyCursor 1".
template <class... Values> std::string CallText(const char* name, const Values&... values)
{
    std::ostringstream text;
    text << name;
    ((text << ' ' << values), ...);
    return text.str();
}

} // namespace

std::int32_t TestScene::AddModelFile(const std::filesystem::path& file, const SliceParam& param)
{
    // The file is read before the lock is taken, so a long read holds up no other thread, and a
    // failed read uses up no id.
    auto model = std::make_unique<Model>();
    if (model->mesh.ReadSTLFile(file.string().c_str()) != 1)
        return 0;
    const std::lock_guard lock(m_mutex);
    // The counter is raised before use, so the first id is 1 and 0 stays free to mean failure.
    model->nId = ++m_nLastId;
    model->file = file;
    model->param = param;
    model->color = kBaseColor;
    model->keptColor = kBaseColor;
    m_models.push_back(std::move(model));
    return m_nLastId;
}

void TestScene::DeleteModel(std::int32_t nId)
{
    const std::lock_guard lock(m_mutex);
    if (Model* model = Find(nId)) {
        // The entry stays in the list because SliceAll and callers of SlicedLayers may still hold
        // pointers into it.
        model->bDeleted = true;
        // HasSelectedModel looks at bSelected alone, so the deletion has to clear it.
        model->bSelected = false;
    }
}

void TestScene::SelectModel(std::int32_t nId, bool bSelected)
{
    const std::lock_guard lock(m_mutex);
    if (Model* model = Find(nId))
        model->bSelected = bSelected;
}

const CLayerModel* TestScene::SlicedLayers(std::int32_t nId) const
{
    // The lock covers the lookup only. SliceAll rewrites the layers without it, so read them
    // through the returned pointer once slicing has ended.
    const std::lock_guard lock(m_mutex);
    const Model* model = Find(nId);
    return model != nullptr ? &model->layers : nullptr;
}

void TestScene::SetLoading(bool bLoading, std::int32_t nRead, std::int32_t nTotal)
{
    const std::lock_guard lock(m_mutex);
    m_bLoading = bLoading;
    m_nLoadRead = nRead;
    m_nLoadTotal = nTotal;
}

void TestScene::SetCanUndo(bool bCanUndo)
{
    const std::lock_guard lock(m_mutex);
    m_bCanUndo = bCanUndo;
}

std::vector<std::string> TestScene::Calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

bool TestScene::InRandomColorState() const
{
    const std::lock_guard lock(m_mutex);
    return m_bRandomColorState;
}

// The caller must hold m_mutex. Deleted models are found too, so their parameters and layers can
// still be asked for by id.
TestScene::Model* TestScene::Find(std::int32_t nId) const
{
    for (const auto& model : m_models)
        if (model->nId == nId)
            return model.get();
    return nullptr;
}

// Takes the mutex itself, and std::mutex is not recursive, so a method that already holds the lock
// must not call this.
void TestScene::Record(std::string call)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

bool TestScene::IsSceneEmpty()
{
    const std::lock_guard lock(m_mutex);
    return std::none_of(m_models.begin(), m_models.end(), [](const auto& model) { return !model->bDeleted; });
}

bool TestScene::HasSelectedModel()
{
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_models.begin(), m_models.end(), [](const auto& model) { return model->bSelected; });
}

bool TestScene::CanUndo()
{
    const std::lock_guard lock(m_mutex);
    return m_bCanUndo;
}

void TestScene::GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible)
{
    const std::lock_guard lock(m_mutex);
    nSelected = 0;
    nVisible = 0;
    for (const auto& model : m_models) {
        if (model->bDeleted)
            continue;
        ++nVisible;
        if (model->bSelected)
            ++nSelected;
    }
}

void TestScene::GetModelIdList(std::list<std::int32_t>& ids)
{
    const std::lock_guard lock(m_mutex);
    ids.clear();
    for (const auto& model : m_models)
        if (!model->bDeleted)
            ids.push_back(model->nId);
}

void TestScene::GetModelFileNames(std::list<std::wstring>& names)
{
    const std::lock_guard lock(m_mutex);
    names.clear();
    for (const auto& model : m_models)
        if (!model->bDeleted)
            names.push_back(model->file.filename().wstring());
}

void TestScene::GetModelInfoList(std::list<ModelInfo>& list)
{
    const std::lock_guard lock(m_mutex);
    list.clear();
    for (const auto& model : m_models) {
        if (model->bDeleted)
            continue;
        const CBoundBox3D box = model->mesh.m_VertexTree.GetBoundBox();
        ModelInfo info;
        info.strName = model->mesh.m_Status.szFileName;
        info.nCount = model->mesh.GetFacetsNum();
        info.fSizeX = static_cast<float>(box.ptMax.x - box.ptMin.x);
        info.fSizeY = static_cast<float>(box.ptMax.y - box.ptMin.y);
        info.fSizeZ = static_cast<float>(box.ptMax.z - box.ptMin.z);
        list.push_back(info);
    }
}

bool TestScene::GetModelSliceParam(std::int32_t nId, SliceParam& param)
{
    const std::lock_guard lock(m_mutex);
    const Model* model = Find(nId);
    if (model == nullptr)
        return false;
    param = model->param;
    return true;
}

void TestScene::GetVisibleSliceParams(std::list<SliceParam>& params)
{
    const std::lock_guard lock(m_mutex);
    params.clear();
    for (const auto& model : m_models)
        if (!model->bDeleted)
            params.push_back(model->param);
}

void TestScene::SetModelSliceParam(std::int32_t nId, SliceParam param)
{
    const std::lock_guard lock(m_mutex);
    if (Model* model = Find(nId))
        model->param = param;
    // The state ends even when the id is unknown; the next AssignRandomColors then keeps the
    // selection of that moment.
    m_bRandomColorState = false;
}

void TestScene::SetAllSliceParams(const SliceParam& param)
{
    const std::lock_guard lock(m_mutex);
    for (const auto& model : m_models)
        if (!model->bDeleted)
            model->param = param;
    m_bRandomColorState = false;
}

void TestScene::AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount, bool bAssign)
{
    const std::lock_guard lock(m_mutex);
    colors.clear();
    nCount = 0;
    // Each call takes the next seed, starting at 1: a test run repeats its colours, while two
    // calls in one run start from different seeds.
    std::minstd_rand random(m_nColorSeed++);
    for (const auto& model : m_models) {
        if (model->bDeleted)
            continue;
        ++nCount;
        // The selection is kept only on entering the state. A second call in the state would
        // otherwise keep the all-selected marks set below, and RestoreModelColors could not bring
        // back the user's selection.
        if (!m_bRandomColorState) {
            model->bKeptSelected = model->bSelected;
            model->color = model->keptColor;
        }
        ModelColor color = model->color;
        if (bAssign) {
            // Draws again until the colour differs from those already listed in this call. Each
            // channel is a byte scaled to 0..1, so 51 gives 0.2.
            do {
                color.r = static_cast<float>(random() & 0xFF) / 255.0f;
                color.g = static_cast<float>(random() & 0xFF) / 255.0f;
                color.b = static_cast<float>(random() & 0xFF) / 255.0f;
            } while (std::any_of(colors.begin(), colors.end(),
                                 [&](const ModelColor& c) { return SameColor(c, color); }));
            model->color = color;
        }
        // The id and the full alpha go into the listed copy only, after the model has stored its
        // colour.
        color.nId = model->nId;
        color.a = 1.0f;
        model->bSelected = true;
        colors.push_back(color);
    }
    m_bRandomColorState = true;
}

void TestScene::RestoreModelColors()
{
    const std::lock_guard lock(m_mutex);
    for (const auto& model : m_models) {
        if (model->bDeleted)
            continue;
        model->bSelected = model->bKeptSelected;
        model->color = model->keptColor;
    }
    // Added directly because the lock is held here and Record would take it again.
    m_calls.push_back("RestoreModelColors");
}

void TestScene::CheckBounds()
{
    Record("CheckBounds");
}

std::int32_t TestScene::SliceAll(SliceProgress* pProgress, CBoundBox2D clip)
{
    // Models are never removed, only marked deleted, so they may be sliced outside the lock.
    std::vector<Model*> visible;
    {
        const std::lock_guard lock(m_mutex);
        m_bCanUndo = false;
        for (const auto& model : m_models)
            if (!model->bDeleted)
                visible.push_back(model.get());
    }
    std::int32_t nTotal = 0;
    for (Model* model : visible) {
        // Layers from an earlier SliceAll are released first, so slicing twice does not start from
        // the old list.
        model->layers.ReleaseLayerList();
        SlicerSTL(&model->mesh, &model->layers, &model->param, pProgress, clip);
        nTotal += model->layers.GetLayerCount();
    }
    return nTotal;
}

void TestScene::LoadModelFile(const std::wstring& path)
{
    // Recorded before reading, so the call shows in Calls() even when the file cannot be read and
    // no model is added.
    Record(CallText("LoadModelFile", std::filesystem::path(path).string()));
    AddModelFile(path, SliceParam{});
}

bool TestScene::IsLoading()
{
    const std::lock_guard lock(m_mutex);
    return m_bLoading;
}

void TestScene::GetLoadingFacets(std::int32_t& nRead, std::int32_t& nTotal)
{
    const std::lock_guard lock(m_mutex);
    nRead = m_nLoadRead;
    nTotal = m_nLoadTotal;
}

bool TestScene::AutoPlace(std::int32_t nNoUndo)
{
    Record(CallText("AutoPlace", nNoUndo));
    // Record has released the mutex by now, so IsSceneEmpty can take it; placing succeeds when
    // there is at least one visible model.
    return !IsSceneEmpty();
}

void TestScene::ClearDisplayFlags()
{
    Record("ClearDisplayFlags");
}

void TestScene::SetParamPageOpen(bool bOpen)
{
    Record(CallText("SetParamPageOpen", bOpen));
}

void TestScene::SetShowModelInfo(bool bShow)
{
    Record(CallText("SetShowModelInfo", bShow));
}

void TestScene::SetBuildVolume(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    Record(CallText("SetBuildVolume", minX, minY, minZ, maxX, maxY, maxZ));
}

void TestScene::FitCameraToScene()
{
    Record("FitCameraToScene");
}

void TestScene::SetBusyCursor(bool bBusy)
{
    Record(CallText("SetBusyCursor", bBusy));
}

void TestScene::DestroyContextMenu()
{
    Record("DestroyContextMenu");
}

void TestScene::RequestRedraw()
{
    Record("RequestRedraw");
}

} // namespace printing_test
