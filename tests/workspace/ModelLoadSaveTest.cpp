/*
 * Runs the scene's file handling against real files in a temporary folder: estimating facets,
 * loading on the background loader, saving, and the copy and delete steps with their undo. The
 * loading tests queue paths, join the loader thread and then look at the list, the log and the
 * undo steps. The editing tests skip the loader and read two boxes straight into the list, so that
 * their positions and identifiers are known. All of them act on the one CModelProcess, whose model
 * list is guarded by its mutex while the loader may be running.
 */
#include "workspace/CModelProcess.h"

#include "ModelFixtures.h"
#include "tests/printing/PrintingTestSupport.h"

#include "base/MessageTable.h"
#include "base/ScriptedShellDisplay.h"
#include "base/TextUtils.h"
#include "geometry/CFeatureSurface.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Box = std::array<double, 3>;
using printing_test::CountOf;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once. Bytes of zero are written too, since the string's length counts.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct EstimateCase {
    const char* name;
    // The file's whole length in bytes.
    std::size_t nSize;
    // Where a byte of 0x80 lies; npos: every byte is below it.
    std::size_t nHighByte;
    std::int32_t nFacets;
};

class EstimateFileFacetsTest : public ::testing::TestWithParam<EstimateCase> {};

// A binary STL has 84 bytes before its facets and 50 for each, so 284 bytes hold (284 - 84) / 50 =
// 4. Sizes of 283 and 150 leave 199 and 66 bytes, which do not divide by 50, and the answer is 0.
TEST_P(EstimateFileFacetsTest, JudgesOnlyTheBytesRead)
{
    const EstimateCase& c = GetParam();
    const TempFolder folder;
    // The filler is below 0x80, so a file counts as text unless the one high byte is seen.
    std::string bytes(c.nSize, 'a');
    if (c.nHighByte != std::string::npos)
        bytes[c.nHighByte] = static_cast<char>(0x80);
    const fs::path path = folder.Path() / "model.stl";
    WriteFile(path, bytes);
    EXPECT_EQ(CModelProcess::EstimateFileFacets(path.wstring()), c.nFacets);
}

// The judged bytes are the 128 from 84 to 211. A high byte at 211 is the last one seen and makes
// the file binary; at 212 it is missed, and the same 284 bytes are estimated as text.
INSTANTIATE_TEST_SUITE_P(Files, EstimateFileFacetsTest,
                         ::testing::Values(EstimateCase{"binary", 284, 211, 4},
                                           EstimateCase{"binary_one_short", 283, 84, 0},
                                           EstimateCase{"text", 500, std::string::npos, 3},
                                           // Fewer than 128 bytes follow byte 84: only those 66 are judged.
                                           EstimateCase{"short_text", 150, std::string::npos, 1},
                                           EstimateCase{"short_binary", 150, 149, 0},
                                           EstimateCase{"binary_beyond_the_judged_bytes", 284, 212, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A path that cannot be opened must give 0 and not throw.
TEST(EstimateFileFacets, MissingFileGivesNothing)
{
    EXPECT_EQ(CModelProcess::EstimateFileFacets(L"/nowhere/model.stl"), 0);
}

// The scene with the log, a recording main page and a quick load monitor.
class ModelLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        // A short period keeps the tests from waiting on the monitor.
        Process().m_loadMonitorPeriod = std::chrono::milliseconds(1);
    }

    static CModelProcess& Process() { return *CModelProcess::Instance(); }

    // A binary STL of the box from (x, 0, 0) to (x + 10, 10, 10).
    std::wstring BoxFile(const std::string& name, double x = 0.0)
    {
        // With x in steps of 20 the boxes, each 10 wide, stay clear of each other.
        const fs::path path = m_state.Path() / name;
        WriteBox(path.string(), {x, 0, 0}, {x + 10, 10, 10});
        return path.wstring();
    }

    // Waits for the loader that runs now, and for every file queued before it.
    static void WaitForLoader()
    {
        // Not joinable when no load was started or the thread was joined before; join would throw
        // then.
        if (Process().m_hLoadThread.joinable())
            Process().m_hLoadThread.join();
    }

    static std::size_t Models() { return Process().GetModelList().size(); }

    static bool WaitForModels(std::size_t nCount)
    {
        // The limit turns a loader that never delivers into a failed test instead of one that
        // hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Models() < nCount) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::size_t Reads(const std::wstring& path) const
    {
        // The carriage return closes the match, so a path that is only the beginning of another is
        // not counted. Lines reporting a read error have other text before the path and do not
        // match either.
        return CountOf(m_state.LogText(), "CModelProcess::ReadModel " + ToUtf8(path) + "\r");
    }

    static std::size_t Steps()
    {
        // The loader adds steps from its own thread, hence the lock.
        const std::lock_guard lock(Process().m_mutex);
        return Process().m_vecUndo.size();
    }

    // Declared before the page, so it is made first and destroyed last.
    const printing_test::ScopedShellState m_state;
    const printing_test::ScopedMainPage m_page;
};

TEST_F(ModelLoadTest, RequestsDuringALoadReachTheOneLoaderAndEachFileIsReadOnce)
{
    std::vector<std::wstring> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(BoxFile("part" + std::to_string(i) + ".stl", 20.0 * i));
        // The first request starts the loader; later ones meet it running, finishing or already
        // gone, and in each case the file must still be read.
        Process().Load3DModel(files.back());
        // The next request then meets the loader as it takes its last file or decides to end.
        if (i % 2 == 1) {
            // Waits after every second file until all those requested so far are in the scene,
            // which is when the loader finds its queue empty.
            ASSERT_TRUE(WaitForModels(files.size()));
        }
    }
    WaitForLoader();
    for (const std::wstring& file : files)
        EXPECT_EQ(Reads(file), 1u) << ToUtf8(file);
    std::list<std::int32_t> ids;
    Process().GetModelIdList(ids);
    EXPECT_EQ(ids.size(), 20u);
    // Identifiers count from 0, so twenty models end at 19.
    EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 19);
    EXPECT_EQ(Process().m_bOpen3DModeling.load(), 0);
    EXPECT_TRUE(Process().m_queLoad.empty());
    const std::list<ThreeDMODEL*> models = Process().GetModelList();
    // Each model read takes the selection over from the one before.
    EXPECT_EQ(
        std::count_if(models.begin(), models.end(), [](const ThreeDMODEL* p) { return p->m_bSelected != 0; }),
        1)
        << "the last model read is the only one selected";
}

// The path is checked before anything is queued: no thread is started, no undo step is recorded
// and the open flag stays 0.
TEST_F(ModelLoadTest, MissingFileIsOnlyLogged)
{
    Process().Load3DModel(L"/nowhere/gone.stl");
    EXPECT_EQ(CountOf(m_state.LogText(), "Load3DModel error,file not found /nowhere/gone.stl\r"), 1);
    EXPECT_EQ(Steps(), 0u);
    EXPECT_TRUE(Process().m_queLoad.empty());
    EXPECT_FALSE(Process().m_hLoadThread.joinable());
    EXPECT_EQ(Process().m_bOpen3DModeling.load(), 0);
}

TEST_F(ModelLoadTest, UnreadableFileIsSkipped)
{
    const fs::path bad = m_state.Path() / "bad.stl";
    // Begins like a text STL but holds no usable facet, so the reader itself has to refuse it.
    WriteFile(bad, "solid bad\nfacet normal x\n");
    const std::wstring good = BoxFile("good.stl");
    {
        // The loader waits for the list until both are queued.
        const std::lock_guard lock(Process().m_mutex);
        Process().Load3DModel(bad.wstring());
        Process().Load3DModel(good);
    }
    WaitForLoader();
    // The path follows "error" without a space in this log line.
    EXPECT_EQ(CountOf(m_state.LogText(), "CModelProcess::ReadModel error" + bad.string() + "\r"), 1);
    // The failure must not end the loader: the good file queued behind the bad one is still read.
    ASSERT_EQ(Models(), 1u);
    EXPECT_EQ(Process().GetModelList().front()->m_strFilePath, ToUtf8(good));
}

TEST_F(ModelLoadTest, OneUndoFreesThreeFilesQueuedTogether)
{
    {
        // Holding the list's lock keeps the loader from adding a model until all three files are
        // queued, so that they count as loaded together.
        const std::lock_guard lock(Process().m_mutex);
        for (int i = 0; i < 3; ++i)
            Process().Load3DModel(BoxFile("queued" + std::to_string(i) + ".stl", 20.0 * i));
    }
    WaitForLoader();
    EXPECT_EQ(Models(), 3u);
    EXPECT_EQ(Steps(), 3u);
    // Three steps were recorded, yet the first undo removes all three models. The two undos that
    // follow find steps whose models are gone and must do no harm.
    Process().Undo();
    EXPECT_EQ(Models(), 0u);
    Process().Undo();
    Process().Undo();
    EXPECT_EQ(Models(), 0u);
}

TEST_F(ModelLoadTest, TooManyFacetsDropsTheQueueAndLeavesTheScene)
{
    // A deleted model still counts.
    ThreeDMODEL* pDeleted = ThreeDMODEL::NewModel(nullptr);
    // The count is set by hand on a model without facets. With the file below it makes 900,000 +
    // 200,000 = 1,100,000, over the limit of one million.
    pDeleted->m_nFacetCount = 900000;
    pDeleted->m_bDeleted = 1;
    {
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pDeleted);
    }
    // A binary STL of 200,000 facets by its size.
    const fs::path large = m_state.Path() / "large.stl";
    // The high byte at offset 100 is among the bytes judged, so the file is taken for binary.
    WriteFile(large, std::string(100, '\0') + '\x80');
    // Grows the file with zeros to 10,000,084 bytes, from which the estimate is 200,000 facets.
    fs::resize_file(large, 84 + 50 * 200000);
    const std::wstring after = BoxFile("after.stl");
    {
        const std::lock_guard lock(Process().m_mutex);
        Process().Load3DModel(large.wstring());
        // This box would fit by itself, but it waits behind the large file and is dropped with the
        // queue.
        Process().Load3DModel(after);
    }
    WaitForLoader();
    EXPECT_EQ(m_page.Scripts(), std::vector<std::string>{"Popup.tips('2','ERROR','Can not Open more than 1 "
                                                         "millon facets temporarily in WIN32 System','0');"});
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pDeleted});
    // The refusal rests on the estimate alone; neither file is opened for reading its model.
    EXPECT_EQ(Reads(large.wstring()) + Reads(after), 0u);
    EXPECT_TRUE(Process().m_queLoad.empty());
    EXPECT_EQ(Process().m_bOpen3DModeling.load(), 0);
}

// Undoing a load does not give its identifier back: the same file read again gets 1, not 0.
TEST_F(ModelLoadTest, AnUndoneLoadKeepsItsIdentifier)
{
    const std::wstring file = BoxFile("again.stl");
    Process().Load3DModel(file);
    WaitForLoader();
    ASSERT_EQ(Models(), 1u);
    EXPECT_EQ(Process().GetModelList().front()->m_nId, 0);
    Process().Undo();
    EXPECT_EQ(Models(), 0u);
    Process().Load3DModel(file);
    WaitForLoader();
    ASSERT_EQ(Models(), 1u);
    EXPECT_EQ(Process().GetModelList().front()->m_nId, 1);
}

// Two boxes in the scene, read as loading reads them: A from (0, 0, 0) to (10, 10, 10), B from
// (30, 0, 0) to (40, 20, 5).
class ModelEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        // The order fixes the identifiers: A gets 0 and B gets 1, so the first copy made later is
        // 2.
        m_pA = Append("a.stl", {0, 0, 0}, {10, 10, 10});
        m_pB = Append("b.stl", {30, 0, 0}, {40, 20, 5});
    }

    static CModelProcess& Process() { return *CModelProcess::Instance(); }

    // Reads the file on the test's own thread, past the queue and the loader, so there is nothing
    // to wait for.
    ThreeDMODEL* Append(const std::string& name, const Box& min, const Box& max)
    {
        const std::string path = (m_state.Path() / name).string();
        WriteBox(path, min, max);
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        EXPECT_TRUE(pModel->Load(path, ".stl"));
        // Each test starts with nothing selected and chooses for itself.
        pModel->m_bSelected = 0;
        pModel->m_nId = Process().NewModelId();
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pModel);
        return pModel;
    }

    static void Select(std::initializer_list<ThreeDMODEL*> models)
    {
        // Clears the old selection first, so that exactly the models given are selected
        // afterwards.
        Process().ReleaseSelect();
        for (ThreeDMODEL* pModel : models)
            pModel->m_bSelected = 1;
    }

    fs::path SavedPath() const { return m_state.Path() / "scene.qv3"; }

    const printing_test::ScopedShellState m_state;
    const printing_test::ScopedMainPage m_page;
    // Borrowed from the list. The pointers stay usable after DeleteSelected and DeleteAll, which
    // mark models as deleted and keep them for undo.
    ThreeDMODEL* m_pA = nullptr;
    ThreeDMODEL* m_pB = nullptr;
};

// The enclosed volume with the facets' orientation: positive when they face out.
double SignedVolume(const CSTLModel& mesh)
{
    double dVolume = 0.0;
    for (int s = 0; s < mesh.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = mesh.m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            const CFacet* pFacet = (*pSurface)[i];
            const CPoint3D& a = *pFacet->pVertex[0];
            const CPoint3D& b = *pFacet->pVertex[1];
            const CPoint3D& c = *pFacet->pVertex[2];
            // Adds the signed volume of the tetrahedron between the origin and the facet. For a
            // closed mesh the parts outside cancel. In a cube of side 10 with a corner at the
            // origin, the three faces through the origin add 0 and the other three 333.3 each,
            // 1000 in all, or -1000 with every facet turned.
            dVolume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                        a.z * (b.x * c.y - b.y * c.x)) /
                       6.0;
        }
    }
    return dVolume;
}

struct SaveCase {
    const char* name;
    // Whether A is selected when saving. B never is, so false means that nothing is selected.
    bool bSelectA;
    std::int32_t nFacets;
    Box min;
    Box max;
};

class SaveSelectionTest : public ModelEditTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSelectionTest, WritesTheChosenModelsInWorldCoordinates)
{
    const SaveCase& c = GetParam();
    // A moved by (5, -5, 0): the file holds where it stands.
    Select({m_pA});
    // Takes A to x from 5 to 15 and y from -5 to 5. Only a selected model moves, hence the
    // selection here and its release afterwards.
    Process().MoveSelected(5.0f, -5.0f, 0.0f);
    Process().ReleaseSelect();
    m_pA->m_bSelected = c.bSelectA ? 1 : 0;
    // Kept to show that saving applies the placement to what it writes and not to the model in the
    // scene.
    const glm::mat4 placement = m_pA->m_matModel;

    ASSERT_TRUE(Process().SaveModel(SavedPath().wstring()));
    CSTLModel saved;
    // Reads the file back through the kernel's own reader, so the checks below are on what was
    // really written.
    ASSERT_EQ(saved.ReadCSMFile1(SavedPath().c_str()), 1);
    EXPECT_EQ(saved.GetFacetsNum(), c.nFacets);
    const CBoundBox3D box = saved.m_VertexTree.GetBoundBox();
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR((&box.ptMin.x)[a], c.min[a], 1e-3) << a;
        EXPECT_NEAR((&box.ptMax.x)[a], c.max[a], 1e-3) << a;
    }
    EXPECT_GT(SignedVolume(saved), 0.0);
    EXPECT_EQ(m_pA->m_matModel, placement) << "the scene is not changed";
    EXPECT_EQ(Process().GetModelList().size(), 2u);
    EXPECT_TRUE(GLDraw::Instance()->m_bSceneReady);
}

// With A selected the file holds its 12 facets alone. With no selection it holds both boxes, 24
// facets, from A's moved corner (5, -5, 0) to B's far side in x and y and A's top at z 10.
INSTANTIATE_TEST_SUITE_P(Selections, SaveSelectionTest,
                         ::testing::Values(SaveCase{"selected_only", true, 12, {5, -5, 0}, {15, 5, 10}},
                                           SaveCase{"every_visible", false, 24, {5, -5, 0}, {40, 20, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelEditTest, AMirroredModelIsSavedFacingOut)
{
    Select({m_pA});
    Process().MirrorSelected();
    ASSERT_EQ(m_pA->m_bMirrored, 1);
    ASSERT_TRUE(Process().SaveModel(SavedPath().wstring()));
    CSTLModel saved;
    ASSERT_EQ(saved.ReadCSMFile1(SavedPath().c_str()), 1);
    // Mirroring turns the winding round. Written as it stands the volume would come out near
    // -1000, so the writer has to turn the facets back.
    EXPECT_NEAR(SignedVolume(saved), 1000.0, 1.0);
}

TEST_F(ModelEditTest, AFailedWriteLeavesTheOldFile)
{
    WriteFile(SavedPath(), "old");
    // Counts the folder's entries, so a temporary file is noticed whatever its name.
    const auto files = [this] {
        return std::distance(fs::directory_iterator(m_state.Path()), fs::directory_iterator());
    };
    const auto nFiles = files();
    // Files may not grow beyond 64 bytes while the model is written; a write past that fails.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool bSaved = Process().SaveModel(SavedPath().wstring());
    // Put back before any check is made, because the limit holds for every file the process
    // writes. For the same reason the result is kept in a variable and not asserted at once.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(bSaved);
    std::ifstream in(SavedPath(), std::ios::binary);
    // The old bytes must survive, so the target may be replaced only after a complete write.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old");
    EXPECT_EQ(files(), nFiles) << "no temporary file is left";
}

TEST_F(ModelEditTest, RefusedSavesWriteNothing)
{
    // An empty path is refused silently: the page's scripts below hold nothing but the message for
    // the facet limit.
    EXPECT_FALSE(Process().SaveModel(L""));
    // A's 12 facets bring the sum to exactly the limit, and reaching it is already refused.
    m_pB->m_nFacetCount = CModelProcess::kSaveFacetLimit - 12;
    EXPECT_FALSE(Process().SaveModel(SavedPath().wstring()));
    EXPECT_FALSE(fs::exists(SavedPath()));
    EXPECT_EQ(m_page.Scripts(),
              std::vector<std::string>{
                  "Popup.tips('2','ERROR','Can not Save more than 4 millon facets model','0');"});
    // The selection alone counts.
    Select({m_pA});
    EXPECT_TRUE(Process().SaveModel(SavedPath().wstring()));
}

TEST(AskSavePath, AsksForTheModelFileAndAnswersEmptyWhenCancelled)
{
    ScriptedShellDisplay display;
    // One answer for two questions: the second call finds none left, which stands for a cancelled
    // dialog.
    display.QueueSavePath(L"/models/part.qv3");
    CModelProcess& process = *CModelProcess::Instance();
    EXPECT_EQ(process.AskSavePath(), L"/models/part.qv3");
    EXPECT_EQ(process.AskSavePath(), L"");
    const auto requests = display.SaveRequests();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, L"Save Model File");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].label, L"Models (*.qv3)");
    EXPECT_EQ(requests[0].filters[0].patterns, L"*.qv3");
    EXPECT_EQ(requests[0].defaultExtension, L".qv3");
}

// The dot in "/m.d/part" belongs to the folder and does not count as an extension, and ".QV3" is
// accepted as it is. An empty path stays empty, so that a cancelled dialog does not turn into a
// file named ".qv3".
TEST(AskSavePath, DefaultExtensionOnlyForANameWithoutOne)
{
    const struct {
        const wchar_t* chosen;
        const wchar_t* path;
    } cases[] = {{L"/m/part", L"/m/part.qv3"},
                 {L"/m/part.qv3", L"/m/part.qv3"},
                 {L"/m/part.QV3", L"/m/part.QV3"},
                 {L"/m.d/part", L"/m.d/part.qv3"},
                 {L"", L""}};
    for (const auto& c : cases)
        EXPECT_EQ(WithDefaultExtension(c.chosen, L".qv3"), c.path) << ToUtf8(c.chosen);
}

TEST_F(ModelEditTest, CopiesLieEachBeyondTheLast)
{
    Select({m_pA});
    Process().CopyModels(2);
    const std::list<ThreeDMODEL*> models = Process().GetModelList();
    ASSERT_EQ(models.size(), 4u);
    // The copies are appended behind A and B, at positions 2 and 3.
    const ThreeDMODEL& first = **std::next(models.begin(), 2);
    const ThreeDMODEL& second = **std::next(models.begin(), 3);
    EXPECT_EQ(first.m_nId, 2);
    EXPECT_EQ(second.m_nId, 3);
    // Everything visible ends at x = 40: the first copy starts 10 mm on, the second 10 mm after it.
    EXPECT_NEAR(first.m_dMin[0], 50.0, 1e-4);
    // The first copy spans x from 50 to 60, so the second starts at 70. In y they keep A's place.
    EXPECT_NEAR(second.m_dMin[0], first.m_dMax[0] + 10.0, 1e-4);
    EXPECT_NEAR(second.m_dMin[1], m_pA->m_dMin[1], 1e-4);
    EXPECT_EQ(first.m_nFacetCount, m_pA->m_nFacetCount);
    EXPECT_TRUE(first.m_bSelected && second.m_bSelected && m_pA->m_bSelected);
    EXPECT_EQ(first.m_matSaved, first.m_matModel);
    // Both copies were made by one command, so one undo takes both away.
    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), (std::list<ThreeDMODEL*>{m_pA, m_pB}));
}

TEST_F(ModelEditTest, DeleteSelectedAndUndo)
{
    GLDraw& view = *GLDraw::Instance();
    // The view gets values that differ from those expected later, so that each change, or its
    // absence, can be seen.
    view.m_nOperateMode = 1;
    view.m_bShowModelInfo = 1;
    view.m_bShowSlices = true;
    Select({m_pA});
    Process().DeleteSelected();
    EXPECT_TRUE(m_pA->m_bDeleted && !m_pA->m_bSelected);
    EXPECT_FALSE(m_pB->m_bDeleted);
    EXPECT_EQ(view.m_bShowModelInfo, 0);
    EXPECT_FALSE(view.m_bShowSlices);
    EXPECT_EQ(view.m_nOperateMode, 1) << "a model is left";
    Process().Undo();
    EXPECT_FALSE(m_pA->m_bDeleted);

    Select({m_pA, m_pB});
    Process().DeleteSelected();
    // Deleting the last visible model changes the operating mode to 3; above, with B still there,
    // it stayed 1.
    EXPECT_EQ(view.m_nOperateMode, 3);
    // Both models still exist, marked as deleted; a scene counts as empty when none is visible.
    EXPECT_TRUE(Process().IsSceneEmpty());
}

TEST_F(ModelEditTest, DeleteAllRecordsTheVisibleModels)
{
    // A goes in a step of its own, before DeleteAll records the rest.
    Select({m_pA});
    Process().DeleteSelected();
    GLDraw& view = *GLDraw::Instance();
    view.m_nOperateMode = 2;
    Process().DeleteAll();
    EXPECT_TRUE(m_pA->m_bDeleted && m_pB->m_bDeleted);
    EXPECT_FALSE(m_pA->m_bSelected || m_pB->m_bSelected);
    EXPECT_EQ(view.m_nOperateMode, 3);
    // Takes back DeleteAll's step alone, which lists B. Restoring A as well would undo two
    // commands at once.
    Process().Undo();
    EXPECT_TRUE(m_pA->m_bDeleted) << "deleted before: not in the step";
    EXPECT_FALSE(m_pB->m_bDeleted);
}

} // namespace
