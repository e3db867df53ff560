/*
 * Keeps the list of models on the plate and carries out what is done to them: loading, saving,
 * copying, transforming, deleting, undoing, slicing and drawing. Files pass through a queue to a
 * loader thread, which runs a monitor thread beside each read. A change of placement goes through
 * Step, which folds it into the model's matrix about the selection centre and renews the stored
 * box, so that centre must be brought up to date first. Deleted models are only hidden, so the
 * history can restore them. m_mutex guards list and history and is taken again by nested calls, so
 * it must be recursive; m_loadMutex guards the queue. View work is posted to the view's thread.
 */
#include "workspace/CModelProcess.h"

#include "Interface/PageReply.h"
#include "base/AppSemaphores.h"
#include "base/DispatchContext.h"
#include "base/IShellDisplay.h"
#include "base/IUIDispatch.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "geometry/CHatch.h"
#include "geometry/CLayer.h"
#include "geometry/CLayerModel.h"
#include "printing/CPrintConfig.h"
#include "slicer/AutoLayout2D.h"
#include "slicer/FixSTL.h"
#include "slicer/SlicerSTL.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <system_error>

namespace {

// A deleted model stays in the list, hidden, so that an undo can bring it back. Code that walks
// the list has to leave it out with this test.
bool IsVisible(const ThreeDMODEL& model)
{
    return model.m_bDeleted == 0;
}

// A preview is a relief that MakeImageModel has added and CommitReliefModels has not yet replaced.
// It is given no id there, so undo steps, which go by id, pass it over.
bool IsPreview(const ThreeDMODEL& model)
{
    return model.m_bRelief != 0;
}

bool IsVisibleSelected(const ThreeDMODEL& model)
{
    return IsVisible(model) && model.m_bSelected != 0;
}

constexpr double kPi = 3.1415926535897;
// Start of the single-precision box accumulators: beyond any coordinate of a scene.
constexpr float kBoundsStart = 2147483648.0f;
// The plate is taken this much larger on every side, so a model standing on its border fits.
constexpr double kPlateMargin = 0.05;
// A model must leave room for this many layers under the nozzle.
constexpr double kLayersBelowNozzle = 7.0;
constexpr std::array<float, 4> kOutsideColor = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr std::array<float, 4> kInsideColor = {0.2f, 0.8f, 1.0f, 1.0f};
constexpr std::array<float, 3> kNoMove = {0.0f, 0.0f, 0.0f};
constexpr std::array<float, 3> kNoRotation = {0.0f, 0.0f, 0.0f};
constexpr std::array<float, 3> kNoScale = {1.0f, 1.0f, 1.0f};
constexpr const wchar_t* kNoFileName = L"from_other_way.stl";
// Unit states of a model and the factors between them.
constexpr std::int32_t kMillimetres = 2;
constexpr std::int32_t kInches = 3;
constexpr float kToInch = 0.03937f;
constexpr float kToMillimetre = 25.4f;
// Room kept around every part of an automatic placement, in millimetres.
constexpr double kPartGap = 10.0;
// A relief sample is this many millimetres wide on the plate.
constexpr float kReliefSample = 0.25f;

glm::vec3 Vec(const std::array<float, 3>& v)
{
    return {v[0], v[1], v[2]};
}

glm::vec3 Vec(const CPoint3D& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

glm::mat4 Rotation(float fDegrees, const glm::vec3& axis)
{
    return glm::rotate(glm::mat4(1.0f), static_cast<float>(fDegrees * kPi / 180.0), axis);
}

// Rotations about x, then y, then z, applied to column vectors in the order z, y, x.
glm::mat4 Rotations(const std::array<float, 3>& degrees)
{
    return Rotation(degrees[0], {1.0f, 0.0f, 0.0f}) * Rotation(degrees[1], {0.0f, 1.0f, 0.0f}) *
           Rotation(degrees[2], {0.0f, 0.0f, 1.0f});
}

glm::mat4 Translation(const glm::vec3& v)
{
    return glm::translate(glm::mat4(1.0f), v);
}

// The manipulator shows offsets and angles as whole numbers, cut towards zero.
void ShowWhole(std::int32_t (CDrawOnGL::*shown)[3], float x, float y, float z)
{
    if (CDrawOnGL* pManipulator = CDrawOnGL::Instance()) {
        std::int32_t* pValues = pManipulator->*shown;
        // Only the shown copy is cut; the models move by the exact value. A move of -2.7 shows as
        // -2.
        pValues[0] = static_cast<std::int32_t>(x);
        pValues[1] = static_cast<std::int32_t>(y);
        pValues[2] = static_cast<std::int32_t>(z);
    }
}

// While the relief editor is open, the queries on selection, undo and scene contents answer as if
// there were nothing to act on.
bool IsReliefEditorOpen()
{
    const GLDraw* pDraw = GLDraw::Instance();
    return pDraw != nullptr && pDraw->m_bReliefEditor;
}

// The minimum lies above the maximum when a box has taken in nothing. A flat box, with both equal,
// does not count as empty.
bool IsEmpty(const CBoundBox3D& box)
{
    return box.ptMin.x > box.ptMax.x || box.ptMin.y > box.ptMax.y || box.ptMin.z > box.ptMax.z;
}

// Wraps the bounds kept in the model and computes nothing, so the box is only as current as the
// last change to them.
CBoundBox3D StoredBox(const ThreeDMODEL& model)
{
    return CBoundBox3D(CPoint3D(model.m_dMin[0], model.m_dMin[1], model.m_dMin[2]),
                       CPoint3D(model.m_dMax[0], model.m_dMax[1], model.m_dMax[2]));
}

// Where a model's footprint lies against the plate in x and y.
enum class Footprint { Inside = 0, Encloses = 1, Apart = 2, Crosses = 3 };

// All comparisons are strict, so a box that merely touches the plate's edge crosses it. A model
// starting at x = 6 on a plate starting at 6 is not inside; with the plate widened to 5.95, as
// CheckBounds does, it is.
Footprint FootprintOf(const CBoundBox3D& b, const CBoundBox3D& plate)
{
    if (plate.ptMin.x > b.ptMax.x || b.ptMin.x > plate.ptMax.x || plate.ptMin.y > b.ptMax.y ||
        b.ptMin.y > plate.ptMax.y)
        return Footprint::Apart;
    if (plate.ptMin.x < b.ptMin.x && b.ptMax.x < plate.ptMax.x && plate.ptMin.y < b.ptMin.y &&
        b.ptMax.y < plate.ptMax.y)
        return Footprint::Inside;
    if (b.ptMin.x < plate.ptMin.x && plate.ptMax.x < b.ptMax.x && b.ptMin.y < plate.ptMin.y &&
        plate.ptMax.y < b.ptMax.y)
        return Footprint::Encloses;
    return Footprint::Crosses;
}

// The layer thickness text as a number; 0 when it is unknown or no number.
double LayerThickness(const CModelProcess::PrintLimits& limits)
{
    std::string text;
    // The source is a replaceable function and may be unset, which counts as unknown.
    if (!limits.layerThickness || !limits.layerThickness(text))
        return 0.0;
    double dValue = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dValue);
    // Text after the number is ignored, so "0.2mm" gives 0.2. from_chars skips no leading blank
    // and accepts no plus sign, so such text gives 0. The decimal point does not depend on the
    // locale.
    return error == std::errc() && end != text.data() ? dValue : 0.0;
}

// The file name without its folder when path names an existing file, else kNoFileName.
std::wstring FileNameOf(const std::string& path)
{
    if (path.empty())
        return kNoFileName;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error)
        return kNoFileName;
    const std::string text = real.string();
    return FromUtf8(text.substr(text.rfind('/') + 1));
}

// Only the first layers carry the supports the user checks before printing.
constexpr int kSupportLayers = 3;
// Hatches with smaller ids belong to something other than supports and are not drawn.
constexpr int kFirstSupportId = 1000;
constexpr GLfloat kFootprintColor[4] = {0.0f, 0.4f, 0.5f, 1.0f};

// The support hatches of layers 1 to kSupportLayers; a model with fewer layers has fewer.
void DrawSupportLines(CLayerModel& layers)
{
    // Starts at 1, so the layer at index 0 is not drawn. A missing layer is skipped rather than
    // ending the loop.
    for (int nLayer = 1; nLayer <= kSupportLayers; ++nLayer) {
        CLayer* pLayer = layers.GetLayerAt(nLayer);
        if (pLayer == nullptr)
            continue;
        // Built once after slicing rather than every frame: the list stays until the loops change.
        if (pLayer->m_LoopList.GetCount() == 0 && pLayer->m_RootLoopList.GetCount() != 0)
            pLayer->BuildLoopList();
        // GetNext returns the current entry and moves pos on, so the loop header has no step of
        // its own.
        for (KS__POSITION pos = pLayer->m_HatchList.GetHeadPosition(); pos != nullptr;) {
            const CHatch* pHatch = pLayer->m_HatchList.GetNext(pos);
            if (pHatch->m_nID < kFirstSupportId || pHatch->GetCount() == 0)
                continue;
            glColor3f(0.0f, 0.0f, 1.0f);
            glLineWidth(2.0f);
            glBegin(GL_LINES);
            for (KS__POSITION line = pHatch->GetHeadPosition(); line != nullptr;) {
                const CEdge2D& edge = pHatch->GetNext(line);
                glVertex3d(edge.pt1.x, edge.pt1.y, pLayer->m_dZ);
                glVertex3d(edge.pt2.x, edge.pt2.y, pLayer->m_dZ);
            }
            glEnd();
        }
    }
}

// The page's colours come from one generator for the whole run.
std::minstd_rand g_colorGenerator;

// A colour of 8 bits per component (0xRRGGBB), drawn that taken does not hold yet, added to it.
std::uint32_t NewRandomColor(std::set<std::uint32_t>& taken)
{
    // Repeats until the set accepts the colour as new, so colours within one assignment differ.
    // The first component drawn ends up in the top byte.
    for (;;) {
        std::uint32_t nColor = 0;
        for (int c = 0; c < 3; ++c)
            nColor = nColor << 8 | (g_colorGenerator() & 0xFFu);
        if (taken.insert(nColor).second)
            return nColor;
    }
}

} // namespace

// At 0 the next AssignRandomColors first keeps each model's selection and resets its colours; that
// call sets 1. Storing slice parameters sets 0 again.
std::atomic<std::int32_t> g_bRandomColorState{0};

// Reseeding with the default seed makes the sequence of colours start over, so results can be
// repeated.
void ResetRandomColorsForTests()
{
    g_bRandomColorState = 0;
    g_colorGenerator.seed();
}

CModelProcess::CModelProcess()
    : m_hWnd(nullptr), m_fPlateCorner{6.0f, -262.0f, 0.0f}, m_fPlateCenter{105.5f, -132.5f, 0.0f},
      m_dSceneDiagonal(400.0),
      m_bModelLoaded(0), m_fPendingMove{}, m_fPendingRotate{}, m_fPendingScale{1.0f, 1.0f, 1.0f},
      m_bAutoPlace(0), m_bParamPageOpen(0), m_bOpen3DModeling(0), m_nOpen3DModel_CurFace(0),
      m_nOpen3DModel_TotalFacet(0), m_fSceneHeight(0.0f), m_bReliefBusy(0), m_bUseBuffers(1),
      m_nTotalLayers(0)
{
    // Asked at each check instead of copied here, so a changed print configuration counts from the
    // next CheckBounds on. false means the value is not known.
    m_printLimits.nozzleHeight = [](double& dHeight) {
        CPrintConfig* config = CPrintConfig::Instance();
        return config != nullptr && config->GetNozzleHeight(dHeight);
    };
    m_printLimits.layerThickness = [](std::string& strThickness) {
        CPrintConfig* config = CPrintConfig::Instance();
        return config != nullptr && config->GetLayerThickness(strThickness);
    };
}

// Frees the models the predicate picks and drops them from the list. The caller must hold m_mutex,
// and pointers to these models taken earlier are invalid afterwards. erase supplies the next
// position, since the iterator to the removed entry is dead.
template <class Pred> void CModelProcess::FreeModelsIf(Pred bFree)
{
    for (auto it = m_lstModels.begin(); it != m_lstModels.end();) {
        if (bFree(**it)) {
            ThreeDMODEL::FreeModel(*it);
            it = m_lstModels.erase(it);
        } else {
            ++it;
        }
    }
}

// The loader is joined first because it works on this object, and without m_mutex held, because
// the loader takes that lock itself and would otherwise never finish.
CModelProcess::~CModelProcess()
{
    if (m_hLoadThread.joinable())
        m_hLoadThread.join();
    const std::lock_guard lock(m_mutex);
    ClearUndoHistory();
    FreeModelsIf([](const ThreeDMODEL&) { return true; });
}

void CModelProcess::Load3DModel(const std::wstring& path)
{
    std::error_code error;
    if (!std::filesystem::exists(ToUtf8(path), error)) {
        WriteLog(L"Load3DModel error,file not found ", path);
        return;
    }
    WriteLog(L"Load3DModel ", path);
    // Recorded before the file is read: an undo of this kind frees the models whose ids the step
    // does not know, so the new one must not be in it.
    PushUndoStep(UndoStep::kAdd);
    const std::lock_guard lock(m_loadMutex);
    m_queLoad.push_back(path);
    m_bOpen3DModeling = 1;
    // A running loader will find the new entry. It looks at the queue and clears this flag under
    // the same lock, so an entry cannot slip in between its last look and its end.
    if (m_bLoaderRunning)
        return;
    // The last loader ended under this lock; only its return is left to wait for.
    if (m_hLoadThread.joinable())
        m_hLoadThread.join();
    // Set before the thread starts and while the lock is held, so a second call cannot start
    // another loader.
    m_bLoaderRunning = true;
    m_hLoadThread = std::thread(&CModelProcess::thread_read_3dmodel_list, this);
}

// Drops whatever is still queued and marks the loader as ended. The caller must hold m_loadMutex,
// as Load3DModel relies on flag and queue changing together.
void CModelProcess::EndLoader()
{
    m_queLoad.clear();
    m_bLoaderRunning = false;
    m_bOpen3DModeling = 0;
}

void CModelProcess::thread_read_3dmodel_list()
{
    for (;;) {
        std::wstring path;
        {
            const std::lock_guard lock(m_loadMutex);
            // At shutdown the files still queued are not read.
            if (m_queLoad.empty() || g_sem_app_exit.IsOpen()) {
                EndLoader();
                return;
            }
            // The path is copied so that the lock is free during the long read and further files
            // can be queued meanwhile. The entry itself stays at the front until the read is over.
            path = m_queLoad.front();
        }
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(m_hWnd);
        // Assigning to a std::thread that is still joinable ends the program, so every way out of
        // this round has to pass through EndLoadMonitor first.
        m_hLoadMonitor = std::thread(&CModelProcess::thread_load_3dmodel_monitor, this, pModel);
        // The sum is formed in 64 bits because the total and the estimate could together exceed
        // 32. The total covers hidden models as well.
        if (std::int64_t{GetTotalFacets()} + EstimateFileFacets(path) > kLoadFacetLimit) {
            ShowPopupTips(
                2, 0, TranslateText(L"ERROR"),
                TranslateText(L"Can not Open more than 1 millon facets temporarily in WIN32 System"));
            // The monitor reads the model without a lock, so it must have ended before the model
            // is freed.
            EndLoadMonitor();
            ThreeDMODEL::FreeModel(pModel);
            const std::lock_guard lock(m_loadMutex);
            // Going over the limit ends the whole batch: the files still waiting are dropped along
            // with this one.
            EndLoader();
            return;
        }
        const bool bRead = ReadModel(pModel, path);
        // Needed for a failed read; after a successful one ReadModel has already ended the monitor
        // and this call returns at once.
        EndLoadMonitor();
        if (!bRead)
            ThreeDMODEL::FreeModel(pModel);
        {
            const std::lock_guard lock(m_loadMutex);
            m_queLoad.pop_front();
        }
        RedrawView();
    }
}

// Signals the monitor that the read is over and waits for it to return. The joinable test makes a
// second call harmless.
void CModelProcess::EndLoadMonitor()
{
    if (!m_hLoadMonitor.joinable())
        return;
    g_sem_model_loaded.Release();
    m_hLoadMonitor.join();
}

void CModelProcess::thread_load_3dmodel_monitor(ThreeDMODEL* pModel)
{
    // Waiting for the exit signal doubles as the timer: each period that passes without it leads
    // to one progress update. If the program is exiting, the loop ends and the read is told to
    // stop.
    while (!g_sem_app_exit.Wait(m_loadMonitorPeriod)) {
        // The read is over, whether it succeeded or not; from here on the model must not be
        // touched by this thread.
        if (g_sem_model_loaded.Wait(std::chrono::milliseconds(1)))
            return;
        m_nOpen3DModel_CurFace = pModel->GetFacetsNum();
        m_nOpen3DModel_TotalFacet = pModel->m_nFacetEstimate.load();
    }
    pModel->StopReadModel();
}

// Judges the number of facets from the file size, before anything is parsed. A file that cannot be
// opened or measured gives 0, so the limit does not hold it back and the read itself decides.
std::int32_t CModelProcess::EstimateFileFacets(const std::wstring& path)
{
    std::ifstream file(ToUtf8(path), std::ios::binary);
    std::error_code error;
    const std::uintmax_t nSize = std::filesystem::file_size(ToUtf8(path), error);
    if (!file || error)
        return 0;
    std::array<char, 128> bytes{};
    file.seekg(84);
    file.read(bytes.data(), bytes.size());
    const auto nRead = static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
    // A byte above 0x7F among the up to 128 bytes read from offset 84 marks the file as binary;
    // plain ASCII text has none.
    const bool bBinary = std::any_of(bytes.begin(), bytes.begin() + nRead,
                                     [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    const auto nBody = static_cast<std::int64_t>(nSize) - 84;
    std::int64_t nFacets = 0;
    // Text is reckoned at 208 bytes a facet: 20884 bytes leave a body of 20800 and give 101. A
    // file shorter than 84 bytes has a negative body that divides to 0, so it counts as one facet.
    if (!bBinary)
        nFacets = nBody / 208 + 1;
    else if (nBody % 50 == 0 && nSize >= 284)
        nFacets = nBody / 50;
    // A binary STL file holds 50 bytes for each facet after its first 84, so 5084 bytes give 100.
    // A binary body that is no multiple of 50 keeps the estimate at 0. The result is capped before
    // it is narrowed.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(nFacets, std::numeric_limits<std::int32_t>::max()));
}

bool CModelProcess::ReadModel(ThreeDMODEL* pModel, const std::wstring& path)
{
    WriteLog(L"CModelProcess::ReadModel ", path);
    if (!pModel->Load(ToUtf8(path), std::filesystem::path(ToUtf8(path)).extension().string())) {
        WriteLog(L"CModelProcess::ReadModel error", path);
        return false;
    }
    // Ends the monitor before the list takes the model over, since from then on other code may
    // change or free it.
    EndLoadMonitor();
    m_bModelLoaded = 1;
    {
        const std::lock_guard lock(m_mutex);
        // Deselects the models already there before the new one joins the list, so none of them
        // stays selected beside it.
        for (ThreeDMODEL* pOther : m_lstModels)
            pOther->m_bSelected = 0;
        m_lstModels.push_back(pModel);
        pModel->m_nId = NewModelId();
        // The argument 1 keeps AutoPlace from recording a step of its own: Load3DModel has already
        // pushed one, and a single undo should take the file back.
        if (m_bAutoPlace != 0) {
            AutoPlace(1);
            pModel->m_matSaved = pModel->m_matModel;
        }
    }
    // The order matters: the manipulator copies the selection centre that the call before it
    // computes.
    UpdateSelectionBounds();
    ResetManipulator();
    UpdateSceneBounds();
    // Loading runs on its own thread, so the camera changes are handed to the view's thread.
    OnViewThread([] {
        if (GLDraw* pDraw = GLDraw::Instance()) {
            pDraw->ResetView();
            pDraw->FitCameraToModels();
            pDraw->UpdateMinZoom();
        }
    });
    return true;
}

std::wstring CModelProcess::AskSavePath()
{
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    // The answer can only arrive through the display thread. Waiting for it on that very thread
    // would block for good, so the result is an empty path there.
    if (display == nullptr || display->OnDisplayThread())
        return {};
    // The promise is shared because std::function requires a callable that can be copied, and a
    // promise can only be moved.
    auto answer = std::make_shared<std::promise<std::wstring>>();
    std::future<std::wstring> answered = answer->get_future();
    AskSavePath([answer](const std::wstring& path) { answer->set_value(path); });
    return answered.get();
}

void CModelProcess::AskSavePath(std::function<void(const std::wstring& path)> done)
{
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    if (display == nullptr) {
        // Without a display the callback still runs, with an empty path, so a caller waiting for
        // it is released.
        done({});
        return;
    }
    IShellDisplay::SaveFileRequest request;
    request.title = L"Save Model File";
    request.filters = {{L"Models (*.qv3)", L"*.qv3"}};
    request.defaultExtension = L".qv3";
    display->SaveFile(request, std::move(done));
}

// Writes the visible selected models, or all visible ones when none of them is selected, joined
// into one. Returns false for an empty path, for too many facets and for a failed write.
bool CModelProcess::SaveModel(const std::wstring& path)
{
    if (path.empty())
        return false;
    std::int64_t nSelectedFacets = 0;
    std::int64_t nOtherFacets = 0;
    bool bAnySelected = false;
    {
        const std::lock_guard lock(m_mutex);
        for (const ThreeDMODEL* pModel : m_lstModels) {
            if (!IsVisible(*pModel))
                continue;
            bAnySelected = bAnySelected || pModel->m_bSelected != 0;
            (pModel->m_bSelected != 0 ? nSelectedFacets : nOtherFacets) += pModel->m_nFacetCount;
        }
    }
    // Only the group that will be written is counted, and reaching the limit exactly is already
    // too much.
    if ((bAnySelected ? nSelectedFacets : nOtherFacets) >= kSaveFacetLimit) {
        ShowPopupTips(2, 0, TranslateText(L"ERROR"),
                      TranslateText(L"Can not Save more than 4 millon facets model"));
        return false;
    }
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bSceneReady = false;
    ThreeDMODEL* pSaved = ThreeDMODEL::NewModel(m_hWnd);
    std::vector<ThreeDMODEL*> copies;
    {
        const std::lock_guard lock(m_mutex);
        for (ThreeDMODEL* pModel : m_lstModels) {
            if (!IsVisible(*pModel) || (bAnySelected && pModel->m_bSelected == 0))
                continue;
            ThreeDMODEL* pCopy = ThreeDMODEL::NewModel(m_hWnd);
            copies.push_back(pCopy);
            pCopy->CopyFrom(*pModel);
            // The transform is worked into a copy, so the model in the scene keeps its own mesh
            // and matrix.
            pCopy->BakeTransform();
            pSaved->AddSTLModel(pCopy);
        }
    }
    for (ThreeDMODEL* pCopy : copies)
        ThreeDMODEL::FreeModel(pCopy);
    // The writer fills a new file beside the old one and puts it in its place only when it is
    // complete, so a failed save leaves the old file whole.
    const bool bWritten = pSaved->ExtractFacetForCSM(1, ToUtf8(path).c_str(), 1, nullptr, 0) != 0;
    ThreeDMODEL::FreeModel(pSaved);
    UpdateSelectionBounds();
    ResetManipulator();
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bSceneReady = true;
    return bWritten;
}

void CModelProcess::DeleteSelected()
{
    {
        const std::lock_guard lock(m_mutex);
        // Must come before the flags change: a delete step records only selected models, and the
        // loop below clears their selection.
        PushUndoStep(UndoStep::kDelete);
        for (ThreeDMODEL* pModel : m_lstModels) {
            if (pModel->m_bSelected == 0)
                continue;
            pModel->m_bSelected = 0;
            pModel->m_bDeleted = 1;
        }
    }
    // Asked after the lock has been released and the models hidden, so it reflects the scene as it
    // is now left.
    const bool bEmptied = IsSceneEmpty();
    ClearViewAfterDelete(bEmptied);
    if (bEmptied)
        ResetAndFitCamera();
    UpdateSceneBounds();
}

void CModelProcess::DeleteAll()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_lstModels.empty())
            return;
        // Selects exactly the visible models so that the step takes in those and no others. Models
        // deleted earlier stay out of it, so undoing this step does not bring them back.
        for (ThreeDMODEL* pModel : m_lstModels)
            pModel->m_bSelected = IsVisible(*pModel) ? 1 : 0;
        PushUndoStep(UndoStep::kDelete);
        for (ThreeDMODEL* pModel : m_lstModels) {
            pModel->m_bSelected = 0;
            pModel->m_bDeleted = 1;
        }
    }
    ClearViewAfterDelete(true);
    UpdateSceneBounds();
    ResetAndFitCamera();
}

// The slices and the model info may belong to models that are now hidden, so both are switched
// off. Operate mode 3 is set only when nothing is left to manipulate.
void CModelProcess::ClearViewAfterDelete(bool bNoManipulator)
{
    GLDraw* pDraw = GLDraw::Instance();
    if (pDraw == nullptr)
        return;
    pDraw->m_bShowModelInfo = 0;
    pDraw->m_bShowSlices = false;
    if (bNoManipulator)
        pDraw->m_nOperateMode = 3;
}

void CModelProcess::CopyModels(std::int32_t nCount)
{
    ShowViewCursor("wait");
    PushUndoStep(UndoStep::kAdd);
    // The sources are collected first because the copies go into the same list; later passes would
    // otherwise copy the copies.
    std::vector<ThreeDMODEL*> sources;
    double dLeftmost = kBoundsStart;
    {
        const std::lock_guard lock(m_mutex);
        for (ThreeDMODEL* pModel : m_lstModels) {
            if (!IsVisibleSelected(*pModel))
                continue;
            sources.push_back(pModel);
            dLeftmost = std::min(dLeftmost, pModel->m_dMin[0]);
        }
    }
    for (std::int32_t nPass = 0; nPass < nCount; ++nPass) {
        // Puts the leftmost source 10 beyond the right edge of all that is visible. With a single
        // source from 10 to 30 the first shift is 30 + 10 - 10 = 30, placing a copy at 40 to 60,
        // and the second is 60, placing one at 70 to 90. Computed once per pass, so the copies
        // keep their arrangement among themselves.
        const float fShift = static_cast<float>(GetVisibleBox2D().ptMax.x + kPartGap - dLeftmost);
        for (ThreeDMODEL* pSource : sources) {
            ThreeDMODEL* pCopy = ThreeDMODEL::NewModel(m_hWnd);
            pCopy->CopyFrom(*pSource);
            pCopy->m_bSelected = 1;
            pCopy->m_nId = NewModelId();
            // A plain move does not depend on the selection centre, as the two translations by it
            // in ApplyTransformStep cancel out.
            Step(*pCopy, kNoRotation, {fShift, 0.0f, 0.0f}, kNoScale);
            pCopy->m_matSaved = pCopy->m_matModel;
            if (pSource->m_bMirrored != 0) {
                const glm::vec3 centre = Vec(pCopy->WorldBox().Center());
                pCopy->m_matSaved = Translation(centre) * glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f)) *
                                    Translation(-centre) * pCopy->m_matModel;
            }
            const std::lock_guard lock(m_mutex);
            m_lstModels.push_back(pCopy);
        }
    }
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
    OnViewThread([] {
        if (GLDraw* pDraw = GLDraw::Instance())
            pDraw->FitCameraToModels();
    });
    UpdateSelectionBounds();
    ResetManipulator();
    ShowViewCursor(nullptr);
    if (m_bParamPageOpen != 0)
        CheckBounds();
}

// Sets the pointer shape over the view; null gives back the inherited one. The name may be used
// after this call has returned, so it must live on, as a string literal does.
void CModelProcess::ShowViewCursor(const char* pName) const
{
    if (m_hWnd == nullptr)
        return;
    GtkWidget* view = GTK_WIDGET(const_cast<void*>(m_hWnd));
    const auto show = [view, pName] {
        GdkWindow* window = gtk_widget_get_window(view);
        // A widget has no window until it is realised; there is nothing to set then.
        if (window == nullptr)
            return;
        GdkDisplay* display = gtk_widget_get_display(view);
        GdkCursor* cursor = pName != nullptr ? gdk_cursor_new_from_name(display, pName) : nullptr;
        gdk_window_set_cursor(window, cursor);
        // The window keeps its own reference to the cursor, so the one obtained here is given
        // back.
        if (cursor != nullptr)
            g_object_unref(cursor);
        // Shown now, while the view's thread is still busy with the work in hand.
        gdk_display_flush(display);
    };
    const std::shared_ptr<utils::win::DispatchContext> context = utils::win::DispatchContext::Of(m_hWnd);
    // On the view's own thread it runs at once: posted work would wait until the long operation is
    // over and the wait cursor would show too late.
    if (context != nullptr && context->IsOwnerThread())
        show();
    else
        OnViewThread(show);
}

void CModelProcess::RedrawView() const
{
    if (m_hWnd == nullptr)
        return;
    GtkWidget* view = GTK_WIDGET(const_cast<void*>(m_hWnd));
    // GTK may be called only from its own thread, while this method is also used by the loader.
    OnViewThread([view] { gtk_widget_queue_draw(view); });
}

void CModelProcess::ResetAndFitCamera() const
{
    OnViewThread([] {
        if (GLDraw* pDraw = GLDraw::Instance()) {
            pDraw->ResetView();
            pDraw->FitCameraToModels();
        }
    });
}

void CModelProcess::GetModelInfoList(std::list<ModelInfo>& list)
{
    list.clear();
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (!IsVisible(*pModel))
            continue;
        // Three vertices are stored for each facet, so a third of their number is the facet count.
        list.push_back({pModel->m_Status.szFileName, pModel->m_nVertexCount / 3, pModel->m_fSize[0],
                        pModel->m_fSize[1], pModel->m_fSize[2]});
    }
}

// Lays the visible models out side by side, centres the whole group on the plate and sets each
// model down on it. A nonzero nNoUndo leaves the history alone. Returns false when nothing is
// visible.
bool CModelProcess::AutoPlace(std::int32_t nNoUndo)
{
    const std::lock_guard lock(m_mutex);
    if (nNoUndo == 0)
        PushUndoStep(UndoStep::kTransform);
    std::vector<ThreeDMODEL*> models;
    std::copy_if(m_lstModels.begin(), m_lstModels.end(), std::back_inserter(models),
                 [](const ThreeDMODEL* pModel) { return IsVisible(*pModel); });
    if (models.empty())
        return false;

    std::vector<CPoint3D> sizes;
    double dLargest = 0.0;
    for (const ThreeDMODEL* pModel : models) {
        const CPoint3D size = pModel->WorldBox().Size();
        // The layout gets each part with the gap already added, so it can pack the enlarged parts
        // edge to edge.
        sizes.emplace_back(size.x + kPartGap, size.y + kPartGap, size.z + kPartGap);
        dLargest = std::max(dLargest, std::max(size.x, size.y) + kPartGap);
    }
    std::vector<CPoint3D> placements(models.size());
    LayoutParam layout{};
    layout.nPartCount = static_cast<int>(models.size());
    layout.pPartSize = sizes.data();
    layout.pPlacement = placements.data();
    layout.dMaxPartSize = dLargest;
    // The plate's size is twice the way from its corner to its centre: 2 * (105.5 - 6) = 199 in x
    // and 2 * (-132.5 + 262) = 259 in y for the initial plate.
    layout.dPlateX = 2.0 * (m_fPlateCenter[0] - m_fPlateCorner[0]);
    layout.dPlateY = 2.0 * (m_fPlateCenter[1] - m_fPlateCorner[1]);
    layout.dPlateZ = 2.0 * (m_fPlateCenter[2] - m_fPlateCorner[2]);
    AutoLayout2D(&layout);

    std::array<float, 2> fMin{kBoundsStart, kBoundsStart};
    std::array<float, 2> fMax{-kBoundsStart, -kBoundsStart};
    for (std::size_t i = 0; i < models.size(); ++i) {
        ThreeDMODEL& model = *models[i];
        // The layout marks a part it has turned by a quarter with z = 1, so z is no height here.
        if (placements[i].z == 1.0)
            Step(model, {0.0f, 0.0f, 90.0f}, kNoMove, kNoScale);
        // Read only after the turn. The turn is about the selection centre, not the model's own,
        // so it may carry the model elsewhere; measuring now makes the move below land right in
        // either case.
        const CPoint3D centre = StoredBox(model).Center();
        Step(model, kNoRotation,
             {static_cast<float>(placements[i].x - centre.x), static_cast<float>(placements[i].y - centre.y),
              static_cast<float>(-centre.z)},
             kNoScale);
        for (std::size_t a = 0; a < 2; ++a) {
            fMin[a] = std::min(fMin[a], static_cast<float>(model.m_dMin[a]));
            fMax[a] = std::max(fMax[a], static_cast<float>(model.m_dMax[a]));
        }
    }
    // Centre of all the placed boxes together, which the next loop brings onto the plate's centre.
    const float cx = (fMax[0] - fMin[0]) * 0.5f + fMin[0];
    const float cy = (fMax[1] - fMin[1]) * 0.5f + fMin[1];
    for (ThreeDMODEL* pModel : models) {
        // The same x and y shift for every model keeps the layout intact, while z differs so that
        // each one's underside meets the plate.
        Step(*pModel, kNoRotation,
             {m_fPlateCenter[0] - cx, m_fPlateCenter[1] - cy,
              static_cast<float>(m_fPlateCorner[2] - pModel->m_dMin[2])},
             kNoScale);
    }
    UpdateSelectionBounds();
    ResetManipulator();
    UpdateSceneBounds();
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
    if (m_bParamPageOpen != 0)
        CheckBounds();
    return true;
}

// Hands out the smallest number not in use. Nothing here takes an id back when its model is freed,
// so an id in an undo step does not come to mean another model.
std::int32_t CModelProcess::NewModelId()
{
    const std::lock_guard lock(m_mutex);
    std::int32_t nId = 0;
    while (std::find(m_lstIds.begin(), m_lstIds.end(), nId) != m_lstIds.end())
        ++nId;
    m_lstIds.push_back(nId);
    return nId;
}

// The list is a copy but the models are not: its pointers hold only until a model is freed, and
// hidden models and previews are among them.
std::list<ThreeDMODEL*> CModelProcess::GetModelList() const
{
    const std::lock_guard lock(m_mutex);
    return m_lstModels;
}

// Hidden models count as well, as they still hold their facets until the history lets go of them.
std::int32_t CModelProcess::GetTotalFacets() const
{
    const std::lock_guard lock(m_mutex);
    std::int32_t nTotal = 0;
    for (const ThreeDMODEL* pModel : m_lstModels)
        nTotal += pModel->m_nFacetCount;
    return nTotal;
}

// Takes a snapshot before a change: matrix, mirror flag and deleted flag under each model's id.
// Meshes are not recorded, so an operation that alters a mesh cannot be undone this way. Must be
// called before the change, as selection and flags are read here.
void CModelProcess::PushUndoStep(std::int32_t nKind)
{
    const std::lock_guard lock(m_mutex);
    UndoStep step;
    step.nKind = nKind;
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsPreview(*pModel))
            continue;
        const bool bSelected = pModel->m_bSelected != 0;
        // Undoing a delete should touch only the models it hid, not the placement of the others.
        if (nKind == UndoStep::kDelete && !bSelected)
            continue;
        step.mapModels[pModel->m_nId] = {pModel->m_matModel, pModel->m_bMirrored,
                                         pModel->m_bDeleted != 0 ? 1 : 0};
        // A merge takes exactly the visible selected models.
        if (nKind == UndoStep::kMerge && IsVisibleSelected(*pModel))
            step.vecMerged.push_back(pModel->m_nId);
    }
    m_vecUndo.push_back(std::move(step));
    TrimUndoHistory();
}

// Drops the oldest steps beyond the depth limit. With a delete or merge step goes the last chance
// to show the models it hid, so these are freed.
void CModelProcess::TrimUndoHistory()
{
    const std::lock_guard lock(m_mutex);
    while (m_vecUndo.size() > kUndoDepth) {
        // Moved out first because the entry is erased while the step is still needed to pick the
        // models.
        const UndoStep step = std::move(m_vecUndo.front());
        m_vecUndo.erase(m_vecUndo.begin());
        if (m_lstModels.size() == 1)
            continue;
        if (step.nKind == UndoStep::kDelete) {
            FreeModelsIf([&step](const ThreeDMODEL& model) {
                return !IsPreview(model) && !IsVisible(model) && step.mapModels.count(model.m_nId) != 0;
            });
        } else if (step.nKind == UndoStep::kMerge) {
            // A merge step records all the models, so the list of merged ones decides here; going
            // by the record would also free models hidden by a later delete that can still be
            // undone.
            FreeModelsIf([&step](const ThreeDMODEL& model) {
                return !IsPreview(model) && !IsVisible(model) &&
                       std::find(step.vecMerged.begin(), step.vecMerged.end(), model.m_nId) !=
                           step.vecMerged.end();
            });
        }
    }
}

void CModelProcess::ClearUndoHistory()
{
    const std::lock_guard lock(m_mutex);
    m_vecUndo.clear();
}

void CModelProcess::Undo()
{
    const std::lock_guard lock(m_mutex);
    if (m_vecUndo.empty())
        return;
    const UndoStep& step = m_vecUndo.back();
    // A model the step does not know was added after it was recorded.
    const auto bAddedSince = [&step](const ThreeDMODEL& model) {
        return step.mapModels.count(model.m_nId) == 0;
    };
    switch (step.nKind) {
    case UndoStep::kAdd:
        // Previews go too: they never appear in a step and are not meant to outlive the addition
        // being taken back.
        FreeModelsIf([&](const ThreeDMODEL& model) { return IsPreview(model) || bAddedSince(model); });
        break;
    case UndoStep::kMerge:
        // Frees the joined model, then shows the originals again: their deleted flags were
        // recorded before the merge hid them.
        FreeModelsIf([&](const ThreeDMODEL& model) { return !IsPreview(model) && bAddedSince(model); });
        RestoreModels(step);
        break;
    default:
        // Covers transforms and deletes alike, since matrix and deleted flag are both in the
        // record. Restored models come back unselected after a delete.
        RestoreModels(step);
        break;
    }
    UpdateSelectionBounds();
    ResetManipulator();
    // Comes last because step refers to this very entry.
    m_vecUndo.pop_back();
}

void CModelProcess::ReleaseSelect()
{
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels)
        pModel->m_bSelected = 0;
}

void CModelProcess::MergeModels()
{
    const std::lock_guard lock(m_mutex);
    const auto nSelected =
        std::count_if(m_lstModels.begin(), m_lstModels.end(),
                      [](const ThreeDMODEL* pModel) { return IsVisibleSelected(*pModel); });
    // Joining fewer than two models would change nothing, so no step is recorded either.
    if (nSelected < 2)
        return;
    // Has to precede the loop, which hides and deselects the very models the step must list as
    // merged.
    PushUndoStep(UndoStep::kMerge);
    ThreeDMODEL* pMerged = ThreeDMODEL::NewModel(m_hWnd);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (!IsVisibleSelected(*pModel))
            continue;
        ThreeDMODEL* pCopy = ThreeDMODEL::NewModel(m_hWnd);
        pCopy->CopyFrom(*pModel);
        pModel->m_bDeleted = 1;
        pModel->m_bSelected = 0;
        // Each model has its own matrix, so the copy's coordinates are brought into the scene's
        // frame before the meshes are joined.
        pCopy->BakeTransform();
        pMerged->AddSTLModel(pCopy);
        ThreeDMODEL::FreeModel(pCopy);
    }
    pMerged->m_bSelected = 1;
    pMerged->BuildDrawArrays();
    pMerged->m_bRebuildBuffers = 1;
    pMerged->m_bRefreshBuffers = 1;
    pMerged->ResetFrame();
    pMerged->m_nId = NewModelId();
    pMerged->UpdateBox();
    // Added only after the loop over the same list is done, so the joined model cannot be visited
    // by it.
    m_lstModels.push_back(pMerged);
    UpdateSelectionBounds();
    ResetManipulator();
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
}

// Works from the stored boxes, so it must run after UpdateBox for any change to show. Other
// methods turn and scale about the centre computed here.
void CModelProcess::UpdateSelectionBounds()
{
    const std::lock_guard lock(m_mutex);
    const auto bounds = StoredBounds(IsVisibleSelected);
    const std::array<float, 3>& fMin = bounds[0];
    const std::array<float, 3>& fMax = bounds[1];
    m_boxSelection = CBoundBox3D(CPoint3D(fMin[0], fMin[1], fMin[2]), CPoint3D(fMax[0], fMax[1], fMax[2]));
    m_ptSelMax = m_boxSelection.ptMax;
    // With nothing selected the bounds keep their start values and the formula gives (-2147483648
    // - 2147483648) * 0.5 + 2147483648 = 0, so the centre falls on the origin instead of far away.
    const auto centre = [&](int a) { return static_cast<double>((fMax[a] - fMin[a]) * 0.5f + fMin[a]); };
    m_ptSelCenter = CPoint3D(centre(0), centre(1), centre(2));
}

// Puts the handles on the selection centre and the shown values back to no change. It copies the
// centre last computed, so UpdateSelectionBounds normally goes first.
void CModelProcess::ResetManipulator()
{
    CDrawOnGL* pManipulator = CDrawOnGL::Instance();
    if (pManipulator == nullptr)
        return;
    const glm::vec3 centre = Vec(GetSelectionCentre());
    for (int a = 0; a < 3; ++a) {
        pManipulator->m_fCenter[a] = centre[a];
        pManipulator->m_fShownScale[a] = 1.0f;
        pManipulator->m_nShownOffset[a] = 0;
        pManipulator->m_nShownRotation[a] = 0;
    }
}

CPoint3D CModelProcess::GetSelectionCentre() const
{
    const std::lock_guard lock(m_mutex);
    return m_ptSelCenter;
}

// Read from right to left: the model's own matrix, shift of the centre to the origin, scale,
// rotation, shift back, move. With centre 10 and scale 2, x = 12 becomes 2, then 4, then 14. The
// step is applied in scene axes, not the model's own.
void CModelProcess::ApplyTransformStep(ThreeDMODEL& model)
{
    const glm::vec3 centre = Vec(GetSelectionCentre());
    model.m_matModel = Translation(Vec(model.m_fMoveStep)) * Translation(centre) *
                       Rotations(model.m_fRotateStep) * glm::scale(glm::mat4(1.0f), Vec(model.m_fScaleStep)) *
                       Translation(-centre) * model.m_matModel;
}

void CModelProcess::RotateSelected(float x, float y, float z)
{
    PushUndoStep(UndoStep::kTransform);
    UpdateSelectionBounds();
    ResetManipulator();
    TransformSelected({x, y, z}, kNoMove, kNoScale);
    // Comes after ResetManipulator, which would otherwise set the shown angles back to 0.
    ShowWhole(&CDrawOnGL::m_nShownRotation, x, y, z);
}

void CModelProcess::MoveSelected(float x, float y, float z)
{
    PushUndoStep(UndoStep::kTransform);
    UpdateSelectionBounds();
    ResetManipulator();
    TransformSelected(kNoRotation, {x, y, z}, kNoScale);
    ShowWhole(&CDrawOnGL::m_nShownOffset, x, y, z);
}

void CModelProcess::ScaleSelected(float x, float y, float z)
{
    // A factor of 0 would flatten the model, and no later scaling could bring the lost extent
    // back.
    if (x == 0.0f || y == 0.0f || z == 0.0f)
        return;
    PushUndoStep(UndoStep::kTransform);
    UpdateSelectionBounds();
    ResetManipulator();
    const std::lock_guard lock(m_mutex);
    TransformSelected(kNoRotation, kNoMove, {x, y, z});
    // An odd number of negative factors reverses the winding of the facets: (-1, 1, 1) does, while
    // (-1, -1, 1) is only a half turn and leaves the flag alone.
    if (x * y * z < 0.0f) {
        for (ThreeDMODEL* pModel : m_lstModels) {
            if (pModel->m_bSelected != 0)
                pModel->m_bMirrored = pModel->m_bMirrored != 0 ? 0 : 1;
        }
    }
    ShowScale(x, y, z);
    UpdateViewZoom();
}

void CModelProcess::ToInch()
{
    ConvertUnits(kMillimetres, kInches, kToInch);
}

void CModelProcess::ToMillimetre()
{
    ConvertUnits(kInches, kMillimetres, kToMillimetre);
}

// Models not in the nFrom unit are passed over, so asking twice does not scale twice. Going to
// inches turns a length of 100 into 3.937. All scale about one common centre, so their distances
// shrink or grow with them.
void CModelProcess::ConvertUnits(std::int32_t nFrom, std::int32_t nTo, float fFactor)
{
    PushUndoStep(UndoStep::kTransform);
    UpdateSelectionBounds();
    ResetManipulator();
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (pModel->m_bSelected == 0 || pModel->m_nUnit != nFrom)
            continue;
        Step(*pModel, kNoRotation, kNoMove, {fFactor, fFactor, fFactor});
        pModel->m_nUnit = nTo;
    }
    ShowScale(fFactor, fFactor, fFactor);
    UpdateViewZoom();
}

// Without a view the work runs at once on the calling thread; with one it is posted and may run
// after the caller has returned. Work must therefore not capture references to locals.
void CModelProcess::OnViewThread(std::function<void()> work) const
{
    if (m_hWnd == nullptr) {
        work();
        return;
    }
    utils::win::MakeUIDispatch(std::move(work))->Post(m_hWnd);
}

void CModelProcess::UpdateViewZoom() const
{
    OnViewThread([] {
        if (GLDraw* pDraw = GLDraw::Instance())
            pDraw->UpdateMinZoom();
    });
}

// Moves every model in the list, unselected and hidden ones included, and records no undo step.
void CModelProcess::MoveAll(float x, float y, float z)
{
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels) {
        UpdateSelectionBounds();
        ResetManipulator();
        Step(*pModel, kNoRotation, {x, y, z}, kNoScale);
    }
}

void CModelProcess::MirrorSelected()
{
    // A drag in progress is worked in first, so that the mirroring applies to the models as they
    // are seen.
    CommitDragTransform();
    PushUndoStep(UndoStep::kTransform);
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
    const std::lock_guard lock(m_mutex);
    // Factors of -1 on all three axes reflect each point through the selection centre. Their
    // product is negative, so the winding reverses and the flags below have to follow.
    TransformSelected(kNoRotation, kNoMove, {-1.0f, -1.0f, -1.0f});
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (pModel->m_bSelected != 0)
            pModel->m_bMirrored = pModel->m_bMirrored != 0 ? 0 : 1;
    }
}

void CModelProcess::SetDragTranslation(float x, float y, float z)
{
    // Replaces the former value: drags report the whole way from their start, not increments. The
    // models keep their matrices until CommitDragTransform.
    m_fPendingMove = {x, y, z};
    ShowWhole(&CDrawOnGL::m_nShownOffset, x, y, z);
}

void CModelProcess::SetDragRotation(float x, float y, float z)
{
    m_fPendingRotate = {x, y, z};
    ShowWhole(&CDrawOnGL::m_nShownRotation, x, y, z);
}

void CModelProcess::SetDragScale(float x, float y, float z)
{
    m_fPendingScale = {x, y, z};
    ShowScale(x, y, z);
}

void CModelProcess::ShowScale(float x, float y, float z)
{
    if (CDrawOnGL* pManipulator = CDrawOnGL::Instance()) {
        pManipulator->m_fShownScale[0] = x;
        pManipulator->m_fShownScale[1] = y;
        pManipulator->m_fShownScale[2] = z;
    }
}

// The transform of a drag that is not yet committed, for drawing only. It scales after rotating,
// whereas ApplyTransformStep scales first; the two agree while at most one of them is pending.
glm::mat4 CModelProcess::BuildDragMatrix() const
{
    const glm::vec3 centre = Vec(GetSelectionCentre());
    return Translation(Vec(m_fPendingMove)) * Translation(centre) *
           glm::scale(glm::mat4(1.0f), Vec(m_fPendingScale)) * Rotations(m_fPendingRotate) *
           Translation(-centre);
}

// Makes the pending drag permanent. It also runs when nothing is pending; the step is then the
// identity.
void CModelProcess::CommitDragTransform()
{
    CDrawOnGL* pManipulator = CDrawOnGL::Instance();
    // Recorded only while a handle is active, so calls outside a drag add no empty steps to the
    // history.
    if (pManipulator != nullptr && pManipulator->m_nActivePart != CDrawOnGL::kPartNone)
        PushUndoStep(UndoStep::kTransform);
    // Uses the pending values before they are cleared below; left standing, they would be applied
    // a second time by drawing and by the next commit.
    TransformSelected(m_fPendingRotate, m_fPendingMove, m_fPendingScale);
    const GLDraw* pDraw = GLDraw::Instance();
    if (pDraw != nullptr && pDraw->m_nOperateMode != 0) {
        UpdateSelectionBounds();
        ResetManipulator();
    }
    m_fPendingMove = kNoMove;
    m_fPendingScale = kNoScale;
    m_fPendingRotate = kNoRotation;
    if (pManipulator != nullptr) {
        for (int a = 0; a < 3; ++a) {
            pManipulator->m_nShownOffset[a] = 0;
            pManipulator->m_fShownScale[a] = 1.0f;
            pManipulator->m_nShownRotation[a] = 0;
        }
    }
}

// With no visible model the box comes back inverted, its minimum above its maximum, so callers
// must not take it for a real area.
CBoundBox2D CModelProcess::GetVisibleBox2D() const
{
    const auto [fMin, fMax] = StoredBounds(IsVisible);
    return CBoundBox2D(CPoint2D(fMin[0], fMin[1]), CPoint2D(fMax[0], fMax[1]));
}

CBoundBox3D CModelProcess::GetSceneBox() const
{
    const std::lock_guard lock(m_mutex);
    // Starting from the plate keeps the box meaningful when there are no models.
    CBoundBox3D box = PlateBox();
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsVisible(*pModel))
            box += pModel->WorldBox();
    }
    return box;
}

void CModelProcess::FitSceneToView()
{
    ApplySceneBox(GetSceneBox());
}

// Same union as GetSceneBox, but from the bounds stored in the models, so these must be up to
// date.
void CModelProcess::UpdateSceneBounds()
{
    const std::lock_guard lock(m_mutex);
    CBoundBox3D box = PlateBox();
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsVisible(*pModel))
            box += StoredBox(*pModel);
    }
    ApplySceneBox(box);
}

// Colours each visible model by whether it can be printed where it stands, and selects it so that
// the select colour is the one drawn. The models are measured anew through WorldBox.
void CModelProcess::CheckBounds()
{
    CBoundBox3D plate = PlateBox();
    plate.ptMin =
        CPoint3D(plate.ptMin.x - kPlateMargin, plate.ptMin.y - kPlateMargin, plate.ptMin.z - kPlateMargin);
    plate.ptMax =
        CPoint3D(plate.ptMax.x + kPlateMargin, plate.ptMax.y + kPlateMargin, plate.ptMax.z + kPlateMargin);
    double dNozzle = 0.0;
    // If the nozzle height is unknown, the height of the enlarged plate box takes its place.
    if (!m_printLimits.nozzleHeight || !m_printLimits.nozzleHeight(dNozzle))
        dNozzle = plate.ptMax.z - plate.ptMin.z;
    const double dLayer = LayerThickness(m_printLimits);

    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (!IsVisible(*pModel))
            continue;
        const CBoundBox3D b = pModel->WorldBox();
        const CPoint3D size = b.Size();
        // With a nozzle at 210 and layers of 0.3, seven layers take 2.1, so a model may be at most
        // 207.9 high. A model thinner than one layer in any direction fails too. An unknown layer
        // thickness is 0 and adds nothing to either test.
        const bool bUnprintable = size.z + kLayersBelowNozzle * dLayer > dNozzle || dLayer > size.x ||
                                  dLayer > size.y || dLayer > size.z;
        if (bUnprintable) {
            pModel->m_bOutside = 1;
            pModel->m_fSelectColor = kOutsideColor;
        } else if (FootprintOf(b, plate) != Footprint::Inside) {
            pModel->m_fSelectColor = kOutsideColor;
        } else {
            pModel->m_fSelectColor = kInsideColor;
            pModel->m_bOutside = 0;
        }
        pModel->m_bSelected = 1;
        if (b.ptMin.z < plate.ptMin.z || b.ptMax.z > plate.ptMax.z)
            pModel->m_bOutside = 1;
    }
}

void CModelProcess::SliceAll(SliceProgress* pProgress, CBoundBox2D clip)
{
    std::vector<ThreeDMODEL*> models;
    {
        const std::lock_guard lock(m_mutex);
        // Baking below works each matrix into its mesh, so matrices kept in the history would no
        // longer fit the models.
        ClearUndoHistory();
        m_nTotalLayers = 0;
        // Switched off for the whole run, so the view does not show slices that are being
        // replaced.
        SetSliceFlags(false);
        std::copy_if(m_lstModels.begin(), m_lstModels.end(), std::back_inserter(models),
                     [](const ThreeDMODEL* pModel) { return IsVisible(*pModel); });
    }
    for (ThreeDMODEL* pModel : models) {
        {
            // Locked only while the mesh is rewritten. The slicing itself runs without the lock so
            // that drawing can go on, which means no model may be freed until the loop is done.
            const std::lock_guard lock(m_mutex);
            pModel->m_LayerModel.ReleaseLayerList();
            pModel->BakeTransform();
            pModel->BuildDrawArrays();
            pModel->m_bRefreshBuffers = 1;
            pModel->ResetFrame();
            pModel->UpdateBox();
        }
        SlicerSTL(pModel, &pModel->m_LayerModel, &pModel->m_SliceParam, pProgress, clip);
        m_nTotalLayers += pModel->m_LayerModel.GetLayerCount();
    }
    const std::lock_guard lock(m_mutex);
    SetSliceFlags(true);
}

void CModelProcess::SetSliceFlags(bool bSliced)
{
    if (GLDraw* pDraw = GLDraw::Instance()) {
        pDraw->m_bSceneReady = bSliced;
        pDraw->m_bShowSlices = bSliced;
        pDraw->SceneChanged();
    }
}

// Holds the lock through the whole repair because the meshes change under it; drawing and other
// operations wait. The draw arrays are rebuilt afterwards since they come from the mesh.
void CModelProcess::FixModels(int* pProgress)
{
    const std::lock_guard lock(m_mutex);
    if (m_lstModels.empty())
        return;
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (pModel->m_bSelected == 0)
            continue;
        FixSTL(pModel, pProgress);
        pModel->BuildDrawArrays();
        pModel->m_bRefreshBuffers = 1;
    }
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
}

bool CModelProcess::MakeImageModel()
{
    ImageModle* pImage = ImageModle::Instance();
    if (pImage == nullptr || !pImage->BuildRelief() || pImage->m_surfaces.empty())
        return false;
    // Half the relief's width on the plate: 800 samples of 0.25 are 200 wide, so this is 100.
    const float fHalfWidth = 0.5f * kReliefSample * static_cast<float>(pImage->m_lumivex.m_nSampleWidth);
    const float fHalfHeight = 0.5f * kReliefSample * static_cast<float>(pImage->m_lumivex.m_nSampleHeight);
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(m_hWnd);
    pModel->m_vecReliefTriangles = pImage->m_surfaces;
    pModel->m_nFacetCount = static_cast<std::int32_t>(pModel->m_vecReliefTriangles.size());
    pModel->m_nVertexCount = 3 * pModel->m_nFacetCount;
    m_bModelLoaded = 1;

    const std::lock_guard lock(m_mutex);
    // ApplyTransformStep scales about this centre. Set to the origin, it lets the move below be
    // worked out without regard to an earlier selection.
    m_ptSelCenter = CPoint3D(0.0, 0.0, 0.0);
    pModel->m_bRelief = 1;
    pModel->m_fRotateStep = kNoRotation;
    // The move follows the scaling. With 800 samples and the plate's centre at 105.5 it is 5.5, so
    // x = 400 becomes 100 and lands on 105.5.
    pModel->m_fMoveStep = {m_fPlateCenter[0] - fHalfWidth, m_fPlateCenter[1] - fHalfHeight, 0.0f};
    pModel->m_fScaleStep = {kReliefSample, kReliefSample, 1.0f};
    pModel->m_dMin = {-fHalfWidth, -fHalfHeight, 0.0};
    pModel->m_dMax = {fHalfWidth, fHalfHeight, 0.0};
    pModel->m_bSelected = 1;
    ApplyTransformStep(*pModel);
    m_lstModels.push_back(pModel);
    return true;
}

// Replaces each preview by a full model built from its triangles. Building takes place outside the
// lock on copied data, so the list may change meanwhile and the preview is looked up again before
// and after. Returns false when a build yields nothing.
bool CModelProcess::CommitReliefModels(ReliefBuild& build)
{
    PushUndoStep(UndoStep::kAdd);
    std::vector<ThreeDMODEL*> previews;
    {
        const std::lock_guard lock(m_mutex);
        std::copy_if(m_lstModels.begin(), m_lstModels.end(), std::back_inserter(previews),
                     [](const ThreeDMODEL* pModel) { return IsPreview(*pModel); });
    }
    for (ThreeDMODEL* pPreview : previews) {
        std::vector<Surface> triangles;
        glm::mat4 placement;
        {
            const std::lock_guard lock(m_mutex);
            if (std::find(m_lstModels.begin(), m_lstModels.end(), pPreview) == m_lstModels.end())
                continue;
            triangles = pPreview->m_vecReliefTriangles;
            placement = pPreview->m_matModel;
        }
        ThreeDMODEL* pModel = BuildReliefModel(triangles, build);
        if (pModel == nullptr) {
            // Takes back the whole commit, not just this model: the step pushed above frees the
            // models already built as well as the remaining previews.
            Undo();
            return false;
        }
        pModel->m_nId = NewModelId();
        pModel->m_bRelief = 0;
        pModel->m_matModel = placement;
        pModel->m_bSelected = 1;
        pModel->BakeTransform();
        pModel->BuildDrawArrays();
        pModel->m_bRebuildBuffers = 1;
        pModel->ResetFrame();
        pModel->UpdateBox();

        const std::lock_guard lock(m_mutex);
        const auto found = std::find(m_lstModels.begin(), m_lstModels.end(), pPreview);
        // Tells DrawModels to stay away while the entry is being exchanged.
        m_bReliefBusy = 1;
        if (found != m_lstModels.end()) {
            *found = pModel;
            ThreeDMODEL::FreeModel(pPreview);
        } else {
            // The preview was removed during the build, so its successor is not wanted and has no
            // other owner.
            ThreeDMODEL::FreeModel(pModel);
        }
        m_bReliefBusy = 0;
    }
    OnViewThread([] {
        if (GLDraw* pDraw = GLDraw::Instance())
            pDraw->FitCameraToModels();
    });
    return true;
}

// Null means there were no triangles or the build did not complete; the unfinished model is
// already freed then. Otherwise the model belongs to the caller, who has to put it in the list or
// free it.
ThreeDMODEL* CModelProcess::BuildReliefModel(const std::vector<Surface>& triangles, ReliefBuild& build)
{
    if (triangles.empty())
        return nullptr;
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(m_hWnd);
    pModel->m_nFacetCount = static_cast<std::int32_t>(triangles.size());
    pModel->m_nVertexCount = 3 * pModel->m_nFacetCount;
    if (!pModel->BuildFromTriangles(triangles, build.cancel.load())) {
        ThreeDMODEL::FreeModel(pModel);
        return nullptr;
    }
    build.done = 1;
    m_bModelLoaded = 1;
    return pModel;
}

void CModelProcess::DiscardReliefModels()
{
    const std::lock_guard lock(m_mutex);
    FreeModelsIf(IsPreview);
}

void CModelProcess::AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount, bool bAssign)
{
    colors.clear();
    const std::lock_guard lock(m_mutex);
    std::vector<ThreeDMODEL*> models;
    std::copy_if(m_lstModels.begin(), m_lstModels.end(), std::back_inserter(models),
                 [](const ThreeDMODEL* pModel) { return IsVisible(*pModel); });
    nCount = static_cast<std::int32_t>(models.size());
    // The colours are noted before the block below resets them, so a call without assigning still
    // reports what was on screen.
    std::vector<std::array<float, 4>> shown;
    for (const ThreeDMODEL* pModel : models)
        shown.push_back(pModel->m_fSelectColor);
    // Only the first call after a reset keeps the selection. Since this method selects every
    // visible model, a second saving would overwrite the user's selection with that.
    if (g_bRandomColorState.exchange(1) == 0) {
        for (ThreeDMODEL* pModel : models) {
            pModel->m_bKeptSelected = pModel->m_bSelected;
            pModel->m_fColor = pModel->m_fBaseColor;
            pModel->m_fSelectColor = pModel->m_fBaseSelectColor;
        }
    }
    std::set<std::uint32_t> taken;
    for (std::size_t i = 0; i < models.size(); ++i) {
        ThreeDMODEL& model = *models[i];
        std::array<float, 4> color = shown[i];
        if (bAssign) {
            const std::uint32_t nColor = NewRandomColor(taken);
            // Takes one byte and maps it to 0..1: for 0xFF8000, shift 16 gives 255 / 255 = 1,
            // shift 8 gives 128 / 255 = 0.502 and shift 0 gives 0.
            const auto part = [nColor](int nShift) { return static_cast<float>(nColor >> nShift & 0xFFu) / 255.0f; };
            color = {part(16), part(8), part(0), 1.0f};
            model.m_fSelectColor = color;
        }
        // Selected models are drawn in the select colour, which is the one assigned here.
        model.m_bSelected = 1;
        colors.push_back({model.m_nId, color[0], color[1], color[2], 1.0f});
    }
}

void CModelProcess::GetModelIdList(std::list<std::int32_t>& ids) const
{
    ids.clear();
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsVisible(*pModel))
            ids.push_back(pModel->m_nId);
    }
}

void CModelProcess::SetModelSliceParam(std::int32_t nId, SliceParam param)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_lstModels.begin(), m_lstModels.end(),
                                        [nId](const ThreeDMODEL* pModel) { return pModel->m_nId == nId; });
        if (found != m_lstModels.end())
            (*found)->m_SliceParam = param;
    }
    // Ends this round of colouring, whether or not the id was found, so the next
    // AssignRandomColors keeps the selection afresh.
    g_bRandomColorState = 0;
}

void CModelProcess::SetAllSliceParams(const SliceParam& param)
{
    {
        const std::lock_guard lock(m_mutex);
        for (ThreeDMODEL* pModel : m_lstModels) {
            if (IsVisible(*pModel))
                pModel->m_SliceParam = param;
        }
    }
    g_bRandomColorState = 0;
}

// When no model has the id the result is false and param stays untouched. Hidden models are found
// as well.
bool CModelProcess::GetModelSliceParam(std::int32_t nId, SliceParam& param) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_lstModels.begin(), m_lstModels.end(),
                                    [nId](const ThreeDMODEL* pModel) { return pModel->m_nId == nId; });
    if (found == m_lstModels.end())
        return false;
    param = (*found)->m_SliceParam;
    return true;
}

void CModelProcess::GetVisibleSliceParams(std::list<SliceParam>& params) const
{
    params.clear();
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsVisible(*pModel))
            params.push_back(pModel->m_SliceParam);
    }
}

void CModelProcess::RestoreModelColors()
{
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (!IsVisible(*pModel))
            continue;
        // Brings back the selection that AssignRandomColors set aside, so it belongs after such a
        // call.
        pModel->m_bSelected = pModel->m_bKeptSelected;
        pModel->m_fColor = pModel->m_fBaseColor;
        pModel->m_fSelectColor = pModel->m_fBaseSelectColor;
    }
}

bool CModelProcess::HasSelectedModel() const
{
    if (IsReliefEditorOpen())
        return false;
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_lstModels.begin(), m_lstModels.end(),
                       [](const ThreeDMODEL* pModel) { return pModel->m_bSelected != 0; });
}

bool CModelProcess::CanUndo() const
{
    if (IsReliefEditorOpen())
        return false;
    const std::lock_guard lock(m_mutex);
    return !m_vecUndo.empty();
}

// Reports an empty scene while the relief editor is open, even if models exist behind it.
bool CModelProcess::IsSceneEmpty() const
{
    if (IsReliefEditorOpen())
        return true;
    const std::lock_guard lock(m_mutex);
    return std::none_of(m_lstModels.begin(), m_lstModels.end(),
                        [](const ThreeDMODEL* pModel) { return IsVisible(*pModel); });
}

void CModelProcess::GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible) const
{
    nSelected = 0;
    nVisible = 0;
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        nVisible += IsVisible(*pModel) ? 1 : 0;
        nSelected += IsVisibleSelected(*pModel) ? 1 : 0;
    }
}

void CModelProcess::GetModelFileNames(std::list<std::wstring>& names) const
{
    names.clear();
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsVisible(*pModel))
            names.push_back(FileNameOf(pModel->m_Status.szFileName));
    }
}

// The selection centre is not recomputed between models, so the selection turns and scales as one
// body rather than each model about itself.
void CModelProcess::TransformSelected(const std::array<float, 3>& rotate, const std::array<float, 3>& move,
                                      const std::array<float, 3>& scale)
{
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (pModel->m_bSelected != 0)
            Step(*pModel, rotate, move, scale);
    }
}

// The way a change reaches a model: the step is stored in it, folded into its matrix and followed
// by a fresh box. Leaving out the last part would make the selection centre and the scene bounds
// lag behind.
void CModelProcess::Step(ThreeDMODEL& model, const std::array<float, 3>& rotate, const std::array<float, 3>& move,
                         const std::array<float, 3>& scale)
{
    model.m_fRotateStep = rotate;
    model.m_fMoveStep = move;
    model.m_fScaleStep = scale;
    ApplyTransformStep(model);
    model.UpdateBox();
}

// Joins the stored boxes of the models the predicate takes. If it takes none, the start values
// remain and the minimum lies above the maximum, which callers have to expect.
template <class Pred> std::array<std::array<float, 3>, 2> CModelProcess::StoredBounds(Pred bTake) const
{
    std::array<float, 3> fMin{kBoundsStart, kBoundsStart, kBoundsStart};
    std::array<float, 3> fMax{-kBoundsStart, -kBoundsStart, -kBoundsStart};
    const std::lock_guard lock(m_mutex);
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (!bTake(*pModel))
            continue;
        for (std::size_t a = 0; a < 3; ++a) {
            fMin[a] = std::min(fMin[a], static_cast<float>(pModel->m_dMin[a]));
            fMax[a] = std::max(fMax[a], static_cast<float>(pModel->m_dMax[a]));
        }
    }
    return {fMin, fMax};
}

CBoundBox3D CModelProcess::PlateBox() const
{
    // The far corner mirrors the near one at the centre: 2 * 105.5 - 6 = 205 in x and 2 * -132.5 +
    // 262 = -3 in y.
    const auto far = [this](std::size_t a) { return 2.0 * m_fPlateCenter[a] - m_fPlateCorner[a]; };
    return CBoundBox3D(CPoint3D(m_fPlateCorner[0], m_fPlateCorner[1], m_fPlateCorner[2]),
                       CPoint3D(far(0), far(1), far(2)));
}

// Passes the box on to the view: its height, its diagonal and the offset that brings its centre to
// the origin. For a flat box of 199 by 259 the diagonal is about 326.6.
void CModelProcess::ApplySceneBox(const CBoundBox3D& box)
{
    CPoint3D centre;
    CPoint3D size;
    if (!IsEmpty(box)) {
        centre = box.Center();
        size = box.Size();
    }
    m_fSceneHeight = static_cast<float>(size.z);
    m_dSceneDiagonal = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_vSceneOffset = -Vec(centre);
}

void CModelProcess::DrawModels()
{
    const std::lock_guard lock(m_mutex);
    const GLDraw* pDraw = GLDraw::Instance();
    // Checked under the lock, before any matrix is pushed, so leaving here needs no clean-up.
    if (m_bReliefBusy != 0 || m_lstModels.empty() || pDraw == nullptr)
        return;
    const glm::mat4 drag = BuildDragMatrix();
    for (ThreeDMODEL* pModel : m_lstModels) {
        glPushMatrix();
        // Loads a complete matrix instead of multiplying, so nothing carries over from one model
        // to the next; the surrounding push and pop give the caller's matrix back.
        LoadModelMatrix(pDraw->m_matModelView, drag, *pModel);
        if (IsVisible(*pModel)) {
            // Done here because uploading needs the GL context, which the threads that mark the
            // buffers as outdated do not have to hold.
            if (m_bUseBuffers != 0)
                pModel->UpdateBuffers();
            // With the relief editor open only the previews are drawn; otherwise every visible
            // model is.
            if (!pDraw->m_bReliefEditor) {
                DrawModelPasses(*pModel);
            } else if (IsPreview(*pModel)) {
                const std::array<float, 4>& color = pModel->m_fSelectColor;
                glColor3f(color[0], color[2], color[1]);
                pModel->DrawReliefTriangles();
            }
        }
        glPopMatrix();
    }
}

// Draws the mesh twice, once with reversed winding in red and once in the model's colour. With
// back faces culled, the outside shows the model's colour and the inside red, as through a hole in
// the mesh.
void CModelProcess::DrawModelPasses(ThreeDMODEL& model) const
{
    using Draw = void (ThreeDMODEL::*)();
    const bool bBuffers = m_bUseBuffers != 0;
    const Draw normal = bBuffers ? &ThreeDMODEL::DrawArrays : &ThreeDMODEL::DrawImmediate;
    const Draw reversed = bBuffers ? &ThreeDMODEL::DrawArraysReversed : &ThreeDMODEL::DrawImmediateReversed;
    const bool bMirrored = model.m_bMirrored != 0;
    // Mirroring flips the winding on screen, so a mirrored model swaps the two passes; otherwise
    // it would appear inside out.
    glColor3f(1.0f, 0.0f, 0.0f);
    (model.*(bMirrored ? normal : reversed))();
    const std::array<float, 4>& color = model.m_bSelected != 0 ? model.m_fSelectColor : model.m_fColor;
    glColor3f(color[0], color[1], color[2]);
    (model.*(bMirrored ? reversed : normal))();
}

void CModelProcess::DrawFootprints(float z)
{
    // The lock keeps the boxes from reading a mesh that slicing or repair is baking.
    const std::lock_guard lock(m_mutex);
    const GLDraw* pDraw = GLDraw::Instance();
    if (m_lstModels.empty() || pDraw == nullptr || pDraw->m_bReliefEditor)
        return;
    // Covers what is changed below: capabilities, blend function, depth mask and current colour.
    // The matrix is not part of it and is pushed separately.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glPushMatrix();
    // Follows a pending drag in x and y only; the z part is left at 0 so that the footprints stay
    // at the height asked for.
    glLoadMatrixf(
        glm::value_ptr(pDraw->m_matModelView * Translation({m_fPendingMove[0], m_fPendingMove[1], 0.0f})));
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // The rectangles blend additively and write no depth, so overlapping ones brighten each other
    // and none hides what is drawn later.
    glDepthMask(GL_FALSE);
    glColor4fv(kFootprintColor);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (!IsVisibleSelected(*pModel))
            continue;
        pModel->UpdateBox();
        const std::array<double, 3>& lo = pModel->m_dMin;
        const std::array<double, 3>& hi = pModel->m_dMax;
        glBegin(GL_QUADS);
        glVertex3d(lo[0], lo[1], z);
        glVertex3d(hi[0], lo[1], z);
        glVertex3d(hi[0], hi[1], z);
        glVertex3d(lo[0], hi[1], z);
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}

void CModelProcess::DrawSliceSupports()
{
    const std::lock_guard lock(m_mutex);
    const GLDraw* pDraw = GLDraw::Instance();
    if (pDraw == nullptr || !pDraw->m_bShowSlices)
        return;
    const glm::mat4 drag = BuildDragMatrix();
    // Unlit: lit lines would take their shade from whatever normal the last model's arrays left
    // current, which GL leaves undefined, instead of showing blue.
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    for (ThreeDMODEL* pModel : m_lstModels) {
        // Models marked as outside are not shown with supports.
        if (!IsVisible(*pModel) || pModel->m_bOutside != 0)
            continue;
        glPushMatrix();
        LoadModelMatrix(pDraw->m_matModelView, drag, *pModel);
        glColor4fv(pModel->m_fSelectColor.data());
        if (pModel->m_SliceParam.bNoRaft == 0)
            DrawSupportLines(pModel->m_LayerModel);
        glPopMatrix();
    }
    glPopAttrib();
}

// The drag matrix stands to the left of the model's own, so it acts in scene coordinates, and only
// on selected models; the others stay put during a drag.
void CModelProcess::LoadModelMatrix(const glm::mat4& view, const glm::mat4& drag, const ThreeDMODEL& model)
{
    const glm::mat4 matrix =
        model.m_bSelected != 0 ? view * drag * model.m_matModel : view * model.m_matModel;
    glLoadMatrixf(glm::value_ptr(matrix));
}

// Puts matrix, mirror flag and deleted flag back for each model the step knows and leaves the rest
// alone. Selection is not part of a step. The caller must hold m_mutex.
void CModelProcess::RestoreModels(const UndoStep& step)
{
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (IsPreview(*pModel))
            continue;
        const auto found = step.mapModels.find(pModel->m_nId);
        if (found == step.mapModels.end())
            continue;
        pModel->m_matModel = found->second.matModel;
        pModel->m_bMirrored = found->second.bMirrored;
        pModel->m_bDeleted = static_cast<std::uint8_t>(found->second.bDeleted);
        // The stored box still belongs to the matrix just replaced, and Undo computes the
        // selection bounds from it next.
        pModel->UpdateBox();
    }
}
