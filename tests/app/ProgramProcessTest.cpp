#include "AppTestSupport.h"
#include "app/AppStart.h"
#include "tests/support/GtkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The built program, beside the test program.
fs::path ProgramPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "Kestrune";
}

// Starts the program with its own XDG folders under root; the child's pid, or -1. With display
// given, the program gets it as DISPLAY (none at all when empty) and its standard error goes to
// root/"stderr".
pid_t StartProgram(const fs::path& root, const std::optional<std::string>& display = std::nullopt)
{
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (root / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                    "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    "XDG_CACHE_HOME=" + (root / "cache").string(),
                                    "HOME=" + root.string(),
                                    "NO_AT_BRIDGE=1"};
    // The sanitizer build's options hold for the program as for the test.
    for (const char* name : {"DISPLAY", "PATH", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name); value != nullptr && (!display || name != std::string("DISPLAY")))
            env.push_back(std::string(name) + "=" + value);
    if (display && !display->empty())
        env.push_back("DISPLAY=" + *display);
    const std::string errorFile = (root / "stderr").string();
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = ProgramPath().string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (display) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    return pid;
}

// The child's exit status once it has ended within limit; nothing when it still runs.
std::optional<int> WaitForExit(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Ends the started program unless the test saw it end: a failed check must not leave it running.
class ProgramGuard {
public:
    explicit ProgramGuard(pid_t pid) : m_pid(pid) {}
    ~ProgramGuard()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ProgramGuard(const ProgramGuard&) = delete;
    ProgramGuard& operator=(const ProgramGuard&) = delete;

private:
    pid_t m_pid;
};

// Waits until done() holds; false when the limit ran out or the owner ended first.
bool WaitWhileRunning(const std::function<bool()>& done, pid_t owner, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        if (waitpid(owner, nullptr, WNOHANG) == owner)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForFile(const fs::path& file, pid_t owner, std::chrono::seconds limit)
{
    return WaitWhileRunning([&file] { return fs::exists(file); }, owner, limit);
}

// The program's folders under root, its runtime folder private as a session's is.
void MakeProgramFolders(const fs::path& root)
{
    for (const char* folder : {"data", "runtime", "config", "cache"})
        fs::create_directories(root / folder);
    chmod((root / "runtime").c_str(), 0700);
}

// The program on the test's display, with folders of its own under m_root.
class ProgramOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        ASSERT_TRUE(fs::exists(ProgramPath())) << "build the program first: " << ProgramPath();
        MakeProgramFolders(m_root.Path());
    }

    // The program's main window fills the screen and would cover other tests' windows.
    const gtktest::ScreenLock m_screen;
    app_test::TempFolder m_root;
};

TEST_F(ProgramOnDisplay, SecondStartEndsWithZeroAndSigtermStopsTheFirstWithItsSettingsSaved)
{

    const pid_t first = StartProgram(m_root.Path());
    ASSERT_GT(first, 0);
    const ProgramGuard firstGuard(first);
    ASSERT_TRUE(WaitForFile(m_root / "runtime" / "Kestrune.socket", first, std::chrono::seconds(60)))
        << "the first instance did not start listening";

    const pid_t second = StartProgram(m_root.Path());
    ASSERT_GT(second, 0);
    const ProgramGuard secondGuard(second);
    EXPECT_EQ(WaitForExit(second, std::chrono::seconds(60)), 0);

    ASSERT_EQ(kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(first, std::chrono::seconds(60)), 0);
    EXPECT_TRUE(fs::exists(m_root / "data" / "Kestrune" / "printerconfig"));
}

// Whether a window titled title is on the test's display (xwininfo lists every window's name).
bool WindowTitledShows(const std::string& title)
{
    FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r");
    if (pipe == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    pclose(pipe);
    return text.find("\"" + title + "\": (") != std::string::npos;
}

// A SIGTERM while a dialog is open (here the start's note that the settings cannot be saved)
// closes the dialog and ends the program cleanly within its shutdown bound.
TEST_F(ProgramOnDisplay, SigtermWithADialogOpenEndsCleanly)
{
    app_test::WriteBytes(m_root / "data" / "Kestrune", "a file where the settings folder belongs");

    const pid_t pid = StartProgram(m_root.Path());
    ASSERT_GT(pid, 0);
    const ProgramGuard guard(pid);
    ASSERT_TRUE(WaitWhileRunning([] { return WindowTitledShows("ERROR"); }, pid, std::chrono::seconds(60)))
        << "the note did not show";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(ShellTimings().stopBound);
    EXPECT_EQ(WaitForExit(pid, bound + std::chrono::seconds(5)), 0);
    EXPECT_FALSE(WindowTitledShows("ERROR"));
}

// Without a display the program says so in one line and ends with an error, leaving no socket.
TEST(ProgramProcess, WithoutADisplayOneLineAndAnErrorCode)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << "build the program first: " << ProgramPath();
    for (const std::string display : {"", ":9999"}) {
        app_test::TempFolder root;
        MakeProgramFolders(root.Path());
        const pid_t pid = StartProgram(root.Path(), display);
        ASSERT_GT(pid, 0);
        const ProgramGuard guard(pid);
        EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 1) << display;
        const std::string error = app_test::ReadBytes(root / "stderr");
        EXPECT_TRUE(error.starts_with("Kestrune needs a graphical display: ")) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_FALSE(fs::exists(root / "runtime" / "Kestrune.socket")) << display;
    }
}

} // namespace
