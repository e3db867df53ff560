/*
 * Sends the workspace commands through a fake router and checks both the answers that come back
 * and what changed in the singletons behind them: CModelProcess, GLDraw, CDrawOnGL and
 * CPrintConfig. Each test starts from one selected box, which the fixture writes to a file and
 * loads. Call hands back a request's answers directly, while Send gives its id, so a test can hold
 * a worker half way, look at Answers and then let it finish. Such a test has to wait for the
 * worker before the local display or sleeper it uses goes out of scope.
 */
#include "CommandRouterTest.h"
#include "ModelFixtures.h"
#include "tests/support/GtkTestSupport.h"

#include "base/QueueDispatchContext.h"
#include "base/ScriptedShellDisplay.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ModelViewCommands.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Answer = CommandRouterTest::Answer;

// The plain success answer with id 0. Other commands answer with "9", the id of the request, or
// put their "true" on the failure channel; the tests spell those answers out.
const Answer kTrueId0 = CommandRouterTest::Result(true, "true", "0");

// A save dialog that stays open until the test lets it answer.
class HeldSaveDisplay : public ScriptedShellDisplay {
public:
    // Runs on the worker that asks for the dialog and blocks it until Release is called. Without a
    // queued path the scripted base then answers as a cancelled dialog.
    void SaveFile(const SaveFileRequest& request, SaveFileDone done) override
    {
        std::unique_lock lock(m_mutex);
        m_bAsked = true;
        m_changed.notify_all();
        // The wait gives up the mutex while it sleeps, so WaitAsked and Release can get in. The
        // predicate also covers a Release that came first and guards against spurious wake-ups.
        m_changed.wait(lock, [this] { return m_bReleased; });
        // Unlocked before the base answers, so that whatever the done callback does never runs
        // under this mutex.
        lock.unlock();
        ScriptedShellDisplay::SaveFile(request, std::move(done));
    }

    // Returns true as soon as the dialog has been asked for, also when that happened before the
    // call. After 30 seconds it gives up with false, so a command that never opens the dialog
    // fails its test instead of hanging it.
    bool WaitAsked()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_bAsked; });
    }

    // Has to be called before the test waits for the workers, since the worker in SaveFile has no
    // time limit of its own.
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bAsked = false;
    bool m_bReleased = false;
};

// The registered commands behind the fake router and a scene of one selected 10 mm box.
class WorkspaceCommandsTest : public CommandRouterTest {
protected:
    void SetUp() override
    {
        // The base comes first because AddBox writes its file into the folder of m_state.
        CommandRouterTest::SetUp();
        m_pBox = AddBox("box.stl", {0, 0, 0}, {10, 10, 10});
    }

    static CModelProcess& Process() { return *CModelProcess::Instance(); }
    static GLDraw& View() { return *GLDraw::Instance(); }

    // A box written to a file, read into a new model and made the only selected one.
    ThreeDMODEL* AddBox(const std::string& name, const std::array<double, 3>& min,
                        const std::array<double, 3>& max)
    {
        const fs::path path = m_state.Path() / name;
        WriteBox(path.string(), min, max);
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        EXPECT_TRUE(pModel->Load(path.string(), ".stl"));
        // The model is loaded before the lock is taken. Deselecting the others, listing the new
        // model and giving it an id then happen under one lock, so a reader that takes the same
        // mutex never sees two selected models or one without an id.
        const std::lock_guard lock(Process().m_mutex);
        for (ThreeDMODEL* pOther : Process().m_lstModels)
            pOther->m_bSelected = 0;
        pModel->m_bSelected = 1;
        Process().m_lstModels.push_back(pModel);
        pModel->m_nId = Process().NewModelId();
        return pModel;
    }

    // The number of undo steps now held. The tests compare it before and after a command to tell
    // an operation that was recorded from one that was refused.
    static std::size_t Steps()
    {
        const std::lock_guard lock(Process().m_mutex);
        return Process().m_vecUndo.size();
    }

    ThreeDMODEL* m_pBox = nullptr;
};

void ExpectNear(const glm::mat4& actual, const glm::mat4& expected)
{
    // glm matrices are indexed by column first. The tolerance is for operations that are computed
    // a second time; an undone matrix is compared exactly instead.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4) << "column " << c << ", row " << r;
}

TEST_F(WorkspaceCommandsTest, TypedTransformsFollowTheAxisTable)
{
    struct Case {
        const char* method;
        const char* params;
        // The model operation the command must amount to; none: the models stay as they are.
        std::function<void(CModelProcess&)> expected;
    };
    // Rotation and movement cut the typed number to a whole one towards zero: -45.9 turns by -45
    // and -3.5 moves by -3. Text that is no number counts as 0, and so does a move of 1e99; both
    // still run as an operation of no effect. Zoom keeps its fraction and takes axis 3 as all
    // three axes. An axis outside the command's table, or a zoom of nan, runs nothing.
    const Case cases[] = {
        {"async_rotate", R"({"nAxis":"1","nAngle":"-45.9"})",
         [](CModelProcess& p) { p.RotateSelected(0, -45, 0); }},
        {"async_rotate", R"({"nAxis":"3","nAngle":"30"})", nullptr},
        {"async_rotate", R"({"nAxis":"x","nAngle":"abc"})",
         [](CModelProcess& p) { p.RotateSelected(0, 0, 0); }},
        {"async_zoom", R"({"nAxis":"3","fZoom":"0.5"})",
         [](CModelProcess& p) { p.ScaleSelected(0.5, 0.5, 0.5); }},
        {"async_zoom", R"({"nAxis":"0","fZoom":"2.5"})",
         [](CModelProcess& p) { p.ScaleSelected(2.5, 1, 1); }},
        {"async_zoom", R"({"nAxis":"7","fZoom":"0.5"})", nullptr},
        {"async_zoom", R"({"nAxis":"3","fZoom":"nan"})", nullptr},
        {"async_move", R"({"nAxis":"2","nMove":"7.9"})", [](CModelProcess& p) { p.MoveSelected(0, 0, 7); }},
        {"async_move", R"({"nAxis":"0","nMove":"-3.5"})", [](CModelProcess& p) { p.MoveSelected(-3, 0, 0); }},
        {"async_move", R"({"nAxis":"1","nMove":"1e99"})", [](CModelProcess& p) { p.MoveSelected(0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        // Read afresh for each case, although the undos below should bring every case back to the
        // same matrix.
        const glm::mat4 before = m_pBox->m_matModel;
        const std::size_t nSteps = Steps();
        EXPECT_EQ(Call(c.method, std::string("[") + c.params + "]"), std::vector<Answer>{kTrueId0});
        const glm::mat4 after = m_pBox->m_matModel;
        if (!c.expected) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(Steps(), nSteps);
            continue;
        }
        // The command's result is kept in after, then undone, and the direct model call is made
        // from the same starting matrix. The comparison thus covers the choice of axis and the
        // rounding without repeating any matrix arithmetic here. An operation by 0 must leave an
        // undo step too.
        EXPECT_EQ(Steps(), nSteps + 1);
        Process().Undo();
        // Stops the whole test, since with a wrong starting matrix neither this comparison nor any
        // later case would mean anything.
        ASSERT_EQ(m_pBox->m_matModel, before);
        c.expected(Process());
        ExpectNear(after, m_pBox->m_matModel);
        Process().Undo();
    }
    // The log holds the text as it was typed, -45.9 and not -45, and it holds refused requests as
    // well.
    EXPECT_NE(m_state.LogText().find("async_rotate 1 -45.9"), std::string::npos);
    EXPECT_NE(m_state.LogText().find("async_zoom 7 0.5"), std::string::npos);
}

TEST_F(WorkspaceCommandsTest, SceneCommandsAnswerTrueWithIdZero)
{
    struct Case {
        const char* method;
        // What the scene shows after the command, in the order of the cases.
        std::function<bool(const ThreeDMODEL&)> done;
    };
    // The cases build on each other and cannot be reordered. The first undo finds no history and
    // changes nothing. Mirroring makes one step, which the second undo takes back. The later
    // commands then add a step each, up to 5 after the fit; going back to the initial state is
    // itself recorded and does not empty the history. Deleting only marks the model, which is why
    // m_pBox can still be read afterwards.
    const Case cases[] = {
        {"async_back_previous_step", [](const ThreeDMODEL& m) { return m.m_bDeleted == 0 && Steps() == 0; }},
        {"async_mirror", [](const ThreeDMODEL& m) { return m.m_bMirrored == 1 && Steps() == 1; }},
        {"async_back_previous_step", [](const ThreeDMODEL& m) { return m.m_bMirrored == 0 && Steps() == 0; }},
        {"async_to_inch", [](const ThreeDMODEL& m) { return m.m_nUnit == 3 && Steps() == 1; }},
        {"async_to_mm", [](const ThreeDMODEL& m) { return m.m_nUnit == 2 && Steps() == 2; }},
        {"async_mirror", [](const ThreeDMODEL& m) { return m.m_bMirrored == 1 && Steps() == 3; }},
        {"async_back_init", [](const ThreeDMODEL& m) { return m.m_bMirrored == 0 && Steps() == 4; }},
        {"async_fit", [](const ThreeDMODEL&) { return Steps() == 5; }},
        {"async_delete_model", [](const ThreeDMODEL& m) { return m.m_bDeleted == 1; }},
    };
    ASSERT_EQ(Steps(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(Call(c.method, "[]"), std::vector<Answer>{kTrueId0});
        EXPECT_TRUE(c.done(*m_pBox));
    }
    // Nothing visible is left to place.
    EXPECT_EQ(Call("async_fit", "[]"), std::vector<Answer>{Result(true, "false", "0")});
}

TEST_F(WorkspaceCommandsTest, FailedNamedCheckAnswersNothingAndChangesNothing)
{
    const glm::mat4 before = m_pBox->m_matModel;
    CDrawOnGL::Instance()->m_nActivePart = CDrawOnGL::kPartNone;
    // These commands need a list whose first entry is an object with the named values as strings
    // that are not empty. A missing or empty value, a bare object, no parameters at all and the
    // number 2 in place of "2" each fail. The request then gets no answer of any kind, unlike the
    // failed list checks further down.
    const std::pair<const char*, const char*> requests[] = {
        {"async_move", R"([{"nAxis":"1"}])"},           {"async_move", R"([{"nAxis":"1","nMove":""}])"},
        {"async_move", R"({"nAxis":"1","nMove":"5"})"}, {"async_rotate", ""},
        {"async_zoom", R"([{"nAxis":"1","fZoom":2}])"}, {"async_axis_lighton", "[{}]"},
    };
    for (const auto& [method, params] : requests) {
        SCOPED_TRACE(std::string(method) + " " + params);
        EXPECT_TRUE(Call(method, params).empty());
    }
    EXPECT_EQ(m_pBox->m_matModel, before);
    EXPECT_EQ(CDrawOnGL::Instance()->m_nActivePart, CDrawOnGL::kPartNone);
}

TEST_F(WorkspaceCommandsTest, FailedListChecksAnswerInvalidParamsAndDoNothing)
{
    // AddBox leaves only the new box selected, so the first one keeps its place in the list but
    // not its selection.
    AddBox("second.stl", {20, 0, 0}, {30, 10, 10});
    const glm::mat4 before = m_pBox->m_matModel;
    const std::size_t nModels = Process().GetModelList().size();
    // The same parameters can suit one command and not another: "[]" is enough for async_fit but
    // is refused by async_merge and async_change_view. An empty string is no list, so async_fit
    // refuses that as well.
    const std::pair<const char*, const char*> requests[] = {
        {"async_fit", R"({"a":"1"})"},
        {"async_fit", ""},
        {"async_merge", "[]"},
        {"async_delete_model", R"({"a":"1"})"},
        {"async_free_view", R"({"a":"1"})"},
        {"async_change_view", "[{}]"},
        {"async_change_view", "[]"},
        {"async_change_view", R"(["top"])"},
    };
    for (const auto& [method, params] : requests) {
        SCOPED_TRACE(std::string(method) + " " + params);
        EXPECT_EQ(Call(method, params), std::vector<Answer>{kInvalidParams});
    }
    EXPECT_EQ(m_pBox->m_matModel, before);
    EXPECT_EQ(Process().GetModelList().size(), nModels);
    EXPECT_EQ(m_pBox->m_bDeleted, 0);
}

TEST_F(WorkspaceCommandsTest, MergeAnswersTrueWithTheRequestsIdOnTheFailureChannel)
{
    ThreeDMODEL* pSecond = AddBox("second.stl", {20, 0, 0}, {30, 10, 10});
    // Loading the second box took the selection from the first one, and a merge needs both.
    m_pBox->m_bSelected = 1;
    EXPECT_EQ(Call("async_merge", "[{}]"), std::vector<Answer>{Result(false, "true", "9")});
    EXPECT_EQ(m_pBox->m_bDeleted, 1);
    EXPECT_EQ(pSecond->m_bDeleted, 1);
    // The two sources stay in the list, marked as deleted, and the merged model is the third
    // entry.
    EXPECT_EQ(Process().GetModelList().size(), 3u);
}

TEST_F(WorkspaceCommandsTest, SelfTestAnswersTwiceOnAPersistentQueryOnly)
{
    std::promise<std::chrono::milliseconds> sleeping;
    std::promise<void> wake;
    std::shared_future<void> woken = wake.get_future().share();
    // The sleeper replaces the real pause: it reports how long the command wanted to sleep and
    // then blocks until the test wakes it. woken is a shared_future because std::function needs a
    // lambda that can be copied. sleeping is held by reference and so has to live until the worker
    // is done.
    SetSelfTestSleeper([&sleeping, woken](std::chrono::milliseconds pause) {
        sleeping.set_value(pause);
        woken.wait();
    });
    const std::int64_t nId = Send("persistent_test", "[]", true);
    std::future<std::chrono::milliseconds> pause = sleeping.get_future();
    ASSERT_EQ(pause.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pause.get(), std::chrono::milliseconds(1000));
    // Read while the worker is held in its pause, which proves that the first answer goes out
    // before the pause and leaves the query open.
    EXPECT_EQ(Answers(nId), std::vector<Answer>{Result(true, "[1,3,5,6,10]", "0")});
    EXPECT_TRUE(m_router->IsOpen(nId));
    wake.set_value();
    ASSERT_TRUE(WaitWorkers());
    // The closing answer comes on the failure channel with code 0, and it is the one that ends the
    // persistent query.
    const Answer last{false, 0, R"("win://")", "", R"({"code":0,"message":"NaN-Null"})", "null", {}};
    EXPECT_EQ(Answers(nId), (std::vector<Answer>{Result(true, "[1,3,5,6,10]", "0"), last}));
    EXPECT_FALSE(m_router->IsOpen(nId));

    // Without the persistent flag the command is refused before any worker starts. The sleeper
    // must not run again here, since its promise can be set only once.
    EXPECT_EQ(Call("persistent_test", "[]"), std::vector<Answer>{kInvalidParams});
    EXPECT_EQ(WorkerCounter::Shell().Running(), 0u);
}

TEST_F(WorkspaceCommandsTest, LoadOpensTheDialogAndQueuesTheChosenFilesInOrder)
{
    ScriptedShellDisplay display;
    const std::vector<std::wstring> names{L"c.stl", L"a.stl", L"b.stl"};
    for (const std::wstring& name : names)
        WriteBox((m_state.Path() / name).string(), {0, 0, 0}, {5, 5, 5});
    display.QueueChoice({m_state.Path().wstring(), names});
    // A short period keeps the load monitor from slowing the test down.
    Process().m_loadMonitorPeriod = std::chrono::milliseconds(5);
    View().m_bShowSlices = true;

    EXPECT_EQ(Call("async_load_stl", ""), std::vector<Answer>{Result(true, "true", "9")});
    ASSERT_EQ(display.Requests().size(), 1u);
    EXPECT_EQ(display.Requests()[0].title, L"Select models");
    EXPECT_FALSE(View().m_bShowSlices);
    std::wstring recent;
    CPrintConfig::Instance()->GetRecentFiles(recent);
    const std::string folder = m_state.Path().string() + "/";
    // The recent list has the newest file first, so loading c, a, b gives b, a, c. rfind with
    // position 0 tests only the beginning of the text, which allows older entries to follow.
    EXPECT_EQ(ToUtf8(recent).rfind(folder + "b.stl|" + folder + "a.stl|" + folder + "c.stl", 0), 0u);
    const std::string log = m_state.LogText();
    const std::size_t c = log.find("Load3DModel " + folder + "c.stl");
    const std::size_t a = log.find("Load3DModel " + folder + "a.stl");
    const std::size_t b = log.find("Load3DModel " + folder + "b.stl");
    // Checking b is enough: npos is the largest value, so the two comparisons below would fail if
    // c or a were missing from the log.
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(c, a);
    EXPECT_LT(a, b);

    // Cancelled: answered all the same, nothing loaded.
    if (Process().m_hLoadThread.joinable())
        Process().m_hLoadThread.join();
    const int nQueued = printing_test::CountOf(m_state.LogText(), "Load3DModel ");
    EXPECT_EQ(Call("async_load_stl", ""), std::vector<Answer>{Result(true, "true", "9")});
    EXPECT_EQ(printing_test::CountOf(m_state.LogText(), "Load3DModel "), nQueued);
}

TEST_F(WorkspaceCommandsTest, RepairRunsOnAWorkerUnlessOneRuns)
{
    CPrintConfig* config = CPrintConfig::Instance();
    // m_bFix marks a repair as running. The second request is dropped without an answer and
    // without a worker, and the flag stays for the repair that set it.
    config->m_bFix = true;
    const std::int64_t nRefused = Send("async_fixed", "");
    EXPECT_EQ(WorkerCounter::Shell().Running(), 0u);
    EXPECT_TRUE(Answers(nRefused).empty());

    config->m_bFix = false;
    EXPECT_EQ(Call("async_fixed", ""), std::vector<Answer>{kTrueId0});
    // The flag is clear once the worker is done; left set, it would block every later repair.
    EXPECT_FALSE(config->m_bFix);
}

TEST_F(WorkspaceCommandsTest, SaveAnswersBeforeTheDialogAndWritesOnlyAChosenFile)
{
    const fs::path saved = m_state.Path() / "scene.qv3";
    {
        HeldSaveDisplay display;
        const std::int64_t nId = Send("async_save_stl", "");
        // From here on the worker is held inside the dialog, so an answer found now was sent
        // before the user chose anything.
        ASSERT_TRUE(display.WaitAsked());
        EXPECT_EQ(Answers(nId), std::vector<Answer>{Result(true, "true", "9")});
        display.Release();
        ASSERT_TRUE(WaitWorkers());
    }
    // The saving flag has to be clear after a cancelled save as well as after a completed one.
    EXPECT_FALSE(CPrintConfig::Instance()->m_bSave3DModeling);
    EXPECT_FALSE(fs::exists(saved));

    ScriptedShellDisplay display;
    display.QueueSavePath(saved.wstring());
    EXPECT_EQ(Call("async_save_stl", ""), std::vector<Answer>{Result(true, "true", "9")});
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_FALSE(CPrintConfig::Instance()->m_bSave3DModeling);
}

TEST_F(WorkspaceCommandsTest, CancelledSaveGivesTheArrowBack)
{
    ASSERT_TRUE(gtktest::Init()) << "no display (the test suite runs under Xvfb)";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(window);
    const auto context = utils::win::QueueDispatchContext::Create();
    // Binds a queue to the window, so work that the save worker sends to the window's thread waits
    // there until the test runs it.
    utils::win::DispatchContext::Bind(window, context);
    Process().m_hWnd = window;
    GdkWindow* shown = gtk_widget_get_window(window);
    {
        HeldSaveDisplay display;
        Send("async_save_stl", "");
        ASSERT_TRUE(display.WaitAsked());
        EXPECT_NE(gdk_window_get_cursor(shown), nullptr);
        display.Release();
        ASSERT_TRUE(WaitWorkers());
    }
    // The worker does not touch the cursor itself: it posts exactly one call, and the cursor goes
    // back to null when this thread runs it.
    EXPECT_EQ(context->WaitAndRun(std::chrono::seconds(30)), 1);
    EXPECT_EQ(gdk_window_get_cursor(shown), nullptr);
    // The singleton lets go of the window and the queue is unbound while the widget still exists;
    // only then is it destroyed.
    Process().m_hWnd = nullptr;
    utils::win::DispatchContext::Unbind(window);
    gtk_widget_destroy(window);
}

TEST_F(WorkspaceCommandsTest, ChangeViewAnimatesToANamedViewOnly)
{
    std::vector<std::function<void()>> ticks;
    View().SetTickTimer([&ticks](std::function<void()> tick) {
        ticks.push_back(std::move(tick));
        return true;
    });
    // Each tick may post the next one into ticks. The due ones are swapped out first, because
    // adding to a vector while looping over it would invalidate the loop. It ends when a round
    // posts nothing more.
    const auto runTicks = [&ticks] {
        while (!ticks.empty()) {
            std::vector<std::function<void()>> due;
            due.swap(ticks);
            for (const auto& tick : due)
                tick();
        }
    };
    ASSERT_EQ(View().m_nViewPreset, 1);
    EXPECT_EQ(Call("async_change_view", R"([{"nView":"top"}])"), std::vector<Answer>{kTrueId0});
    runTicks();
    EXPECT_EQ(View().m_nViewPreset, 6);

    // View names are case-sensitive, and the key has to be nView. Both requests pass the list
    // check and so get a "false" with the request's id instead of the invalid-parameters answer.
    for (const char* params : {R"([{"nView":"Top"}])", R"([{"view":"left"}])"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(Call("async_change_view", params), std::vector<Answer>{Result(false, "false", "9")});
        EXPECT_TRUE(ticks.empty());
        EXPECT_EQ(View().m_nViewPreset, 6);
    }
    // The timer refers to the local ticks, and the view outlives this test.
    View().SetTickTimer({});
}

TEST_F(WorkspaceCommandsTest, FreeViewRefitsTheCameraOutsideTheReliefEditorOnly)
{
    // The scene comes second, so the relief flag is off again when the loop ends.
    for (const bool bRelief : {true, false}) {
        SCOPED_TRACE(bRelief ? "relief editor" : "scene");
        View().m_bReliefEditor = bRelief;
        View().Orbit(40, 25);
        // 123 and -1 are marker values: still there afterwards, they show that the camera was not
        // fitted again, which is expected in the relief editor alone.
        View().m_dCamDist = 123.0;
        View().m_fMinZoom = -1.0f;
        EXPECT_EQ(Call("async_free_view", "[]"), std::vector<Answer>{kTrueId0});
        EXPECT_EQ(View().m_dCamDist == 123.0, bRelief);
        // The open relief editor's scene counts as empty, which leaves the smallest zoom.
        EXPECT_EQ(View().m_fMinZoom == -1.0f, bRelief);
        const glm::mat4 orbit = View().m_matOrbit;
        const glm::vec3 eye = View().m_vEyeDir;
        // The matching reset is called directly after the command. If it changes neither orbit nor
        // eye, the command had already put the camera in that reset's orientation.
        if (bRelief)
            View().ResetCameraOrientation();
        else
            View().ResetView();
        EXPECT_EQ(View().m_matOrbit, orbit);
        EXPECT_EQ(View().m_vEyeDir, eye);
    }
}

TEST_F(WorkspaceCommandsTest, AxisLightOnSetsOnlyTheFourHandles)
{
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    EXPECT_EQ(Call("async_axis_lighton", R"([{"nAxis":"2"}])"), std::vector<Answer>{kTrueId0});
    EXPECT_EQ(mark.m_nActivePart, CDrawOnGL::kPartZ);
    // An unknown axis is still answered with true and logged, but the handle lit before stays lit.
    EXPECT_EQ(Call("async_axis_lighton", R"([{"nAxis":"9"}])"), std::vector<Answer>{kTrueId0});
    EXPECT_EQ(mark.m_nActivePart, CDrawOnGL::kPartZ);
    EXPECT_NE(m_state.LogText().find("async_axis_lighton 9"), std::string::npos);
}

TEST_F(WorkspaceCommandsTest, ModeCommandsSetTheManipulatorAndResetItsShownValues)
{
    struct Case {
        const char* method;
        std::int32_t nMode;
        bool bHideArc;
    };
    for (const Case& c : {Case{"async_rotate_active", 0, true}, Case{"async_move_active", 1, false},
                          Case{"async_zoom_active", 2, false}, Case{"async_unactive", 3, false}}) {
        SCOPED_TRACE(c.method);
        CDrawOnGL& mark = *CDrawOnGL::Instance();
        // Values away from rest are planted first, so that the reset can be seen: offset and
        // rotation go back to 0, the scale to 1.
        mark.m_nShownOffset[0] = 4;
        mark.m_fShownScale[1] = 2.0f;
        mark.m_nShownRotation[2] = 30;
        View().m_bShowSlices = true;
        View().m_bHideRotateArc = false;
        EXPECT_EQ(Call(c.method, ""), std::vector<Answer>{kTrueId0});
        EXPECT_EQ(View().m_nOperateMode, c.nMode);
        EXPECT_EQ(View().m_bHideRotateArc, c.bHideArc);
        // Slices and manipulator are not shown together: the three active modes switch the slices
        // off, and only mode 3 leaves them as they were. The rotate arc is hidden only on entering
        // mode 0.
        EXPECT_EQ(View().m_bShowSlices, c.nMode == 3);
        EXPECT_EQ(mark.m_nShownOffset[0], 0);
        EXPECT_EQ(mark.m_fShownScale[1], 1.0f);
        EXPECT_EQ(mark.m_nShownRotation[2], 0);
    }
}

} // namespace
