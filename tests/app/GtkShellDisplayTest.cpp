/*
 * Tests GtkShellDisplay with real GTK windows: the monitor of the main window, message boxes, and
 * the open and save dialogs. Workers make calls that wait for an answer, while the test thread
 * plays the UI thread and runs the main loop, so a worker is joined after that loop has produced
 * its answer. A WindowDriver set up beforehand answers a box or dialog from within the loop; the
 * save tests look up the shown window and respond directly. Answers start as -1 or an unset
 * optional, which keeps "not answered yet" apart from a cancelled dialog.
 */
#include "tests/support/GtkTestSupport.h"
#include "tests/support/WindowDriver.h"

#include "AppTestSupport.h"
#include "app/GtkShellDisplay.h"
#include "base/GLibDispatchContext.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// A shown main window with its thread's dispatch context and the GTK display over it; tests
// call the display from workers and answer its windows on the test thread, which is the main
// window's thread.
class GtkShellDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file dialog keeps its own settings; tests keep them in memory.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // Skipping leaves SetUp here, but TearDown still runs, which is why it checks for null
        // pointers.
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        InitMessageTable();
        m_main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // No frame and a fixed corner keep the window's place independent of window decorations.
        gtk_window_set_decorated(GTK_WINDOW(m_main), FALSE);
        gtk_window_move(GTK_WINDOW(m_main), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(m_main), 400, 300);
        gtk_widget_show(m_main);
        // Mapping is finished by events from the window system, so the loop has to run before the
        // window can be used.
        ASSERT_TRUE(gtktest::PumpUntil([this] { return gtk_widget_get_mapped(m_main); }));
        m_context = utils::win::GLibDispatchContext::Create();
        // Binding links the window to this thread's context, through which calls from workers
        // reach the UI thread. It is done before the display is created over the window.
        utils::win::DispatchContext::Bind(m_main, m_context);
        m_display = GtkShellDisplay::Create(m_main);
    }

    void TearDown() override
    {
        // Detached while the window and its binding are still there. One test has detached the
        // display already, so a second Detach must do no harm.
        if (m_display)
            m_display->Detach();
        m_display.reset();
        if (m_main != nullptr) {
            utils::win::DispatchContext::Unbind(m_main);
            gtk_widget_destroy(m_main);
        }
    }

    // The boxes and dialogs would cover other tests' windows on the display.
    const gtktest::ScreenLock m_screen;
    GtkWidget* m_main = nullptr;
    std::shared_ptr<utils::win::GLibDispatchContext> m_context;
    std::shared_ptr<GtkShellDisplay> m_display;
};

using gtktest::ButtonLabelled;
using gtktest::ButtonLabels;
using gtktest::IsFileChooser;
using gtktest::IsMessageBox;
using gtktest::WindowDriver;

TEST_F(GtkShellDisplayTest, MonitorOfTheMainWindowIsTheWholeScreen)
{
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gtk_widget_get_display(m_main), gtk_widget_get_window(m_main));
    ASSERT_NE(monitor, nullptr);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // Preset to -1, so an output left unwritten cannot pass for a coordinate.
    std::int32_t rect[4] = {-1, -1, -1, -1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        GetMonitorRect(rect[0], rect[1], rect[2], rect[3]);
        done = true;
    });
    EXPECT_TRUE(gtktest::PumpUntil([&] { return done.load(); }));
    // Joined after the pump: the worker may be waiting for this thread, and joining first would
    // block both.
    worker.join();
    // The order is left, right, bottom, top. A screen of 1280 by 1024 at the origin gives 0, 1280,
    // 1024, 0.
    EXPECT_EQ(rect[0], geometry.x);
    EXPECT_EQ(rect[1], geometry.x + geometry.width);
    EXPECT_EQ(rect[2], geometry.y + geometry.height);
    EXPECT_EQ(rect[3], geometry.y);
    EXPECT_GT(geometry.width, 0);
}

TEST_F(GtkShellDisplayTest, NoMonitorOnceTheMainWindowIsGone)
{
    utils::win::DispatchContext::Unbind(m_main);
    gtk_widget_destroy(m_main);
    // Keeps TearDown from unbinding and destroying the window a second time.
    m_main = nullptr;
    std::int32_t left = 1;
    std::int32_t right = 1;
    std::int32_t bottom = 1;
    std::int32_t top = 1;
    EXPECT_TRUE(GetMonitorRect(left, right, bottom, top));
    // The combined bits are zero only if all four values are.
    EXPECT_EQ(left | right | bottom | top, 0);
    // Without a main window no box can be shown, and the call gives 2, the same answer as a box
    // that was closed.
    EXPECT_EQ(ShowMessageBox(kMessageBoxOk, L"gone", L"ERROR"), 2);
}

struct BoxCase {
    const char* action; // the button to press, or nullptr to close the box
    // 0 for the first button, 1 for the second, 2 for a box closed without pressing either.
    int answer;
};

// GoogleTest finds this function by its parameter type and uses it to print the case.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << (c.action != nullptr ? c.action : "close");
}

class GtkMessageBoxTest : public GtkShellDisplayTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(GtkMessageBoxTest, BoxFromAWorkerShowsOnTheUiThreadAndAnswers)
{
    // -1 is not an answer a box can give here, so it marks a worker that is still waiting.
    std::atomic<int> answer{-1};
    std::string title;
    std::vector<std::string> labels;
    bool ownerless = false;
    // In place before the worker asks, and run on the test thread from the loop. Its labels and
    // title are plain variables, read after the loop has ended.
    const WindowDriver driver(IsMessageBox, [&](GtkWidget* box) {
        // The worker must still be inside ShowMessageBox while its box is open.
        EXPECT_EQ(answer.load(), -1);
        title = gtk_window_get_title(GTK_WINDOW(box));
        labels = ButtonLabels(box);
        ownerless = gtk_window_get_transient_for(GTK_WINDOW(box)) == nullptr;
        if (GetParam().action != nullptr)
            EXPECT_TRUE(gtktest::ClickWidget(ButtonLabelled(box, GetParam().action)));
        else
            gtk_window_close(GTK_WINDOW(box));
        return true;
    });
    std::thread worker([&] { answer = ShowMessageBox(kMessageBoxYesNo, L"Print now?", L"Question"); });
    // The 20 seconds are an upper bound for a slow machine; the loop ends as soon as the answer is
    // there.
    EXPECT_TRUE(gtktest::PumpUntil([&] { return answer.load() != -1; }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_EQ(answer.load(), GetParam().answer);
    EXPECT_EQ(title, "Question");
    EXPECT_EQ(labels, (std::vector<std::string>{"YES", "NO"}));
    EXPECT_TRUE(ownerless);
}

INSTANTIATE_TEST_SUITE_P(Answers, GtkMessageBoxTest,
                         ::testing::Values(BoxCase{"YES", 0}, BoxCase{"NO", 1}, BoxCase{nullptr, 2}));

TEST_F(GtkShellDisplayTest, BoxTypesChooseTheButtons)
{
    // The extra 0x10 does not change the button of an OK box, and type 3, which has no buttons of
    // its own here, falls back to a single OK.
    const struct {
        std::uint32_t type;
        std::vector<std::string> labels;
    } cases[] = {{kMessageBoxOk | 0x10, {"OK"}}, {kMessageBoxOkCancel, {"OK", "CANCEL"}}, {3, {"OK"}}};
    for (const auto& c : cases) {
        std::atomic<int> answer{-1};
        std::vector<std::string> labels;
        const WindowDriver driver(IsMessageBox, [&](GtkWidget* box) {
            labels = ButtonLabels(box);
            // Response 1 belongs to the first button, so the caller receives 0 whichever set of
            // buttons is shown.
            gtk_dialog_response(GTK_DIALOG(box), 1);
            return true;
        });
        std::thread worker([&] { answer = ShowMessageBox(c.type, L"text", L"caption"); });
        EXPECT_TRUE(gtktest::PumpUntil([&] { return answer.load() != -1; }, std::chrono::seconds(20)));
        worker.join();
        EXPECT_EQ(labels, c.labels) << c.type;
        EXPECT_EQ(answer.load(), 0);
    }
}

// The UI thread never waits for the user: a box asked there is shown after the call has answered.
TEST_F(GtkShellDisplayTest, BoxOnTheUiThreadIsShownWithoutWaiting)
{
    bool shown = false;
    const WindowDriver driver(IsMessageBox, [&shown](GtkWidget* box) {
        shown = true;
        gtk_dialog_response(GTK_DIALOG(box), 2);
        return true;
    });
    // This 2 does not come from the driver, which cannot run before the loop does. The caller gets
    // the answer of a closed box at once.
    EXPECT_EQ(ShowMessageBox(kMessageBoxOkCancel, L"Cancel?", L"Question"), 2);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(gtktest::PumpUntil([&] { return shown; }, std::chrono::seconds(20)));
}

// Shutdown closes what is open: a file dialog and a box a worker waits for both answer as
// cancelled, and so does a dialog asked once the display has gone.
TEST_F(GtkShellDisplayTest, ClosedDialogsAnswerAsCancelled)
{
    // Unset means no answer yet, while an empty list means cancelled.
    std::optional<std::vector<std::wstring>> files;
    SelectModelFiles(L"/tmp", L"Open", [&files](const std::vector<std::wstring>& chosen) { files = chosen; });
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ShowMessageBox(kMessageBoxYesNo, L"Print now?", L"Question"); });
    // Looks for a visible top-level window of the given kind. The list from GTK must be freed, but
    // the windows in it are not owned by the caller.
    const auto shown = [](bool (*kind)(GtkWidget*)) {
        bool found = false;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next)
            found = found || (kind(GTK_WIDGET(item->data)) && gtk_widget_get_visible(GTK_WIDGET(item->data)));
        g_list_free(windows);
        return found;
    };
    // Both must be on screen first, or closing would not be tested on open windows.
    ASSERT_TRUE(gtktest::PumpUntil([&] { return shown(IsFileChooser) && shown(IsMessageBox); },
                                   std::chrono::seconds(20)));
    EXPECT_FALSE(files.has_value());
    EXPECT_EQ(answer.load(), -1);

    m_display->CloseDialogs();
    EXPECT_TRUE(gtktest::PumpUntil([&] { return answer.load() != -1; }, std::chrono::seconds(20)));
    worker.join();
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_EQ(answer.load(), 2);
    EXPECT_FALSE(shown(IsFileChooser) || shown(IsMessageBox));

    SelectModelFiles(L"/tmp", L"Open", [&files](const std::vector<std::wstring>& chosen) { files = chosen; });
    // Clears the answer of the first dialog. An answer given within the call above would be wiped
    // as well, so the wait below relies on it coming later.
    files.reset();
    m_display->Detach();
    EXPECT_TRUE(gtktest::PumpUntil([&] { return files.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(files && files->empty());
}

TEST_F(GtkShellDisplayTest, ClosingUiLoopAnswersBoxesAtOnce)
{
    // A stopped context takes no further work.
    m_context->Stop();
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ShowMessageBox(kMessageBoxYesNo, L"Print now?", L"Question"); });
    // Joined without running the loop. If the request were queued and not refused, the worker
    // would wait for ever here.
    worker.join();
    EXPECT_EQ(answer.load(), 2);
    std::optional<std::vector<std::wstring>> files;
    SelectModelFiles(L"/tmp", L"Open", [&files](const std::vector<std::wstring>& chosen) { files = chosen; });
    // No loop runs between the call and this check, so the callback must have been called inside
    // SelectModelFiles.
    ASSERT_TRUE(files.has_value()) << "answered at once";
    EXPECT_TRUE(files->empty());
}

// A worker that still holds the display when the main window's side lets go of it keeps a live
// object: no monitor, boxes answered 0.
TEST_F(GtkShellDisplayTest, AHolderOutlivesTheDetachedDisplay)
{
    std::shared_ptr<IShellDisplay> held = IShellDisplay::Current();
    ASSERT_EQ(held.get(), m_display.get());
    m_display->Detach();
    m_display.reset();
    // The display is no longer the current one, although held still keeps the object alive.
    EXPECT_EQ(IShellDisplay::Current(), nullptr);
    IShellDisplay::MonitorRect rect;
    EXPECT_FALSE(held->MainWindowMonitor(rect));
    int answer = -1;
    held->ShowMessageBox({}, [&answer](std::int32_t id) { answer = id; });
    // The loop runs because the callback need not come within the call itself.
    EXPECT_TRUE(gtktest::PumpUntil([&] { return answer != -1; }, std::chrono::seconds(20)));
    // A detached display answers 0, unlike the 2 that ShowMessageBox gives when the main window
    // has gone or its loop has stopped.
    EXPECT_EQ(answer, 0);
    held.reset();
}

class GtkFileChooserTest : public GtkShellDisplayTest {
protected:
    void SetUp() override
    {
        GtkShellDisplayTest::SetUp();
        // The upper-case QV3 shows that the filter ignores case, and the text file that it leaves
        // other kinds out.
        for (const char* name : {"a.stl", "b.QV3", "c.txt"})
            app_test::WriteBytes(m_folder / name, "solid x\n");
    }

    // Opens the model-file dialog on the folder and runs the UI loop until it has answered.
    std::vector<std::wstring> Choose()
    {
        // If the time runs out, the result is the text "no answer", which cannot be mistaken for
        // the empty list of a cancelled dialog.
        std::optional<std::vector<std::wstring>> chosen;
        SelectModelFiles(FromUtf8(m_folder.Path().string()), L"Open Model Files",
                         [&chosen](const std::vector<std::wstring>& files) { chosen = files; });
        EXPECT_TRUE(gtktest::PumpUntil([&] { return chosen.has_value(); }, std::chrono::seconds(20)));
        return chosen.value_or(std::vector<std::wstring>{L"no answer"});
    }

    // The dialog's list of files.
    static GtkWidget* FileList(GtkWidget* widget)
    {
        // Searches the widget tree depth first and returns the first tree view, or null when there
        // is none. The loop below stops at the first find, and each level frees its own list of
        // children.
        if (GTK_IS_TREE_VIEW(widget))
            return widget;
        GtkWidget* found = nullptr;
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* item = children; item != nullptr && found == nullptr; item = item->next)
                found = FileList(GTK_WIDGET(item->data));
            g_list_free(children);
        }
        return found;
    }

    app_test::TempFolder m_folder;
};

TEST_F(GtkFileChooserTest, TwoChosenFilesGiveBothPathsInOrder)
{
    const std::string a = (m_folder / "a.stl").string();
    const std::string b = (m_folder / "b.QV3").string();
    std::string title;
    bool multiple = false;
    std::vector<std::string> filters;
    const WindowDriver driver(IsFileChooser, [&](GtkWidget* dialog) {
        // The user selects every file the list shows: the two model files, as the text file is
        // not shown.
        GtkWidget* files = FileList(dialog);
        // The dialog fills its list while the loop runs. Returning false leaves it open, so the
        // driver can try again later.
        if (files == nullptr || !gtk_widget_get_mapped(files))
            return false;
        gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(files)));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The caller owns both the list and the names in it, so both are freed.
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        const guint count = g_slist_length(chosen);
        g_slist_free_full(chosen, g_free);
        // Two of the three files are expected; another count means the list is not complete or not
        // filtered yet.
        if (count != 2)
            return false;
        // Title, mode and filters are read before the click, since the dialog may be gone after
        // it.
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        multiple = gtk_file_chooser_get_select_multiple(chooser);
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = list; item != nullptr; item = item->next)
            filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
        // Frees the list alone, because the filters belong to the dialog.
        g_slist_free(list);
        EXPECT_TRUE(gtktest::ClickWidget(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
        return true;
    });
    // The paths keep the spelling on disk, with QV3 in upper case.
    EXPECT_EQ(Choose(), (std::vector<std::wstring>{FromUtf8(a), FromUtf8(b)}));
    EXPECT_EQ(title, "Open Model Files");
    EXPECT_TRUE(multiple);
    EXPECT_EQ(filters, (std::vector<std::string>{"All models (*.stl; *.qv3)", "STL (*.stl)", "QV3 (*.qv3)"}));
}

TEST_F(GtkFileChooserTest, CancelGivesNoFiles)
{
    const WindowDriver driver(IsFileChooser, [](GtkWidget* dialog) {
        EXPECT_TRUE(gtktest::ClickWidget(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)));
        return true;
    });
    EXPECT_TRUE(Choose().empty());
}

// The model file's save dialog, answered through the dialogs' own response.
class GtkSaveChooserTest : public GtkShellDisplayTest {
protected:
    void Ask()
    {
        // Drops the answer of an earlier request, so that Answer waits for this one.
        m_answer.reset();
        m_display->SaveFile({L"Save Model File", {{L"Models (*.qv3)", L"*.qv3"}}, L".qv3"},
                            [this](const std::wstring& path) { m_answer = path; });
    }

    // The first shown top-level window of a kind, once there is one.
    static GtkWidget* Shown(bool (*kind)(GtkWidget*))
    {
        // Stays null if no such window appears in time, so callers check the result before using
        // it.
        GtkWidget* found = nullptr;
        gtktest::PumpUntil([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
                if (kind(GTK_WIDGET(item->data)) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                    found = GTK_WIDGET(item->data);
            }
            g_list_free(windows);
            return found != nullptr;
        });
        return found;
    }

    // Types name into the folder of the test and saves.
    void Accept(GtkWidget* dialog, const std::string& name)
    {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_current_folder(chooser, m_folder.Path().c_str());
        gtk_file_chooser_set_current_name(chooser, name.c_str());
        // The chooser takes over a new folder while the loop runs. Responding before it reports
        // the full path could save under the previous folder.
        EXPECT_TRUE(gtktest::PumpUntil([&] { return ChosenName(dialog) == (m_folder / name).string(); }));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }

    static std::string ChosenName(GtkWidget* dialog)
    {
        // GTK returns an allocated string, or null when nothing is chosen; null becomes empty
        // text.
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const std::string text = name != nullptr ? name : "";
        g_free(name);
        return text;
    }

    std::wstring Answer()
    {
        EXPECT_TRUE(gtktest::PumpUntil([this] { return m_answer.has_value(); }));
        // A time-out gives "no answer", while a cancelled dialog gives empty text.
        return m_answer.value_or(L"no answer");
    }

    app_test::TempFolder m_folder;
    std::optional<std::wstring> m_answer;
};

TEST_F(GtkSaveChooserTest, ANameWithoutExtensionGetsTheDefaultOne)
{
    Ask();
    GtkWidget* dialog = Shown(IsFileChooser);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Save Model File");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Models (*.qv3)");
    Accept(dialog, "part");
    // The typed name part has no extension, so .qv3 from the request is appended.
    EXPECT_EQ(Answer(), FromUtf8((m_folder / "part.qv3").string()));

    Ask();
    dialog = Shown(IsFileChooser);
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(Answer(), L"") << "cancelled";
}

TEST_F(GtkSaveChooserTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const std::string old = (m_folder / "old.qv3").string();
    app_test::WriteBytes(m_folder / "old.qv3", "old");
    Ask();
    GtkWidget* dialog = Shown(IsFileChooser);
    ASSERT_NE(dialog, nullptr);
    // Typing old leads to old.qv3, so the search for an existing file has to use the name with its
    // extension added.
    Accept(dialog, "old");
    GtkWidget* question = Shown(IsMessageBox);
    ASSERT_NE(question, nullptr);
    // The underscores mark the keyboard mnemonics of GTK's button labels.
    EXPECT_EQ(ButtonLabels(question), (std::vector<std::string>{"_Yes", "_No"}));
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_NO);
    // Declining leaves the request open: the callback has received neither a path nor the empty
    // text of a cancelled dialog.
    EXPECT_FALSE(m_answer.has_value());

    // No: the save dialog again, at that file.
    dialog = Shown(IsFileChooser);
    ASSERT_NE(dialog, nullptr);
    // The reopened dialog selects the file while the loop runs, so accepting has to wait for it.
    EXPECT_TRUE(gtktest::PumpUntil([&] { return ChosenName(dialog) == old; }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Accepting the same file asks again; the earlier No does not settle it.
    question = Shown(IsMessageBox);
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_YES);
    EXPECT_EQ(Answer(), FromUtf8(old));
}

} // namespace
