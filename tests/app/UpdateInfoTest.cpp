/*
 * Runs UpdateInfo against a loopback server that plays the update service, with temporary folders
 * for the program and its data, a scripted display and a recorder in place of process starts. A
 * test serves a JSON answer, may place an archive in the zip folder, then calls BeginUpdate,
 * GetUpdateInfo or GetNewVersion and checks what was started, copied or shown. The service address
 * and update mode live in the shared configuration, not in the fixture, so SetUp and TearDown put
 * them back around each fixture test.
 */
#include "AppTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/UpdateArchiveNameCases.h"

#include "app/UpdateInfo.h"
#include "base/CMD5.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/MessageTable.h"
#include "base/NetUtils.h"
#include "base/ScriptedShellDisplay.h"
#include "base/SystemUtils.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Answers are registered under this path. The suffix follows the pointer size, so a 64-bit build
// is served at os=linux64 and a 32-bit one at os=linux32.
const std::string kQuery = std::string("/update/?os=linux") + (sizeof(void*) == 8 ? "64" : "32");
// Answer() announces the MD5 of these bytes by default, so a file with exactly this content
// matches and one holding "damaged" does not.
const std::string kArchiveBytes = "archive bytes of the new version";

std::string Md5Of(const std::string& bytes)
{
    CMD5 digest;
    digest.Update(reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<std::uint32_t>(bytes.size()));
    return digest.ToString();
}

// Values are pasted in without JSON escaping, so arguments must hold no quotes or backslashes. An
// empty url leaves the URL member out altogether instead of sending an empty one.
std::string Answer(const std::string& status, const std::string& version, const std::string& url,
                   const std::string& md5 = Md5Of(kArchiveBytes))
{
    std::string json =
        "{\"Status\":\"" + status + "\",\"Version\":\"" + version + "\",\"MD5\":\"" + md5 + "\"";
    if (!url.empty())
        json += ",\"URL\":\"" + url + "\"";
    return json + "}";
}

// A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
void SetSetting(std::string_view key, const std::string& value)
{
    ASSERT_TRUE(SetConfigValue("Global", key, value));
}

// A key that cannot be read gives nullopt, which keeps it apart from a stored empty string.
std::optional<std::string> Setting(std::string_view key)
{
    std::string value;
    if (!GetConfigValue(value, "Global", key))
        return std::nullopt;
    return value;
}

struct Start {
    std::wstring program;
    std::wstring parameters;
};

// A service, a program folder whose update/ holds an updater, an empty application-data folder,
// a scripted display and a recorder in place of starting the updater.
class UpdateLauncher : public ::testing::Test {
protected:
    // The language is fixed to English because tests compare message box texts literally. The
    // updater is a plain file holding "updater", so a copy of it can be recognised by its bytes.
    void SetUp() override
    {
        InitMessageTable();
        SetLanguage("en");
        app_test::WriteBytes(m_program / "update" / "Varnholt", "updater");
        SetSetting("ServiceURL", m_server.Url());
        SetSetting("AutoUpdate", "0");
    }

    // The settings outlast the fixture; without this a later test would still point at the address
    // of a server that is gone.
    void TearDown() override
    {
        SetSetting("ServiceURL", "");
        SetSetting("AutoUpdate", "0");
    }

    // The callbacks capture this, so the environment and each UpdateInfo built from it must not
    // outlive the fixture. Tests that need a real process check or another program folder replace
    // single callbacks in the returned value.
    UpdateInfo::Environment Recording()
    {
        UpdateInfo::Environment environment;
        environment.startProgram = [this](const std::wstring& program, const std::wstring& parameters) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_starts.push_back({program, parameters});
        };
        // Other test programs may run the real updater meanwhile; only the test's own helper counts.
        environment.isProcessRunning = [](const std::wstring&) { return false; };
        environment.programFolder = [this](std::wstring& folder) {
            folder = PathText(m_program.Path());
            return true;
        };
        return environment;
    }

    // The updater is expected to be started from this copy under the application data, not from
    // the program folder's own update/.
    fs::path UpdateCopy() const { return m_appData.Path() / "Kestrune" / "Update"; }
    fs::path ZipFolder() const { return m_appData.Path() / "Kestrune" / "Zip"; }
    std::wstring Updater() const { return PathText(UpdateCopy() / "Varnholt"); }
    std::vector<Start> Starts()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }
    // With the program in /tmp/p and process id 42 this gives: /mode "update" /path "/tmp/p" /pid
    // 42. The path is quoted without escaping, which fits ordinary temporary folders only;
    // InstallPassesFolderAndPidExactly compares split arguments instead.
    std::wstring InstallParameters() const
    {
        return L"/mode \"update\" /path \"" + PathText(m_program.Path()) + L"\" /pid " +
               FromUtf8(std::to_string(::getpid()));
    }

    LoopbackHttpServer m_server;
    app_test::ScopedAppData m_appData;
    app_test::TempFolder m_program;
    ScriptedShellDisplay m_display;
    // Guards m_starts, which the recorder may fill from another thread.
    std::mutex m_mutex;
    std::vector<Start> m_starts;
};

// Expected when no matching archive is at hand: the updater is told to download and gets neither
// folder nor process id.
const std::wstring kDownload = L"/mode \"download\"";

TEST(UpdateVersion, OwnVersionHasFourParts)
{
    EXPECT_EQ(GetOwnVersion(), L"1.0.0.0");
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "  7x"
// gives 7. Text without a leading number gives 0, and a number too large for int ends at INT_MAX.
TEST(UpdateVersion, ModeIsTheLeadingNumberOfTheSetting)
{
    const std::pair<const char*, int> cases[] = {
        {"1", 1},  {"0", 0},   {"  7x", 7}, {"-2", -2},
        {"+3", 3}, {"yes", 0}, {"", 0},     {"99999999999", INT_MAX}};
    for (const auto& [text, mode] : cases) {
        SetSetting("AutoUpdate", text);
        EXPECT_EQ(GetUpdateMode(), mode) << text;
    }
    SetUpdateMode(1);
    EXPECT_EQ(Setting("AutoUpdate"), "1");
    SetUpdateMode(0);
    EXPECT_EQ(GetUpdateMode(), 0);
}

// Each row is one whole run of BeginUpdate. A same version, another status spelling, a missing URL
// or a non-JSON answer ends it before the updater is copied. Otherwise the updater is copied, and
// then a missing or damaged archive leads to a download, while a matching one leads to the
// question, or to nothing at a silent start-up.
TEST_F(UpdateLauncher, DecidesByAnswerArchiveAndMode)
{
    enum class Archive { None, Valid, Damaged };
    struct Case {
        const char* name;
        std::string answer;
        Archive archive;
        std::string autoUpdate;
        bool fromPage;
        // 6 is Yes, 7 is No, and 0 stands for a box that could not be shown.
        std::optional<std::int32_t> button;  // the question is expected when set
        std::optional<std::wstring> started; // parameters, or nothing started
        bool copied;
        // Only a No at start-up changes the mode, from "0" to "1". A No from the page or a box
        // that was not shown leaves it alone.
        std::string autoUpdateAfter;
    };
    const std::string own = ToUtf8(GetOwnVersion());
    const std::string zip = m_server.Url("/files/pkg.zip");
    const Case cases[] = {
        {"same version", Answer("success", own, zip), Archive::Valid, "0", true, {}, {}, false, "0"},
        {"lower version",
         Answer("success", "0.9.0.0", zip),
         Archive::None,
         "0",
         false,
         {},
         kDownload,
         true,
         "0"},
        {"capital Success", Answer("Success", "2.0.0.0", zip), Archive::None, "0", true, {}, {}, false, "0"},
        {"no URL", Answer("success", "2.0.0.0", ""), Archive::None, "0", true, {}, {}, false, "0"},
        {"not JSON", "<html>busy</html>", Archive::None, "0", true, {}, {}, false, "0"},
        {"silent start-up still downloads",
         Answer("success", "2.0.0.0", zip),
         Archive::None,
         "1",
         false,
         {},
         kDownload,
         true,
         "1"},
        {"silent start-up with archive",
         Answer("success", "2.0.0.0", zip),
         Archive::Valid,
         "1",
         false,
         {},
         {},
         true,
         "1"},
        {"page asks despite mode", Answer("success", "2.0.0.0", zip), Archive::Valid, "1", true, 6,
         InstallParameters(), true, "1"},
        {"No at start-up", Answer("success", "2.0.0.0", zip), Archive::Valid, "0", false, 7, {}, true, "1"},
        {"No from page", Answer("success", "2.0.0.0", zip), Archive::Valid, "0", true, 7, {}, true, "0"},
        {"box not shown at start-up",
         Answer("success", "2.0.0.0", zip),
         Archive::Valid,
         "0",
         false,
         0,
         {},
         true,
         "0"},
        {"damaged archive",
         Answer("success", "2.0.0.0", zip),
         Archive::Damaged,
         "0",
         false,
         {},
         kDownload,
         true,
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the updater copy and archive of the row before, which would otherwise satisfy
        // the checks of this one.
        fs::remove_all(m_appData.Path() / "Kestrune");
        m_starts.clear();
        m_server.ServeJson(kQuery, c.answer);
        SetSetting("AutoUpdate", c.autoUpdate);
        if (c.archive != Archive::None)
            app_test::WriteBytes(ZipFolder() / "pkg.zip",
                                 c.archive == Archive::Valid ? kArchiveBytes : "damaged");
        // Queued only when a question is expected, so no unused answer is left over for a later
        // row.
        if (c.button)
            m_display.QueueMessageBoxAnswer(*c.button);
        // The display keeps the boxes of earlier rows, so the row is judged by the growth of the
        // list.
        const std::size_t boxesBefore = m_display.MessageBoxes().size();

        // A new object for each row, so no version or archive name is carried over from the
        // previous answer.
        UpdateInfo(Recording()).BeginUpdate(c.fromPage);

        const std::vector<IShellDisplay::MessageBoxRequest> boxes = m_display.MessageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + (c.button ? 1 : 0));
        if (c.button) {
            EXPECT_EQ(boxes.back().text, L"Found a new version [2.0.0.0] ,upgrade now?");
            EXPECT_EQ(boxes.back().caption, L"Update");
            // The low four bits of the type hold the button set; the icon and other flags lie
            // above them.
            EXPECT_EQ(boxes.back().type & 0xF, kMessageBoxYesNo);
        }
        const std::vector<Start> starts = Starts();
        if (c.started) {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].program, Updater());
            EXPECT_EQ(starts[0].parameters, *c.started);
        } else {
            EXPECT_TRUE(starts.empty());
        }
        // The copy is there even after a No, which shows that copying comes before the question.
        EXPECT_EQ(fs::exists(UpdateCopy()), c.copied);
        if (c.copied) {
            EXPECT_EQ(app_test::ReadBytes(UpdateCopy() / "Varnholt"), "updater");
        }
        EXPECT_EQ(Setting("AutoUpdate").value_or(""), c.autoUpdateAfter);
    }
}

// The launcher finds the archive under the name the updater gives it for every URL of the table,
// and a URL that names no archive file is no update at all: nothing is downloaded or offered.
TEST_F(UpdateLauncher, ArchiveNameIsTheUpdatersName)
{
    for (const UpdateArchiveNameCase& c : UpdateArchiveNameCases()) {
        SCOPED_TRACE(c.url);
        m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", c.url));
        UpdateInfo info(Recording());
        // An empty name in the table marks a URL that names no archive. The answer is then refused
        // although its status is success and its version is new.
        if (c.fileName.empty()) {
            EXPECT_FALSE(info.GetUpdateInfo());
            EXPECT_EQ(info.GetNewVersion(), L"");
            info.BeginUpdate(true);
            EXPECT_TRUE(Starts().empty());
            continue;
        }
        ASSERT_TRUE(info.GetUpdateInfo());
        EXPECT_EQ(info.Current().archiveName, c.fileName);
        EXPECT_EQ(info.Current().url, FromUtf8(c.url));
        // GetNewVersion reports the version only if it finds the archive, so success here proves
        // that it looks under the expected name.
        app_test::WriteBytes(ZipFolder() / c.fileName, kArchiveBytes);
        EXPECT_EQ(info.GetNewVersion(), L"2.0.0.0");
        // Two URLs may lead to the same name; a file left behind could make the next one pass by
        // accident.
        fs::remove(ZipFolder() / c.fileName);
    }
}

TEST_F(UpdateLauncher, FailedQueryKeepsTheRecord)
{
    UpdateInfo info(Recording());
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", "http://example.invalid/pkg.zip"));
    ASSERT_TRUE(info.GetUpdateInfo());
    m_server.ServeJson(kQuery, Answer("failed", "3.0.0.0", "http://example.invalid/other.zip"));
    EXPECT_FALSE(info.GetUpdateInfo());
    EXPECT_EQ(info.Current().version, L"2.0.0.0");
    EXPECT_EQ(info.Current().archiveName, L"pkg.zip");
}

// The empty address ends the run before the query and before the copy, so neither a request nor an
// update folder may appear.
TEST_F(UpdateLauncher, EmptyServiceAsksNothing)
{
    SetSetting("ServiceURL", "");
    UpdateInfo info(Recording());
    info.BeginUpdate(true);
    EXPECT_EQ(info.GetNewVersion(), L"");
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(Starts().empty());
    EXPECT_FALSE(fs::exists(UpdateCopy()));
}

// One object is asked three times while the archive goes from missing to damaged to right. The
// last result shows that the file is checked on each call and an earlier failure is not
// remembered.
TEST_F(UpdateLauncher, NewVersionOnlyWithAMatchingArchive)
{
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    UpdateInfo info(Recording());
    EXPECT_EQ(info.GetNewVersion(), L"");
    app_test::WriteBytes(ZipFolder() / "pkg.zip", "damaged");
    EXPECT_EQ(info.GetNewVersion(), L"");
    app_test::WriteBytes(ZipFolder() / "pkg.zip", kArchiveBytes);
    EXPECT_EQ(info.GetNewVersion(), L"2.0.0.0");
}

TEST_F(UpdateLauncher, InstallPassesFolderAndPidExactly)
{
    // Quotes and a trailing backslash must reach the updater unchanged.
    const fs::path odd = m_program / "odd \"folder\\";
    // The program folder is replaced below, so the updater to be copied has to lie under the odd
    // folder as well.
    app_test::WriteBytes(odd / "update" / "Varnholt", "updater");
    UpdateInfo::Environment environment = Recording();
    environment.programFolder = [&odd](std::wstring& folder) {
        folder = PathText(odd);
        return true;
    };
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    app_test::WriteBytes(ZipFolder() / "pkg.zip", kArchiveBytes);
    // Yes to the question, which leads to the install start and its parameters.
    m_display.QueueMessageBoxAnswer(6);

    UpdateInfo(environment).BeginUpdate(true);

    const std::vector<Start> starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    // Splitting the text again compares the arguments as a program would receive them, whatever
    // quoting was used to carry them.
    const std::vector<std::wstring> arguments = SplitCommandLine(starts[0].parameters);
    const std::vector<std::wstring> expected = {
        L"/mode", L"update", L"/path", PathText(odd), L"/pid", FromUtf8(std::to_string(::getpid()))};
    EXPECT_EQ(arguments, expected);
}

// With no archive in place this answer would normally start a download; the missing source folder
// alone prevents it.
TEST_F(UpdateLauncher, NothingStartsWithoutTheUpdaterFolder)
{
    fs::remove_all(m_program / "update");
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    UpdateInfo(Recording()).BeginUpdate(false);
    EXPECT_TRUE(Starts().empty());
}

TEST_F(UpdateLauncher, MissingAppDataFolderIsShown)
{
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is removed. Both variables have to go, as HOME is the usual fallback when XDG_DATA_HOME is
    // unset.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Answers the error box with 1, its OK button.
    m_display.QueueMessageBoxAnswer(1);
    UpdateInfo(Recording()).BeginUpdate(false);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", m_appData.Path().c_str(), 1);

    const std::vector<IShellDisplay::MessageBoxRequest> boxes = m_display.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"ERROR: Templete directory get error");
    EXPECT_EQ(boxes[0].caption, L"ERROR");
    EXPECT_EQ(boxes[0].type & 0xF, kMessageBoxOk);
    EXPECT_TRUE(Starts().empty());
}

TEST_F(UpdateLauncher, RunningUpdaterStopsEverything)
{
    // A copy of sleep under the updater's name gives a harmless process that the real name check
    // can find.
    const fs::path helper = m_program / "Varnholt";
    fs::copy_file("/bin/sleep", helper);
    const std::string path = helper.native();
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // Waits up to 1000 times 5 ms, about five seconds, for the process to become visible under its
    // name; BeginUpdate would find no running updater before that.
    for (int i = 0; i < 1000 && !IsProcessRunning(L"Varnholt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    UpdateInfo::Environment environment = Recording();
    // The recorder's stub always answers false, so the real check is put back for this test.
    environment.isProcessRunning = IsProcessRunning;
    UpdateInfo(environment).BeginUpdate(true);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // Neither a start nor a copy: the check for a running updater comes before both.
    EXPECT_TRUE(Starts().empty());
    EXPECT_FALSE(fs::exists(UpdateCopy()));
}

TEST_F(UpdateLauncher, ConcurrentCallsRunOneAfterTheOther)
{
    m_server.ServeJson(kQuery, Answer("success", "2.0.0.0", m_server.Url("/pkg.zip")));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // How many queries the server had received at each start; guarded by m_mutex.
    std::vector<std::size_t> requestsSeen;
    UpdateInfo::Environment environment = Recording();
    environment.startProgram = [&](const std::wstring&, const std::wstring&) {
        // fetch_add returns the count before the increment, so anything but 0 means another call
        // is still in here.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        // Time for an unserialised second call to send its query and reach this point.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            requestsSeen.push_back(m_server.Requests().size());
        }
        --inside;
    };
    // Both threads share this one object, and its calls are what must be serialised. No archive is
    // present, so both calls take the download path and no message box is involved.
    UpdateInfo info(environment);
    std::thread first([&] { info.BeginUpdate(false); });
    std::thread second([&] { info.BeginUpdate(true); });
    first.join();
    second.join();

    EXPECT_EQ(overlaps.load(), 0);
    // The second query may go out only after the first call has reached its start. Had both been
    // sent first, the list would be {2, 2}.
    EXPECT_EQ(requestsSeen, (std::vector<std::size_t>{1, 2}));
}

} // namespace
