/*
 * Drives the settings commands the way the page does: a JSON request goes through a fake message
 * router to the registered handler, and the test checks the answer that comes back. Side effects
 * are checked too, namely stored settings, scripts run in the two pages, log lines and messages to
 * the main window. Call sends a request and waits, while Send and Await split these steps for
 * tests that hold back a server's answer. Many commands work on objects shared by the process, so
 * tests put the values they rely on in place first and often reset them afterwards. The update
 * tests add a loopback service, and two tests, for hit testing and redrawing, do without the
 * router.
 */
#include "AppTestSupport.h"
#include "tests/Interface/FakeMessageRouter.h"
#include "tests/support/GtkTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include "Interface/IBrowserList.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "app/SettingsCommands.h"
#include "app/SplashWindow.h"
#include "app/UpdateInfo.h"
#include "base/CMD5.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/MessageTable.h"
#include "base/MouseBlockRegions.h"
#include "base/QueueDispatchContext.h"
#include "base/ScriptedShellDisplay.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "printing/PrintingEnvironment.h"
#include "workspace/CModelProcess.h"
#include "workspace/WorkspaceCommands.h"
#include "workspace/WorkspacePrintScene.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using page_test::FakeBrowser;
using page_test::FakeFrame;
using page_test::FakeMessageRouter;

namespace fs = std::filesystem;

namespace {

// Hands out the browsers the fixture puts in. Their order matters, as Send takes the first as the
// sender.
class RecordingBrowserList : public IBrowserList {
public:
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return browsers; }
    std::vector<CefRefPtr<CefBrowser>> browsers;
};

// What the page received: success or failure, and the answer's "result" printed unformatted.
struct Answer {
    bool bSuccess = false;
    std::string result;
    bool operator==(const Answer&) const = default;
};

// Lets a failed comparison show an answer as text, such as "success true".
std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    return out << (answer.bSuccess ? "success " : "failure ") << answer.result;
}

Answer Success(std::string result = "true")
{
    return {true, std::move(result)};
}

// A refused command answers with the JSON value false, not with an empty result.
const Answer kFailure{false, "false"};

void SetSetting(std::string_view key, const std::string& value)
{
    ASSERT_TRUE(SetConfigValue("Global", key, value));
}

// An empty text reads as missing.
void ClearSetting(std::string_view key)
{
    SetSetting(key, "");
}

// A missing setting gives nullopt, which compares unequal to any stored text, so an expected value
// cannot match by accident.
std::optional<std::string> Setting(std::string_view key)
{
    std::string value;
    if (!GetConfigValue(value, "Global", key))
        return std::nullopt;
    return value;
}

std::string Md5Of(const std::string& bytes)
{
    CMD5 digest;
    digest.Update(reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<std::uint32_t>(bytes.size()));
    return digest.ToString();
}

// The registered commands behind the fake router, the main page (browser 1) and the image page
// (browser 2) as recording browsers, and the main window's message entry on this thread.
class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        SetLanguage("en");
        m_handler = page_test::RegisteredCommandHandler();
        ASSERT_NE(m_handler, nullptr);
        // The router gets a bare pointer to the handler, so the handler must exist first and live
        // longer.
        m_router = std::make_unique<FakeMessageRouter>(m_handler.get());
        m_list->browsers = {new FakeBrowser(1, m_main), new FakeBrowser(2, m_image)};
        IBrowserList::Install(m_list);
        // As the start-up does: dropped files reach the workspace's loader.
        PrintingEnvironment::Install({.pScene = &WorkspacePrintScene::Shared()});
        utils::win::DispatchContext::Bind(&m_window, m_context);
        // Records the message numbers in order of arrival and answers 0; the two parameters are
        // not kept.
        InstallMainWindowReceiver(&m_window, [this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
            m_messages.push_back(message);
            return std::intptr_t{0};
        });
    }

    void TearDown() override
    {
        // Workers may still be using the router, the browser list or the window's context, so they
        // must be idle before these are taken away.
        EXPECT_TRUE(
            WorkerCounter::Shell().WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        InstallMainWindowReceiver(nullptr, {});
        utils::win::DispatchContext::Unbind(&m_window);
        IBrowserList::Install(nullptr);
        SetLanguage("en");
    }

    // Sends the command with one parameter object (JSON text) and waits for its answer, also one
    // that a worker gives.
    Answer Call(const std::string& method, const std::string& params = "{}")
    {
        const std::int64_t nId = Send(method, params);
        return Await(nId);
    }

    // Starts a request and returns the router's number for it, by which Await finds the answer.
    // The id 9 in the JSON text is the same for all requests and plays no part in that. The
    // parameters are pasted in as they are, so they must already be valid JSON.
    std::int64_t Send(const std::string& method, const std::string& params = "{}")
    {
        const std::string request = R"({"jsonrpc":"2.0","protocol":"app://","method":")" + method +
                                    R"(","params":[)" + params + R"(],"id":9})";
        return m_router->Query(m_list->browsers[0], m_main.get(), request, false);
    }

    // Polls every 2 ms for up to 30 seconds and accepts exactly one delivery. On a missing,
    // repeated or unreadable answer it records a failure and returns an empty Answer, which equals
    // neither kFailure nor a success.
    Answer Await(std::int64_t nId)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_router->Deliveries(nId).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto deliveries = m_router->Deliveries(nId);
        if (deliveries.size() != 1u) {
            ADD_FAILURE() << deliveries.size() << " answers";
            return {};
        }
        EXPECT_EQ(deliveries[0].nCode, 0);
        // The parsed tree is freed on every way out; the result pointer below points into it and
        // must not be freed itself.
        const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(deliveries[0].text.c_str()),
                                                                     &cJSON_Delete);
        const cJSON* result = cJSON_GetObjectItem(answer.get(), "result");
        if (result == nullptr) {
            ADD_FAILURE() << deliveries[0].text;
            return {};
        }
        char* printed = cJSON_PrintUnformatted(result);
        // The Answer copies the printed text, so the buffer can be freed right after.
        Answer out{deliveries[0].bSuccess, printed};
        cJSON_free(printed);
        return out;
    }

    static std::vector<std::string> Scripts(const CefRefPtr<FakeFrame>& frame)
    {
        std::vector<std::string> codes;
        for (const auto& script : frame->Scripts())
            codes.push_back(script.code);
        return codes;
    }

    // Reads the file as raw bytes, so the line ends 0D 0D 0A can be searched for. Without a log
    // path it returns an empty text, in which no search succeeds.
    std::string Log() const
    {
        std::wstring path;
        if (!GetLogPath(path, true))
            return {};
        std::ifstream file(WidePath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    app_test::ScopedAppData m_appData;
    // Members are destroyed in reverse order, so the router declared below goes before the handler
    // it points to.
    std::unique_ptr<XAsyncBrowserHandler> m_handler;
    std::unique_ptr<FakeMessageRouter> m_router;
    std::shared_ptr<RecordingBrowserList> m_list = std::make_shared<RecordingBrowserList>();
    CefRefPtr<FakeFrame> m_main = new FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<FakeFrame> m_image = new FakeFrame("kestrune://crypte/scheme2/3d.html", true);
    // Only the address is used, as the key under which the context and the message receiver are
    // registered.
    int m_window = 0;
    std::shared_ptr<utils::win::QueueDispatchContext> m_context = utils::win::QueueDispatchContext::Create();
    std::vector<std::uint32_t> m_messages;
};

// The numbers are sent as JSON strings, which is why the test below can also send texts such as
// "3px".
std::string Region(const std::string& index, int x, int y, int width, int height)
{
    return R"({"index":")" + index + R"(","x":")" + std::to_string(x) + R"(","y":")" + std::to_string(y) +
           R"(","width":")" + std::to_string(width) + R"(","height":")" + std::to_string(height) + R"("})";
}

TEST_F(SettingsCommands, MouseBlockRegionIndexMustLieInZeroToNine)
{
    for (MouseBlockRegion& region : g_MouseBlockRegions)
        region = {};
    // The table is used up to index 9, so 10 and -1 lie just outside on either side. Both must be
    // refused without changing a region.
    EXPECT_EQ(Call("async_set_mouse_block_region", Region("10", 1, 2, 3, 4)), kFailure);
    EXPECT_EQ(Call("async_set_mouse_block_region", Region("-1", 1, 2, 3, 4)), kFailure);
    for (const MouseBlockRegion& region : g_MouseBlockRegions)
        EXPECT_EQ(region.x + region.y + region.width + region.height, 0);

    EXPECT_EQ(Call("async_set_mouse_block_region", Region("9", 100, 40, 20, 10)), Success());
    EXPECT_EQ(g_MouseBlockRegions[9].x, 100);
    EXPECT_EQ(g_MouseBlockRegions[9].y, 40);
    EXPECT_EQ(g_MouseBlockRegions[9].width, 20);
    EXPECT_EQ(g_MouseBlockRegions[9].height, 10);

    // Numbers read like atoi: "3px" is 3, "abc" is 0 (region 0).
    EXPECT_EQ(Call("async_set_mouse_block_region", R"({"index":"abc","x":"3px","y":"-7"})"), Success());
    EXPECT_EQ(g_MouseBlockRegions[0].x, 3);
    EXPECT_EQ(g_MouseBlockRegions[0].y, -7);
    // The request had no width, and a missing number reads as 0.
    EXPECT_EQ(g_MouseBlockRegions[0].width, 0);
}

TEST(MouseBlockRegions, HitTestIncludesBordersAndComparesSigned)
{
    for (MouseBlockRegion& region : g_MouseBlockRegions)
        region = {};
    // Region 0 is moved away so that the point (0, 0) can only be held by the empty regions.
    g_MouseBlockRegions[0] = {500, 500, 10, 10};
    // Every region but region 0 is (0, 0, 0, 0) and holds the point (0, 0).
    EXPECT_TRUE(IsInMouseBlockRegion(0, 0));

    g_MouseBlockRegions[4] = {100, 40, 20, 10};
    g_MouseBlockRegions[9] = {-30, -20, 10, 10};
    struct Case {
        int x;
        int y;
        bool inside;
    };
    // Both borders belong to a region: region 4 covers x from 100 to 120 and y from 40 to 50, so
    // (120, 40) is inside while 121 and 51 are not. Region 9 covers x from -30 to -20, so -31 is
    // outside. The point (1, 0) misses the empty regions, which hold nothing but (0, 0).
    const Case cases[] = {
        {100, 50, true},  {121, 50, false},  {120, 40, true},  {99, 45, false},   {110, 51, false},
        {-25, -15, true}, {-31, -15, false}, {505, 510, true}, {511, 505, false}, {1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInMouseBlockRegion(c.x, c.y), c.inside) << c.x << ", " << c.y;
    // The table is shared by the process, so the regions are emptied for later tests.
    for (MouseBlockRegion& region : g_MouseBlockRegions)
        region = {};
}

TEST_F(SettingsCommands, AutoPlaceSwitch)
{
    CModelProcess* process = CModelProcess::Instance();
    struct Case {
        std::string value;
        std::string stored;
    };
    // The text is read as a number and any value but 0 is stored as "1": "2" and " 1" switch on,
    // while "abc" and the empty text read as 0. The flag in CModelProcess must follow the stored
    // value each time.
    for (const Case& c : {Case{"abc", "0"}, Case{"2", "1"}, Case{"0", "0"}, Case{"", "0"}, Case{" 1", "1"}}) {
        EXPECT_EQ(Call("async_set_autoplace", R"({"autoplace":")" + c.value + R"("})"), Success()) << c.value;
        EXPECT_EQ(Setting("AutoPlace"), c.stored) << c.value;
        EXPECT_EQ(process->m_bAutoPlace, c.stored == "1" ? 1 : 0) << c.value;
        EXPECT_EQ(Call("async_get_autoplace"), Success(R"({"autoplace":")" + c.stored + R"("})"));
    }

    // Without a stored value the switch counts as on, and asking for it also brings the flag from
    // 0 to 1.
    ClearSetting("AutoPlace");
    process->m_bAutoPlace = 0;
    EXPECT_EQ(Call("async_get_autoplace"), Success(R"({"autoplace":"1"})"));
    EXPECT_EQ(process->m_bAutoPlace, 1);
}

TEST_F(SettingsCommands, PrivacySwitch)
{
    // Here the text is compared and not read as a number: just "1" switches on, and "01" is stored
    // as "0". The second "1" shows that the switch can be turned on again after being off.
    for (const auto& [value, stored] : {std::pair{"yes", "0"}, std::pair{"1", "1"}, std::pair{"", "0"},
                                        std::pair{"01", "0"}, std::pair{"1", "1"}}) {
        EXPECT_EQ(Call("async_set_privacy", std::string(R"({"send":")") + value + R"("})"), Success());
        EXPECT_EQ(Setting("SendPrivacy"), stored) << value;
        EXPECT_EQ(Call("async_get_privacy"), Success(std::string(R"({"send":")") + stored + R"("})"));
    }
    // A missing setting answers as on.
    ClearSetting("SendPrivacy");
    EXPECT_EQ(Call("async_get_privacy"), Success(R"({"send":"1"})"));
}

TEST_F(SettingsCommands, UpdateModes)
{
    struct Case {
        std::string stored;
        Answer answer;
    };
    // A stored 0 or a missing value means "auto" and 1 means "man"; other numbers make the command
    // fail instead of falling back to a default.
    const Case cases[] = {{"7", kFailure},
                          {"-1", kFailure},
                          {"0", Success(R"({"mode":"auto"})")},
                          {"", Success(R"({"mode":"auto"})")},
                          {"1", Success(R"({"mode":"man"})")}};
    for (const Case& c : cases) {
        SetSetting("AutoUpdate", c.stored);
        EXPECT_EQ(Call("async_update_getmode"), c.answer) << c.stored;
    }

    // Starting from a value that no mode writes shows that the refused calls store nothing: it is
    // still "7" after an unknown mode, a wrong letter case and a missing parameter.
    SetSetting("AutoUpdate", "7");
    EXPECT_EQ(Call("async_update_setmode", R"({"mode":"x"})"), kFailure);
    EXPECT_EQ(Call("async_update_setmode", R"({"mode":"AUTO"})"), kFailure);
    EXPECT_EQ(Call("async_update_setmode"), kFailure);
    EXPECT_EQ(Setting("AutoUpdate"), "7");
    EXPECT_EQ(Call("async_update_setmode", R"({"mode":"man"})"), Success());
    EXPECT_EQ(Setting("AutoUpdate"), "1");
    EXPECT_EQ(Call("async_update_setmode", R"({"mode":"auto"})"), Success());
    EXPECT_EQ(Setting("AutoUpdate"), "0");
}

std::string Request(const std::string& url)
{
    return R"({"request":")" + url + R"("})";
}

TEST_F(SettingsCommands, NetworkTestAsksHttpOnly)
{
    LoopbackHttpServer server;
    server.ServeBytes("/ok", "ok");
    server.ServeBytes("/empty", "");
    server.ServeRedirect("/to-file", "file:///etc/hostname");
    server.ServeStatus("/broken", 500);
    std::string closedPort;
    {
        // The server goes away at the end of this block, so its address then leads to a port where
        // nobody answers.
        const LoopbackHttpServer gone;
        closedPort = gone.Url("/ok");
    }
    const app_test::TempFolder folder;
    // The file really exists, so an empty answer for its address means that it was not read, not
    // that it was missing.
    app_test::WriteBytes(folder / "page.txt", "text that must not be read");

    // "status" is that of the service's answer, whatever its body: empty when none came.
    struct Case {
        std::string url;
        std::string received;
        std::string status;
    };
    // "received" is "true" for the one answer with status 200 and the body "ok"; an empty body
    // with the same status is not enough. The redirect to a file is not followed, so its own
    // status 302 is reported. An address that gives no HTTP answer still makes the command
    // succeed, with both fields empty.
    const Case cases[] = {
        {server.Url("/ok"), "true", "200"},
        {server.Url("/empty"), "", "200"},
        {server.Url("/unscripted"), "", "404"},
        {server.Url("/broken"), "", "500"},
        {closedPort, "", ""},
        {"file://" + (folder / "page.txt").string(), "", ""},
        {server.Url("/to-file"), "", "302"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("async_test_net", Request(c.url)),
                  Success(R"({"receive":")" + c.received + R"(","status":")" + c.status + R"("})"))
            << c.url;
        EXPECT_EQ(g_strTestNetURL, c.url);
    }
}

TEST_F(SettingsCommands, EachNetworkTestKeepsItsOwnAddress)
{
    LoopbackHttpServer server;
    server.ServeBytes("/ok", "ok");
    // Keeps the first test waiting in its worker while the second one runs to its end.
    server.HoldAnswers();
    const std::int64_t nFirst = Send("async_test_net", Request(server.Url("/ok")));
    // The second test replaces the stored address while the first still waits for its answer.
    EXPECT_EQ(Call("async_test_net", Request("file:///etc/hostname")), Success(R"({"receive":"","status":""})"));
    EXPECT_EQ(g_strTestNetURL, "file:///etc/hostname");
    server.ReleaseAnswers();
    // The first worker still reports on the address it was started with, although the stored one
    // has changed since.
    EXPECT_EQ(Await(nFirst), Success(R"({"receive":"true","status":"200"})"));
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"/ok"});
}

TEST_F(SettingsCommands, LanguageAndColour)
{
    EXPECT_EQ(Call("async_set_language", R"({"language":"it"})"), Success());
    EXPECT_EQ(Setting("Language"), "it");
    // Only the image page is told of a new language; a colour further down goes to both pages.
    EXPECT_EQ(Scripts(m_image), std::vector<std::string>{"Language2d.set('it');"});
    EXPECT_EQ(Call("async_get_language"), Success(R"({"language":"it"})"));
    EXPECT_TRUE(Scripts(m_main).empty());

    // An empty or missing colour answers with success but runs no script, so the image page still
    // has just the one from the language change.
    EXPECT_EQ(Call("async_set_color", R"({"color":""})"), Success());
    EXPECT_EQ(Call("async_set_color"), Success());
    EXPECT_TRUE(Scripts(m_main).empty());
    EXPECT_EQ(Scripts(m_image).size(), 1u);

    EXPECT_EQ(Call("async_set_color", R"({"color":"color-one"})"), Success());
    EXPECT_EQ(Scripts(m_main), std::vector<std::string>{"Color.change('color-one');"});
    EXPECT_EQ(Scripts(m_image).back(), "Color.change('color-one');");
    EXPECT_EQ(Setting("Color"), "color-one");
}

TEST_F(SettingsCommands, FocusNoticeSetsTheFlagAndLogsIt)
{
    EXPECT_EQ(Call("async_setfocus_disc", R"({"set":"1"})"), Success());
    EXPECT_TRUE(g_bFocusDisc);
    // "x" switches the flag off, and the log then shows the resulting 0 and not the text that was
    // sent.
    EXPECT_EQ(Call("async_setfocus_disc", R"({"set":"x"})"), Success());
    EXPECT_FALSE(g_bFocusDisc);
    EXPECT_NE(Log().find("async_setfocus_disc:1\r\r\n"), std::string::npos);
    EXPECT_NE(Log().find("async_setfocus_disc:0\r\r\n"), std::string::npos);
}

TEST_F(SettingsCommands, RecentFiles)
{
    const app_test::TempFolder folder;
    const fs::path model = folder / "part.stl";
    app_test::WriteBytes(model, "solid part\nendsolid part\n");
    const std::string missing = (folder / "gone.stl").string();

    // A missing file is refused before any loading: the main page shows a message, and the log has
    // no load line for it.
    EXPECT_EQ(Call("async_load_recentfile", R"({"path":")" + missing + R"("})"), kFailure);
    EXPECT_EQ(Scripts(m_main),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR:Model does not exist','0');"});
    EXPECT_EQ(Log().find("Load3DModel " + missing), std::string::npos);

    EXPECT_EQ(Call("async_load_recentfile", R"({"path":")" + model.string() + R"("})"), Success());
    EXPECT_NE(Log().find("async_load_recentfile " + model.string()), std::string::npos);
    EXPECT_NE(Log().find("Load3DModel " + model.string()), std::string::npos);
    std::wstring recent;
    CPrintConfig::Instance()->GetRecentFiles(recent);
    EXPECT_EQ(Call("async_get_recentfile"), Success(R"({"path":")" + ToUtf8(recent) + R"("})"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // loaded file now leads the list of recent files.
    EXPECT_EQ(ToUtf8(recent).rfind(model.string(), 0), 0u);
}

TEST_F(SettingsCommands, LoadModelByFileOrThroughTheDialog)
{
    const app_test::TempFolder folder;
    app_test::WriteBytes(folder / "a.stl", "solid a\nendsolid a\n");
    app_test::WriteBytes(folder / "b.qv3", "qv3");
    ScriptedShellDisplay display;
    // One choice is queued for the first dialog. The second dialog finds none and counts as
    // cancelled.
    display.QueueChoice({PathText(folder.Path()), {L"a.stl", L"b.qv3"}});

    EXPECT_EQ(Call("async_loadmodel", R"({"type":"path","path":")" + folder.Path().string() + R"("})"),
              Success());
    const auto requests = display.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, L"Select models");
    EXPECT_EQ(requests[0].initialFolder, PathText(folder.Path()));
    for (const char* name : {"a.stl", "b.qv3"})
        EXPECT_NE(Log().find("Load3DModel " + (folder / name).string()), std::string::npos) << name;
    std::wstring recent;
    CPrintConfig::Instance()->GetRecentFiles(recent);
    // The files are loaded in the order chosen and each goes to the front of the list, so b.qv3,
    // loaded last, stands before a.stl. A bar separates the entries.
    EXPECT_EQ(ToUtf8(recent).rfind((folder / "b.qv3").string() + "|" + (folder / "a.stl").string(), 0), 0u);

    // Cancelled: nothing more is loaded.
    const std::string before = Log();
    EXPECT_EQ(Call("async_loadmodel", R"({"type":"path","path":"/"})"), Success());
    EXPECT_EQ(Log(), before);

    // Unlike async_load_recentfile, this command answers with success for a missing file, and the
    // error shows only in the log.
    EXPECT_EQ(Call("async_loadmodel", R"({"type":"file","path":"/models/x.stl"})"), Success());
    EXPECT_NE(Log().find("Load3DModel error,file not found /models/x.stl"), std::string::npos);

    const std::string loaded = Log();
    // An unknown or missing type fails without loading anything, so the log stays the same and no
    // third dialog opens.
    EXPECT_EQ(Call("async_loadmodel", R"({"type":"folder","path":"/models/y.stl"})"), kFailure);
    EXPECT_EQ(Call("async_loadmodel", R"({"path":"/models/y.stl"})"), kFailure);
    EXPECT_EQ(Log(), loaded);
    EXPECT_EQ(display.Requests().size(), 2u);
}

TEST_F(SettingsCommands, ProgramFolderAndJobFlags)
{
    std::wstring folder;
    ASSERT_TRUE(GetModuleFolder(folder));
    EXPECT_EQ(Call("async_getdir"), Success(R"({"path":")" + ToUtf8(folder) + R"("})"));

    CPrintConfig* config = CPrintConfig::Instance();
    // The two flags always differ here, so mixing them up in the answer would be noticed.
    config->m_bSendIsRuning = true;
    config->m_bLayerIsRuning = false;
    EXPECT_EQ(Call("async_get_status"), Success(R"({"send_running":"1","layer_running":"0"})"));
    config->m_bSendIsRuning = false;
    config->m_bLayerIsRuning = true;
    EXPECT_EQ(Call("async_get_status"), Success(R"({"send_running":"0","layer_running":"1"})"));
    config->m_bLayerIsRuning = false;
}

TEST_F(SettingsCommands, PageLoadedAfterAnUpdate)
{
    const app_test::TempFolder folder;
    const fs::path first = folder / "first.stl";
    const fs::path second = folder / "second.stl";
    app_test::WriteBytes(first, "solid a\nendsolid a\n");
    app_test::WriteBytes(second, "solid b\nendsolid b\n");
    CPrintConfig* config = CPrintConfig::Instance();
    // Paths waiting in this list are loaded once the page reports that it is ready, and the list
    // is empty afterwards.
    config->m_vecDragFiles = {PathText(first), PathText(second)};
    config->m_bUpdateDone = true;
    SetSetting("Color", "color-one");

    EXPECT_EQ(Call("async_web_load_finished"), Success());
    // The configuration object is shared with later tests, which must not see a finished update.
    config->m_bUpdateDone = false;

    // The first two scripts come from the finished update and run in the main page alone, before
    // the stored colour is set. The image page gets just the colour.
    EXPECT_EQ(Scripts(m_main), (std::vector<std::string>{"SliderNavBtn.up(this)();", "QvDialog.setting();",
                                                         "Color.change('color-one');"}));
    EXPECT_EQ(Scripts(m_image), std::vector<std::string>{"Color.change('color-one');"});
    EXPECT_EQ(m_messages, std::vector<std::uint32_t>{MainWindowMessage::ShowMaximized});
    EXPECT_TRUE(config->m_vecDragFiles.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("m_cmd_strModelPath.size:2\r\r\n"), std::string::npos);
    EXPECT_NE(log.find("Load3DModel " + first.string()), std::string::npos);
    EXPECT_NE(log.find("Load3DModel " + second.string()), std::string::npos);
}

TEST_F(SettingsCommands, PageLoadedClosesTheSplash)
{
    // Without a display no GTK window can be made, so the test is skipped and not failed.
    if (!gtktest::Init())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    // The splash is a real window and would cover other tests' windows.
    const gtktest::ScreenLock screen;
    ScriptedShellDisplay display;
    display.SetMonitor(IShellDisplay::MonitorRect{0, 1280, 800, 0});
    GtkWidget* mainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    ASSERT_TRUE(ShowLoadingWindow(mainWindow));
    // The splash must be there before the command, or its absence afterwards would prove nothing.
    ASSERT_NE(LoadingWindow(), nullptr);

    EXPECT_EQ(Call("async_web_load_finished"), Success());
    EXPECT_EQ(LoadingWindow(), nullptr);
    EXPECT_EQ(m_messages, std::vector<std::uint32_t>{MainWindowMessage::ShowMaximized});
    gtk_widget_destroy(mainWindow);
}

TEST_F(SettingsCommands, PageLoadedWithoutPathsOrStoredTheme)
{
    CPrintConfig* config = CPrintConfig::Instance();
    config->m_vecDragFiles.clear();
    config->m_bUpdateDone = false;
    ClearSetting("Color");

    EXPECT_EQ(Call("async_web_load_finished"), Success());
    // With no update done, the scripts that follow an update are left out. The missing colour is
    // replaced by the default, which is also stored.
    EXPECT_EQ(Scripts(m_main), std::vector<std::string>{"Color.change('color-default');"});
    EXPECT_EQ(Scripts(m_image), std::vector<std::string>{"Color.change('color-default');"});
    EXPECT_EQ(Setting("Color"), "color-default");
    EXPECT_EQ(m_messages, std::vector<std::uint32_t>{MainWindowMessage::ShowMaximized});
    EXPECT_NE(Log().find("m_cmd_strModelPath.size:0\r\r\n"), std::string::npos);
}

// An update service on the loopback address and the Zip folder of the application data.
class UpdateCommands : public SettingsCommands {
protected:
    void SetUp() override
    {
        SettingsCommands::SetUp();
        SetSetting("ServiceURL", m_server.Url());
    }
    void TearDown() override
    {
        // The base class waits for the workers first, so the service address is not cleared while
        // one of them may still need it.
        SettingsCommands::TearDown();
        SetSetting("ServiceURL", "");
    }

    // The offered checksum is that of kArchive, so a pkg.zip with exactly these bytes fits the
    // offer.
    void ServeVersion(const std::string& version)
    {
        m_server.ServeJson(kQuery, R"({"Status":"success","Version":")" + version + R"(","MD5":")" +
                                       Md5Of(kArchive) + R"(","URL":")" + m_server.Url("/pkg.zip") + R"("})");
    }

    // The service is asked for the width of this build: pointers of 8 bytes give linux64, others
    // linux32.
    const std::string kQuery = std::string("/update/?os=linux") + (sizeof(void*) == 8 ? "64" : "32");
    const std::string kArchive = "archive bytes";
    LoopbackHttpServer m_server;
};

TEST_F(UpdateCommands, VersionsFromTheWorker)
{
    const std::string own = ToUtf8(GetOwnVersion());
    ASSERT_FALSE(own.empty());
    ServeVersion("2.0.0.0");
    EXPECT_EQ(Call("async_update_getver"), Success(R"({"curver":")" + own + R"(","newver":""})"));

    app_test::WriteBytes(m_appData.Path() / "Kestrune" / "Zip" / "pkg.zip", kArchive);
    // With the matching archive in place the version is reported. The service is asked afresh on
    // each call, hence the two equal requests.
    EXPECT_EQ(Call("async_update_getver"), Success(R"({"curver":")" + own + R"(","newver":"2.0.0.0"})"));
    EXPECT_EQ(m_server.Requests(), (std::vector<std::string>{kQuery, kQuery}));
}

TEST_F(UpdateCommands, UpdateAnswersAtOnceAndAsksTheServiceOnItsWorker)
{
    // The service offers our own version, so the launcher stops after asking.
    ServeVersion(ToUtf8(GetOwnVersion()));
    // The service cannot answer until the release below, so the success of the call shows that the
    // command does not wait for it.
    m_server.HoldAnswers();
    EXPECT_EQ(Call("async_update"), Success());
    m_server.ReleaseAnswers();
    // The request is made on a worker, so the requests and the folder can be checked only once
    // that worker is done.
    ASSERT_TRUE(WorkerCounter::Shell().WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(m_server.Requests(), std::vector<std::string>{kQuery});
    EXPECT_FALSE(fs::exists(m_appData.Path() / "Kestrune" / "Update"));
}

TEST(ModelView, RedrawQueuesADrawOfTheView)
{
    if (!gtktest::Init())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    CModelProcess* process = CModelProcess::Instance();
    // Without a view the redraw must simply return.
    process->m_hWnd = nullptr;
    RedrawModelView();

    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = gtk_drawing_area_new();
    gtk_widget_set_size_request(view, 64, 48);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    int nDraws = 0;
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // Returning FALSE lets GTK carry on with its own drawing.
    g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }),
                     &nDraws);
    ASSERT_TRUE(gtktest::PumpUntil([&] { return gtk_widget_get_realized(view) != 0; }));
    // Showing the window causes draws of its own. They are worked off before counting, so that a
    // higher count later comes from the redraw.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    const int nBefore = nDraws;

    process->m_hWnd = view;
    RedrawModelView();
    EXPECT_TRUE(gtktest::PumpUntil([&] { return nDraws > nBefore; }));
    // The shared object must not keep a pointer to a widget that is about to be destroyed.
    process->m_hWnd = nullptr;
    gtk_widget_destroy(window);
}

} // namespace
