#include "AppTestSupport.h"

#include "app/SingleInstance.h"
#include "base/DispatchContext.h"
#include "base/MainWindowMessages.h"
#include "base/QueueDispatchContext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A copy of this test program started with this variable set checks for another instance in the
// folder the variable names and ends before any test runs: 0 as a second instance (it sent
// "raise"), kRanAsFirst when it would have run.
constexpr const char* kHelperFolder = "KESTRUNE_APP_TEST_SINGLE_INSTANCE";
constexpr int kRanAsFirst = 3;

class HelperEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* folder = std::getenv(kHelperFolder);
        if (folder == nullptr)
            return;
        SingleInstance instance(folder, [] {});
        std::_Exit(instance.CheckSingleInstance() ? kRanAsFirst : 0);
    }
};

[[maybe_unused]] ::testing::Environment* const kHelper =
    ::testing::AddGlobalTestEnvironment(new HelperEnvironment);

// Runs the helper for folder and answers its exit code; -1 when it did not end in time (it is
// then ended by its pid).
int RunHelper(const fs::path& folder)
{
    const std::string variable = std::string(kHelperFolder) + "=" + folder.string();
    std::vector<char*> env;
    for (char** p = environ; *p != nullptr; ++p) {
        if (std::strncmp(*p, kHelperFolder, std::strlen(kHelperFolder)) != 0)
            env.push_back(*p);
    }
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -2;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::atomic<int>& counter, int value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() < value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void SendMessage(const fs::path& socket, const std::string& message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ::close(fd);
}

TEST(SingleInstance, SecondProcessSendsRaiseAndEndsWithZero)
{
    app_test::TempFolder folder;
    // A socket file left by an instance that crashed does not stop the next first instance.
    app_test::WriteBytes(folder / SingleInstance::kSocketName, "stale");
    std::atomic<int> raised{0};
    SingleInstance first(folder.Path(), [&raised] { ++raised; });
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_TRUE(first.HoldsLock());
    EXPECT_TRUE(first.Listening());

    EXPECT_EQ(RunHelper(folder.Path()), 0);
    EXPECT_TRUE(WaitFor(raised, 1));
    EXPECT_EQ(RunHelper(folder.Path()), 0);
    EXPECT_TRUE(WaitFor(raised, 2));
}

TEST(SingleInstance, RaiseReachesTheMainWindowsMessageEntry)
{
    app_test::TempFolder folder;
    static int mainWindow = 0;
    const auto ui = utils::win::QueueDispatchContext::Create();
    utils::win::DispatchContext::Bind(&mainWindow, ui);
    std::vector<std::uint32_t> received;
    InstallMainWindowReceiver(&mainWindow, [&received](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        received.push_back(message);
        return std::intptr_t{0};
    });
    {
        SingleInstance first(folder.Path());
        ASSERT_TRUE(first.CheckSingleInstance());
        EXPECT_EQ(RunHelper(folder.Path()), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.empty() && std::chrono::steady_clock::now() < deadline)
            ui->WaitAndRun(std::chrono::milliseconds(50));
    }
    InstallMainWindowReceiver(nullptr, {});
    utils::win::DispatchContext::Unbind(&mainWindow);
    EXPECT_EQ(received, std::vector<std::uint32_t>{MainWindowMessage::Raise});
}

TEST(SingleInstance, OtherMessagesAreIgnored)
{
    app_test::TempFolder folder;
    std::atomic<int> raised{0};
    SingleInstance first(folder.Path(), [&raised] { ++raised; });
    ASSERT_TRUE(first.CheckSingleInstance());
    const fs::path socket = folder / SingleInstance::kSocketName;
    SendMessage(socket, "hello");
    SendMessage(socket, "raise please");
    SendMessage(socket, "");
    SendMessage(socket, "raise");
    ASSERT_TRUE(WaitFor(raised, 1));
    // The listener serves one connection after the other: the ones before were already ignored.
    EXPECT_EQ(raised.load(), 1);
}

TEST(SingleInstance, LockReleasedAtTheEndLetsTheNextRunAsFirst)
{
    app_test::TempFolder folder;
    {
        SingleInstance first(folder.Path(), [] {});
        ASSERT_TRUE(first.CheckSingleInstance());
    }
    EXPECT_FALSE(fs::exists(folder / SingleInstance::kSocketName));
    EXPECT_EQ(RunHelper(folder.Path()), kRanAsFirst);
}

TEST(SingleInstance, WithoutALockFileBothRun)
{
    app_test::TempFolder folder;
    // A folder below a plain file can be neither made nor written, even by root.
    app_test::WriteBytes(folder / "plain", "x");
    const fs::path unwritable = folder / "plain" / "runtime";
    SingleInstance first(unwritable, [] {});
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(first.HoldsLock());
    EXPECT_EQ(RunHelper(unwritable), kRanAsFirst);
}

TEST(SingleInstance, DefaultFolderPrefersTheRuntimeFolder)
{
    app_test::ScopedAppData appData;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(), fs::path("/run/user/4242"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::DefaultFolder(), appData.Path() / "Kestrune");
    if (previous != nullptr)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
