/*
 * Tests the updater's helpers for text conversion, MD5 checks, folders, environment paths,
 * translated texts and starting programs, using real files and real processes. Two checks run this
 * program's own code in another process: RunInRoot forks a child with a changed root folder, and
 * the self-deletion test starts a copy of the test binary that finishes before main. Both children
 * report through their exit status. The environment belongs to the whole process, so tests that
 * change it set it back or unset it at their end.
 */
#include "TempFolder.h"
#include "UpdaterCoreTestSupport.h"

#include "updater/UpdaterUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using updater_core_test::ReadFile;
using updater_core_test::WriteFile;

// A copy of this test program started with this variable set deletes itself before any test runs.
constexpr const char* kSelfDeleteChild = "VARNHOLT_TEST_SELF_DELETE";

// The initializer of a namespace-scope constant runs before main, so the copied program reaches
// SelfDelete without starting GoogleTest. Without the variable the tests run as usual.
const bool kSelfDeleteChildRan = [] {
    if (std::getenv(kSelfDeleteChild) == nullptr)
        return false;
    // SelfDelete has to end the process itself with status 0, which the parent test checks; coming
    // back from it gives 3.
    SelfDelete();
    // Reached only when the file could not be removed.
    std::_Exit(3);
}();

TEST(TextConversion, RoundTripsAndReplacesWhatCannotBeCarried)
{
    // The sample has characters of one, two, three and four UTF-8 bytes. The last, U+1F600, fits
    // one wchar_t because that type has 32 bits on Linux.
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE5\xBC\xA0\xF0\x9F\x98\x80"), L"a\u00E9\u5F20\U0001F600");
    EXPECT_EQ(WideToUtf8(L"a\u00E9\u5F20\U0001F600"), "a\xC3\xA9\xE5\xBC\xA0\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("x\xFFy"), L"x\uFFFDy");
    // 0xD800 is a surrogate and 0x110000 is one past the last code point, so neither has a UTF-8
    // form. Each becomes its own U+FFFD, written EF BF BD.
    EXPECT_EQ(WideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)}),
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(Md5, MatchesTheDigestWithoutRegardToCase)
{
    TempFolder folder;
    fs::path file = folder / "setup.zip";
    WriteFile(file, "The quick brown fox jumps over the lazy dog");
    EXPECT_TRUE(Check_MD5(L"9e107d9d372bb6826bd81d3542a419d6", PathToWide(file)));
    EXPECT_TRUE(Check_MD5(L"9E107D9D372BB6826BD81D3542A419D6", PathToWide(file)));
    EXPECT_FALSE(Check_MD5(L"9e107d9d372bb6826bd81d3542a419d7", PathToWide(file)));
    EXPECT_FALSE(Check_MD5(L"9e107d9d372bb6826bd81d3542a419d", PathToWide(file)));
    EXPECT_FALSE(Check_MD5(L"", PathToWide(file)));
    // This is the MD5 of zero bytes. A check that took an unreadable file or a folder for empty
    // input would succeed here, which another digest would not show.
    EXPECT_FALSE(Check_MD5(L"d41d8cd98f00b204e9800998ecf8427e", PathToWide(folder / "missing.zip")));
    EXPECT_FALSE(Check_MD5(L"d41d8cd98f00b204e9800998ecf8427e", PathToWide(folder.Path())));
    WriteFile(folder / "empty", "");
    EXPECT_TRUE(Check_MD5(L"D41D8CD98F00B204E9800998ECF8427E", PathToWide(folder / "empty")));
}

TEST(Folders, CreateCopyAndDeleteContents)
{
    TempFolder folder;
    fs::path source = folder / "Unzip";
    WriteFile(source / "Kestrune", "new");
    WriteFile(source / "page" / "index.html", "<html>");
    fs::path target = folder / "install";
    ASSERT_TRUE(CreateDirs(PathToWide(target / "deep" / "er")));
    EXPECT_TRUE(CreateDirs(PathToWide(target)));
    WriteFile(target / "Kestrune", "old");
    WriteFile(target / "stale.txt", "stale");

    ASSERT_TRUE(CopyDir(PathToWide(source) + L"/*.*", PathToWide(target)));
    EXPECT_EQ(ReadFile(target / "Kestrune"), "new");
    EXPECT_EQ(ReadFile(target / "page" / "index.html"), "<html>");
    EXPECT_TRUE(fs::exists(target / "stale.txt"));
    EXPECT_FALSE(CopyDir(PathToWide(folder / "nothing"), PathToWide(target)));

    // A link inside the folder is removed, never followed.
    WriteFile(folder / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(folder / "outside", target / "link");
    ASSERT_TRUE(DeleteDir(PathToWide(target) + L"/*.*"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(ReadFile(folder / "outside" / "keep.txt"), "keep");
}

// Runs check in a child process whose root folder is root, so that paths such as "/" reach
// nothing outside it. False when no such child could be made (neither root nor a user namespace).
bool RunInRoot(const fs::path& root, bool (*check)())
{
    // Read before unshare, because in a new user namespace without a map these calls no longer
    // give the caller's own ids.
    const uid_t user = geteuid();
    const gid_t group = getegid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (user != 0) {
            if (unshare(CLONE_NEWUSER) != 0)
                _exit(2);
            // A map line holds the inside id, the outside id and a count. For user 1000 it is "0
            // 1000 1": root inside, still user 1000 outside.
            const std::string map = "0 " + std::to_string(user) + " 1";
            const std::string groupMap = "0 " + std::to_string(group) + " 1";
            // The kernel accepts gid_map from an unprivileged process only once setgroups is
            // denied, so this write comes first.
            WriteFile("/proc/self/setgroups", "deny");
            WriteFile("/proc/self/uid_map", map);
            WriteFile("/proc/self/gid_map", groupMap);
        }
        // chroot does not move the working folder, which would stay outside the new root without
        // chdir.
        if (chroot(root.c_str()) != 0 || chdir("/") != 0)
            _exit(2);
        // _exit keeps the child from running the parent's exit handlers and remaining tests.
        // Status 0 means that the check held, 1 that it did not, 2 that the child could not be set
        // up.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return false;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return true;
}

TEST(Folders, DeleteDirRefusesTheRootAnEmptyPathAndNonFolders)
{
    TempFolder folder;
    ScopedLogFile log(folder / "Varnholt.log");
    EXPECT_FALSE(DeleteDir(L""));
    EXPECT_FALSE(DeleteDir(PathToWide(folder / "missing")));
    EXPECT_THAT(log.Read(), ::testing::HasSubstr("DeleteDir ERROR: "));

    // The root and paths that resolve to it are tried inside a canary folder made the root of a
    // child process: should the refusal ever fail, only the canary's files are lost.
    const fs::path canary = folder / "canary";
    WriteFile(canary / "keep.txt", "keep");
    WriteFile(canary / "tmp" / "keep.txt", "keep");
    // The lambda captures nothing, so it converts to the plain function pointer RunInRoot takes.
    // The paths through tmp/.. resolve because the canary has a tmp folder.
    const bool ran = RunInRoot(canary, [] {
        return !DeleteDir(L"/") && !DeleteDir(L"/*.*") && !DeleteDir(L"/tmp/../") &&
               !DeleteDir(L"/tmp/..//*");
    });
    EXPECT_EQ(ReadFile(canary / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(canary / "tmp" / "keep.txt"), "keep");
    if (!ran)
        GTEST_SKIP() << "no private root folder: neither root nor a user namespace";
}

TEST(Environment, AppDataFollowsXdgDataHome)
{
    // Copied into strings at once, since a pointer from getenv may go stale when setenv or
    // unsetenv runs.
    std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::wstring folder;

    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ASSERT_TRUE(GetAppDataPath(folder));
    EXPECT_EQ(folder, L"/data/home");
    // A relative value is ignored, as the XDG rules say.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    ASSERT_TRUE(GetAppDataPath(folder));
    EXPECT_EQ(folder, L"/home/u/.local/share");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(GetAppDataPath(folder));

    if (!savedData.empty())
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    if (!savedHome.empty())
        ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(Environment, ModuleNameAndFolder)
{
    std::wstring name;
    std::wstring extension;
    std::wstring dir;
    std::wstring full;
    ASSERT_TRUE(GetModuleName(name, extension));
    ASSERT_TRUE(GetModuleDir(dir));
    ASSERT_TRUE(GetModuleDir(full, true));
    EXPECT_EQ(name, L"updater_tests");
    EXPECT_EQ(extension, L"");
    EXPECT_EQ(full, dir + L"/updater_tests");
}

TEST(Texts, TranslateByLanguage)
{
    std::string saved = std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "";
    ::setenv("LANGUAGE", "zh_CN", 1);
    EXPECT_EQ(TranslateText(L"Kestrune update"), L"Kestrune \u66F4\u65B0");
    ::setenv("LANGUAGE", "it", 1);
    // A language without its own text gets the English one. LANGUAGE changed since the last call,
    // so a language remembered from then would fail here.
    EXPECT_EQ(TranslateText(L"Kestrune update"), L"Kestrune update");
    EXPECT_EQ(TranslateText(L"no such key"), L"");
    if (saved.empty())
        ::unsetenv("LANGUAGE");
    else
        ::setenv("LANGUAGE", saved.c_str(), 1);
}

TEST(Programs, RunProgramPassesArgumentsVerbatimInTheProgramsFolder)
{
    TempFolder folder;
    fs::path script = folder / "bin" / "probe.sh";
    // The script writes its working folder, then each argument in brackets so that an empty one
    // stays visible. The relative out.txt lands in bin only if RunProgram switched to the
    // program's folder.
    WriteFile(script, "#!/bin/sh\npwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\n");
    fs::permissions(script, fs::perms::owner_all);
    // If a shell read the second argument, $(touch pwned) would create a file.
    pid_t pid = RunProgram(PathToWide(script), {L"-updated", L"1.2 $(touch pwned); x", L""});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(folder / "bin" / "out.txt"),
              (folder / "bin").string() + "\n[-updated]\n[1.2 $(touch pwned); x]\n[]\n");
    EXPECT_FALSE(fs::exists(folder / "bin" / "pwned"));
    EXPECT_EQ(RunProgram(PathToWide(folder / "missing")), -1);
    EXPECT_EQ(RunProgram(L""), -1);
}

TEST(Programs, SelfDeleteRemovesOnlyTheCopyInTheUpdateFolder)
{
    TempFolder folder;
    const fs::path appData = folder / "data";
    struct Case {
        fs::path program;
        bool removed;
    };
    const Case cases[] = {
        {appData / "Kestrune" / "Update" / "Varnholt", true},
        // As installed, in the program folder's update/: run by hand, it must stay.
        {folder / "lib" / "kestrune" / "update" / "Varnholt", false},
    };
    ::setenv("XDG_DATA_HOME", appData.c_str(), 1);
    ::setenv(kSelfDeleteChild, "1", 1);
    for (const Case& c : cases) {
        fs::create_directories(c.program.parent_path());
        // The copy is the running test binary. Its process inherits both variables: one sends it
        // to SelfDelete, the other decides where the update folder lies.
        fs::copy_file("/proc/self/exe", c.program);
        fs::permissions(c.program, fs::perms::owner_all);
        pid_t pid = RunProgram(PathToWide(c.program));
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.program;
        EXPECT_NE(fs::exists(c.program), c.removed) << c.program;
    }
    ::unsetenv(kSelfDeleteChild);
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
