/*
 * Runs the shell's start and stop end to end and checks what they leave behind. Nearly every
 * scenario points the data folder at a temporary one, prepares settings, a view or workers, calls
 * AppStart or goes straight to DestroyALL, and then reads back files, the log, thread handles and
 * singletons. Workers under test block on g_sem_app_exit, in a dispatch, in a message box or for
 * good, and the stop has to deal with each kind. DestroyALL ends the workers and saves the
 * settings; the singletons survive it until ShutdownShell, which releases them only after a clean
 * stop.
 */
#include "AppTestSupport.h"
#include "tests/support/GtkTestSupport.h"

#include "Interface/BrowserObservers.h"
#include "app/AppShutdown.h"
#include "app/AppStart.h"
#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/DispatchContext.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/MouseBlockRegions.h"
#include "base/QueueDispatchContext.h"
#include "base/ScriptedShellDisplay.h"
#include "base/ServiceRecordLists.h"
#include "base/SettingsFile.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using app_test::RunInFreshProcess;
using app_test::Scenario;

// An observer that does nothing: its sole use is to make the observer list non-empty, so that
// clearing it can be seen.
class NoCommands : public XCefCallback {
public:
    void RegisterCommands() override {}
    void BindV8Functions(CefRefPtr<CefV8Value>, CefRefPtr<CefV8Context>) override {}
    void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>&) override {}
};

// Builds the path only and creates nothing. WriteBytes makes the missing folder when a scenario
// stores settings first; a scenario that does not write them starts without the file.
fs::path SettingsFile(const app_test::ScopedAppData& appData)
{
    return appData.Path() / "Kestrune" / "printerconfig";
}

// Looks the path up and reads the whole file afresh on each call, so entries added since the last
// call are seen. A file that cannot be opened reads as an empty string.
std::string LogText()
{
    std::wstring file;
    GetLogPath(file, true);
    return app_test::ReadBytes(WidePath(file));
}

// Polls done on the calling thread and runs no GTK events meanwhile, so done must depend on what
// other threads change and must read it in a thread-safe way. A condition that already holds
// returns at once.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // The time is looked at only after done has failed, so a condition that comes true during
        // the last sleep still counts as met.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Has to run before AppStart, so that the status threads find the short periods from their first
// pass. Several passes then take milliseconds.
void ShortWaits()
{
    ShellTimings().printerStatusPeriod = std::chrono::milliseconds(3);
    ShellTimings().otherStatusPeriod = std::chrono::milliseconds(2);
}

TEST(AppStart, RunsTheStartInOrderAndDestroyAllStopsIt)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        ShortWaits();
        std::wstring logFile;
        GetLogPath(logFile, true);
        // Written before the start, so that finding it afterwards shows that AppStart leaves an
        // existing log in place.
        app_test::WriteBytes(WidePath(logFile), "entry of an earlier run");
        app_test::WriteBytes(SettingsFile(appData), R"({"Global":{"Language":"it"}})");

        s.Check(gtktest::Init(), "display");
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* view = gtk_drawing_area_new();
        gtk_widget_set_size_request(view, 320, 240);
        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show_all(window);
        // GTK allocates sizes from its event loop, so the requested 320 by 240 is not in force
        // right after show_all. Region 0 is compared with these numbers below, hence the wait
        // before the start.
        gtktest::PumpUntil([view] { return gtk_widget_get_allocated_width(view) == 320; });
        // The view must be known before AppStart, because region 0 of the mouse block regions is
        // taken from its size.
        CModelProcess::Instance()->m_hWnd = view;

        s.Check(AppStart() == 0, "AppStart answers 0");
        s.Check(LogText().find("earlier run") != std::string::npos, "the log is the main window's to delete");
        s.Check(!MessageTable::GetRow(0).key.empty(), "message table filled");
        s.Check(CurrentLanguage() == "it", "language from the settings");
        // The settings above hold only a language, so this is the value for an absent AutoPlace
        // key.
        s.Check(CModelProcess::Instance()->m_bAutoPlace == 1, "automatic placement on by default");
        s.Check(g_MouseBlockRegions[0].x == 0 && g_MouseBlockRegions[0].y == 0 &&
                    g_MouseBlockRegions[0].width == 320 && g_MouseBlockRegions[0].height == 240,
                "region 0 is the 3D view's client rectangle");
        s.Check(WaitUntil([] { return PrinterStatusPasses() >= 3 && OtherStatusPasses() >= 3; }),
                "both status threads pass");
        // Looks for the temporary file beside the settings. The settings file itself tells nothing
        // here, since the scenario wrote it before the start.
        s.Check(!fs::exists(SettingsFile(appData).string() + ".tmp"), "nothing saved while running");
        // Only the first start of the upload starts it.
        s.Check(!ServiceRecordLists::Instance()->StartBackService(), "statistics upload started");

        CModelProcess::Instance()->m_hWnd = nullptr;
        s.Check(DestroyALL() == 0, "DestroyALL answers 0");
        s.Check(ShutdownWasClean(), "no bound hit without a job");
        s.Check(!g_hThreadUpdatePrinterStatus.joinable() && !g_hThreadUpdateOtherStatus.joinable(),
                "status threads joined");
        // Taken after the join checks, so a printer status pass that still ran would raise the
        // counter above this value by the comparison below.
        const std::uint64_t passes = PrinterStatusPasses();
        // Waits twice because one successful wait must not use the signal up: many workers wait on
        // the same semaphore. With an infinite timeout, a consumed signal would show as a hang
        // here and not as a failed check.
        s.Check(WaitForHandle(g_sem_app_exit, kWaitInfinite) == kWaitObtained &&
                    WaitForHandle(g_sem_app_exit, kWaitInfinite) == kWaitObtained,
                "later waits on the stop signal return at once");
        s.Check(PrinterStatusPasses() == passes, "no pass after the stop");
        std::string language;
        s.Check(ReadSettingsFileValue(SettingsFile(appData).wstring(), "Global", "Language", language) &&
                    language == "it",
                "settings saved");
    });
}

// One settings text and the m_bAutoPlace it must lead to. The text also names the check when it
// fails, so it has to be a literal that outlives the scenario.
struct AutoPlaceCase {
    const char* settings;
    std::int32_t expected;
};

class AutoPlaceSetting : public ::testing::TestWithParam<AutoPlaceCase> {};

TEST_P(AutoPlaceSetting, IsOnOnlyForOne)
{
    const AutoPlaceCase c = GetParam();
    RunInFreshProcess([c](Scenario& s) {
        app_test::ScopedAppData appData;
        ShortWaits();
        app_test::WriteBytes(SettingsFile(appData), c.settings);
        // 7 is neither of the expected values, so a start that left the field untouched would fail
        // every case, those expecting 1 as well as those expecting 0.
        CModelProcess::Instance()->m_bAutoPlace = 7;
        AppStart();
        s.Check(CModelProcess::Instance()->m_bAutoPlace == c.expected, c.settings);
        DestroyALL();
    });
}

// An absent key and an empty value both fall back to on. A value that is present and not empty
// must be exactly "1": "0" and "yes" both give 0, so other words for yes do not switch it on.
INSTANTIATE_TEST_SUITE_P(Values, AutoPlaceSetting,
                         ::testing::Values(AutoPlaceCase{"{}", 1},
                                           AutoPlaceCase{R"({"Global":{"AutoPlace":""}})", 1},
                                           AutoPlaceCase{R"({"Global":{"AutoPlace":"1"}})", 1},
                                           AutoPlaceCase{R"({"Global":{"AutoPlace":"0"}})", 0},
                                           AutoPlaceCase{R"({"Global":{"AutoPlace":"yes"}})", 0}));

TEST(AppStart, StatisticsAreNotStartedWhenSwitchedOff)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        ShortWaits();
        app_test::WriteBytes(SettingsFile(appData), R"({"Global":{"SendPrivacy":"0"}})");
        AppStart();
        // StartBackService answers true only to the call that really starts the upload. True here
        // therefore means AppStart had not made that call, the reverse of the check in the first
        // test, where the setting is absent.
        s.Check(ServiceRecordLists::Instance()->StartBackService(), "the upload was not started before");
        DestroyALL();
    });
}

// Settings are saved only at the end: a settings folder that cannot be made or written is told
// once at the start, and a usable one is not.
TEST(AppStart, TellsOnceWhenTheSettingsCannotBeSaved)
{
    // The second round is the control: with a usable folder the same start must show no box. Each
    // round has its own process, so nothing of the blocked start carries over.
    for (const bool bBlocked : {true, false}) {
        RunInFreshProcess([bBlocked](Scenario& s) {
            app_test::ScopedAppData appData;
            ShortWaits();
            // A plain file under the folder's name makes creating the folder fail whatever rights
            // the user has, which taking away write permission would not do for root.
            if (bBlocked)
                app_test::WriteBytes(appData.Path() / "Kestrune", "a file where the folder belongs");
            // Has to exist before AppStart, so that the box raised during the start is recorded.
            // Being static, it stays alive for the rest of the process, through DestroyALL as
            // well.
            static ScriptedShellDisplay display;
            AppStart();
            const std::vector<std::string> messages = display.Messages();
            if (bBlocked) {
                s.Check(messages.size() == 1, "one box");
                // Check does not end the scenario when it fails, so the empty case is tested again
                // before the first element is touched.
                s.Check(!messages.empty() && messages[0].starts_with("ERROR: Settings cannot be saved: "),
                        "the box says the settings cannot be saved");
            } else {
                s.Check(messages.empty(), "no box");
                // The scenario wrote nothing in this round, so the folder's existence shows that
                // the start made it. At most one entry is allowed, which leaves no room for a
                // leftover of the write test beside the log folder.
                s.Check(fs::is_directory(appData.Path() / "Kestrune") &&
                            std::distance(fs::directory_iterator(appData.Path() / "Kestrune"),
                                          fs::directory_iterator()) <= 1,
                        "the check leaves no file but the log folder");
            }
            DestroyALL();
        });
    }
}

// Covers both ways a worker is waited for: a thread handle that is joined and a worker that
// WorkerCounter counts. Each writes a setting only some time after the stop signal, so a save made
// too early would lack its value.
TEST(DestroyALL, SavesTheSettingsOnceEveryWorkerHasEnded)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        // Workers that write the settings as they stop: what they write must reach the file.
        g_hThreadLayer = std::thread([] {
            // Blocks until DestroyALL raises the stop signal; the write below thus falls inside
            // the stop and not before it.
            WaitForHandle(g_sem_app_exit, kWaitInfinite);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SetConfigValue("Global", "Joined", "1");
        });
        WorkerCounter::Shell().Start([] {
            WaitForHandle(g_sem_app_exit, kWaitInfinite);
            // Longer than the 50 ms of the joined thread, so this write comes last. A save placed
            // after the joins but before the wait for counted workers would hold "Joined" and miss
            // "Counted".
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            SetConfigValue("Global", "Counted", "1");
        });
        // Shows that SetConfigValue and the workers have put nothing on disk yet, so the values
        // read later come from the save in DestroyALL.
        s.Check(!fs::exists(SettingsFile(appData)), "no file before the stop");
        CPrintConfig::Instance()->m_bHaveModel = true;
        ServiceRecordLists::Instance()->AddServiceRecord();
        DestroyALL();
        std::wstring recordFile;
        GetRecordFilePath(recordFile);
        // file_size throws when the file does not exist, so a record file that was never written
        // fails the scenario too.
        s.Check(fs::file_size(WidePath(recordFile)) > 0, "usage records saved");
        s.Check(ShutdownWasClean(), "clean");
        s.Check(!g_hThreadLayer.joinable(), "slicing thread joined");
        const std::wstring file = SettingsFile(appData).wstring();
        std::string value;
        s.Check(ReadSettingsFileValue(file, "Global", "Joined", value) && value == "1",
                "joined thread's write saved");
        s.Check(ReadSettingsFileValue(file, "Global", "Counted", value) && value == "1",
                "counted worker's write saved");
        // Instance after Destroy answers null only for an object that existed.
        s.Check(CDrawOnGL::Instance() != nullptr && ImageModle::Instance() != nullptr &&
                    CPrintConfig::Instance() != nullptr && CPrintModel::Instance() != nullptr &&
                    GLDraw::Instance() != nullptr,
                "objects exist");
        // Gives ShutdownShell something to clear; with an empty list the next check would hold
        // without any work done.
        BrowserObservers::Get()->Add(new NoCommands());
        ShutdownShell();
        s.Check(BrowserObservers::Get()->GetObservers().empty(), "observers cleared");
        s.Check(GLDraw::Instance() == nullptr && CModelProcess::Instance() == nullptr &&
                    CDrawOnGL::Instance() == nullptr && CPrintConfig::Instance() == nullptr &&
                    ImageModle::Instance() == nullptr && CPrintModel::Instance() == nullptr,
                "all six gone");
    });
}

// A binary STL of nFacets separate triangles, large enough that its read is seen under way.
void WriteTriangles(const fs::path& path, std::uint32_t nFacets)
{
    // Binary STL starts with 80 free header bytes and a 32-bit facet count, followed by 50 bytes a
    // facet. 150000 facets make 84 + 7500000 = 7500084 bytes, 10 facets make 584.
    std::string bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&nFacets), 4);
    for (std::uint32_t i = 0; i < nFacets; ++i) {
        const float x = static_cast<float>(i);
        // The normal, then three corners. For i = 2 they are (2, 0, 0), (2.5, 1, 0) and (2, 0, 1);
        // each facet is half a unit wide and starts one unit after the last, so no two share a
        // corner.
        const float facet[12] = {0, 0, 1, x, 0, 0, x + 0.5f, 1, 0, x, 0, 1};
        bytes.append(reinterpret_cast<const char*>(facet), sizeof(facet));
        // The attribute byte count that closes each facet. Without it every later facet would be
        // read two bytes off.
        bytes.append(2, '\0');
    }
    app_test::WriteBytes(path, bytes);
}

TEST(DestroyALL, StopsAModelReadAndJoinsTheLoader)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        const fs::path file = appData.Path() / "large.stl";
        WriteTriangles(file, 150000);
        const fs::path queued = appData.Path() / "queued.stl";
        WriteTriangles(queued, 10);
        CModelProcess* process = CModelProcess::Instance();
        process->m_loadMonitorPeriod = std::chrono::milliseconds(1);
        process->Load3DModel(file.wstring());
        // Asked for while the large file is still being loaded, so it has to wait its turn.
        process->Load3DModel(queued.wstring());
        // The stop must arrive in the middle of the read. Once the face counter is above zero the
        // loader is past opening the file and has many facets left.
        s.Check(WaitUntil([process] { return process->m_nOpen3DModel_CurFace.load() > 0; }),
                "the read under way");
        DestroyALL();
        s.Check(ShutdownWasClean(), "joined within the bound");
        // The pointer may still be used here: DestroyALL stops the loader but leaves the
        // singletons, which only ShutdownShell releases.
        s.Check(!process->m_hLoadThread.joinable(), "loader joined");
        s.Check(process->m_bOpen3DModeling.load() == 0, "no load shown");
        s.Check(LogText().find("CModelProcess::ReadModel " + queued.string()) == std::string::npos,
                "a file still queued is not read");
    });
}

TEST(DestroyALL, AWorkerInSendToTheUIThreadDoesNotHang)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        // This thread is the UI thread; it never runs its queue again once the stop begins.
        const auto ui = utils::win::QueueDispatchContext::Create();
        // Only the address matters. Bind, m_hWnd and Send all get the same key, which ties the
        // worker's Send to this thread's queue without a real window.
        static int viewKey = 0;
        utils::win::DispatchContext::Bind(&viewKey, ui);
        CModelProcess::Instance()->m_hWnd = &viewKey;
        // Stays at -1 until Send returns, then becomes 1 for delivered or 0 for failed. The check
        // for 0 therefore proves both that Send came back and that it failed.
        static std::atomic<int> sent{-1};
        static std::atomic<bool> sending{false};
        WorkerCounter::Shell().Start([] {
            sending = true;
            sent = utils::win::MakeUIDispatch([] {})->Send(&viewKey) ? 1 : 0;
        });
        // The flag is set just before Send, so the stop may begin shortly before the call or while
        // it waits. The expected result is the same for both.
        WaitUntil([] { return sending.load(); });
        DestroyALL();
        s.Check(ShutdownWasClean(), "the sender ended");
        s.Check(sent.load() == 0, "Send failed");
    });
}

// A worker waiting for a box's answer ends with the stop: the stop closes the open dialogs.
TEST(DestroyALL, ClosesTheOpenDialogsFirst)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        // A display whose boxes stay open until they are closed.
        class HeldDisplay : public ScriptedShellDisplay {
        public:
            void ShowMessageBox(const MessageBoxRequest&, MessageBoxDone done) override
            {
                // The worker asks for the box while the main thread polls Holding, so the list is
                // guarded. The callback is kept, not called, which leaves the worker waiting.
                const std::lock_guard lock(m_heldMutex);
                m_held.push_back(std::move(done));
            }
            void CloseDialogs() override
            {
                // The callbacks are moved out under the lock and called after it is released, so
                // one that came back to this display would not deadlock on the mutex. The swap
                // also empties the list: a second CloseDialogs answers no box twice.
                std::vector<MessageBoxDone> held;
                {
                    const std::lock_guard lock(m_heldMutex);
                    held.swap(m_held);
                }
                for (const MessageBoxDone& done : held)
                    done(0);
            }
            bool Holding()
            {
                const std::lock_guard lock(m_heldMutex);
                return !m_held.empty();
            }

        private:
            std::mutex m_heldMutex;
            std::vector<MessageBoxDone> m_held;
        };
        static HeldDisplay display;
        static std::atomic<int> answer{-1};
        WorkerCounter::Shell().Start(
            [] { answer = ShowMessageBox(kMessageBoxYesNo, L"Update?", L"Update"); });
        // Without this wait the stop could begin before the box is open, and there would be no
        // dialog to close.
        WaitUntil([] { return display.Holding(); });
        DestroyALL();
        s.Check(ShutdownWasClean(), "the worker ended");
        // The display passes 0 to the callback and ShowMessageBox hands 2 to the worker, its
        // answer for a box closed without a choice. The initial -1 would mean that the call never
        // returned.
        s.Check(answer.load() == 2, "the box answered as closed");
    });
}

TEST(DestroyALL, AWorkerThatNeverEndsKeepsTheSingletons)
{
    RunInFreshProcess([](Scenario& s) {
        app_test::ScopedAppData appData;
        // Shortens the time the stop waits for its workers, as this scenario is bound to use it
        // up.
        ShellTimings().stopBound = std::chrono::milliseconds(100);
        static std::mutex mutex;
        static std::condition_variable never;
        WorkerCounter::Shell().Start([] {
            std::unique_lock lock(mutex);
            // The predicate is constantly false, so neither a notification nor a spurious wakeup
            // ends the wait.
            never.wait(lock, [] { return false; });
        });
        // The same with a thread handle. A std::thread still joinable at its destruction would
        // terminate the program; the scenario leaves through _Exit, which runs no destructors of
        // globals.
        g_hThreadPrint = std::thread([] {
            std::unique_lock lock(mutex);
            never.wait(lock, [] { return false; });
        });
        SetConfigValue("Global", "Kept", "1");
        DestroyALL();
        s.Check(!ShutdownWasClean(), "the bound was hit");
        s.Check(LogText().find("workers still run") != std::string::npos, "logged");
        std::string value;
        s.Check(ReadSettingsFileValue(SettingsFile(appData).wstring(), "Global", "Kept", value),
                "settings saved all the same");
        ShutdownShell();
        // The stuck workers might still use these objects, so ShutdownShell leaves them alive
        // after a stop that hit its bound.
        s.Check(CPrintConfig::Instance() != nullptr && GLDraw::Instance() != nullptr, "singletons kept");
        s.Check(LogText().find("objects are kept") != std::string::npos, "kept and logged");
    });
}

} // namespace
