/*
 * Checks that the first instance to take a folder runs, while later ones hand it their request
 * over a Unix socket there and then end. RunHelper makes real later processes by spawning this
 * same binary with a variable set; a global test environment sees the variable before the first
 * test, makes the check and answers through the exit code. SendMessage writes raw bytes to the
 * socket, so messages that no instance would send are covered too. The test thread only sleeps
 * while WaitFor polls a counter, so the callbacks it waits for come from another thread.
 */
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
// Differs from 0 and from the 1 a GoogleTest program returns when a test fails, so neither can be
// taken for a helper that ran as first.
constexpr int kRanAsFirst = 3;

class HelperEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* folder = std::getenv(kHelperFolder);
        // Without the variable this is an ordinary test run, which goes on to the tests.
        if (folder == nullptr)
            return;
        SingleInstance instance(folder, [] {});
        // _Exit ends the process without returning to the test runner and without running
        // destructors, so the helper leaves its locks and sockets to the kernel to close.
        std::_Exit(instance.CheckSingleInstance() ? kRanAsFirst : 0);
    }
};

// The initialiser registers the environment before main starts the tests. GoogleTest owns the
// object from then on and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kHelper =
    ::testing::AddGlobalTestEnvironment(new HelperEnvironment);

// Runs the helper for folder and answers its exit code; -1 when it did not end in time (it is
// then ended by its pid).
int RunHelper(const fs::path& folder)
{
    const std::string variable = std::string(kHelperFolder) + "=" + folder.string();
    std::vector<char*> env;
    for (char** p = environ; *p != nullptr; ++p) {
        // An inherited entry is left out so that it cannot win over the one added below. The
        // comparison looks at the prefix alone, so a longer name that begins the same way is
        // dropped too.
        if (std::strncmp(*p, kHelperFolder, std::strlen(kHelperFolder)) != 0)
            env.push_back(*p);
    }
    // env holds bare pointers into environ and variable, so both must stay unchanged until
    // posix_spawn has returned. The null pointer after it ends the list.
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    // The link names the running binary whatever the current folder or argv[0] is.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the helper's standard output is dropped; its standard error still reaches the parent's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // A helper that could not be started answers -2, apart from the -1 of one that started but did
    // not end properly.
    if (spawned != 0)
        return -2;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG the call answers 0 while the child runs, which leaves room to look at the
    // deadline. After SIGKILL the blocking call collects the child, so no zombie stays behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code and gives -1, so a crash cannot pass for the 0 of
    // a second instance.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until counter is at least value and answers false after ten seconds. A higher count also
// answers true, so a test that needs the exact number compares it again afterwards.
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

// Sends message over a connection of its own, whose closing marks the end for the reader. A failed
// ASSERT leaves only this function: the failure is recorded, but the calling test goes on.
void SendMessage(const fs::path& socket, const std::string& message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is never written, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // If the listener has already closed its end, MSG_NOSIGNAL makes this an error result rather
    // than a SIGPIPE that would end the test program.
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ::close(fd);
}

TEST(SingleInstance, SecondProcessSendsRaiseAndEndsWithZero)
{
    app_test::TempFolder folder;
    // A socket file left by an instance that crashed does not stop the next first instance.
    app_test::WriteBytes(folder / SingleInstance::kSocketName, "stale");
    // Declared before the instance, so it outlives the callback that refers to it.
    std::atomic<int> raised{0};
    SingleInstance first(folder.Path(), [&raised] { ++raised; });
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_TRUE(first.HoldsLock());
    EXPECT_TRUE(first.Listening());

    EXPECT_EQ(RunHelper(folder.Path()), 0);
    EXPECT_TRUE(WaitFor(raised, 1));
    // The second round shows that the listener goes on accepting after it has served a connection.
    EXPECT_EQ(RunHelper(folder.Path()), 0);
    EXPECT_TRUE(WaitFor(raised, 2));
}

TEST(SingleInstance, RaiseReachesTheMainWindowsMessageEntry)
{
    app_test::TempFolder folder;
    // The int is neither read nor written; its address identifies the window to Bind, the receiver
    // and Unbind.
    static int mainWindow = 0;
    const auto ui = utils::win::QueueDispatchContext::Create();
    utils::win::DispatchContext::Bind(&mainWindow, ui);
    std::vector<std::uint32_t> received;
    InstallMainWindowReceiver(&mainWindow, [&received](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        received.push_back(message);
        return std::intptr_t{0};
    });
    {
        // No raise callback is given here, so the raise has to arrive through the installed
        // receiver.
        SingleInstance first(folder.Path());
        ASSERT_TRUE(first.CheckSingleInstance());
        EXPECT_EQ(RunHelper(folder.Path()), 0);
        // Runs the queue in slices of up to 50 ms until a message has come. After ten seconds the
        // loop gives up, and the comparison at the end fails on the empty list.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.empty() && std::chrono::steady_clock::now() < deadline)
            ui->WaitAndRun(std::chrono::milliseconds(50));
    }
    // The receiver refers to a local vector, so it is removed before that goes out of scope. The
    // instance has already ended with its block and can send nothing more.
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
    // Beginning with the right word is not enough; the whole message has to match.
    SendMessage(socket, "raise please");
    SendMessage(socket, "");
    SendMessage(socket, "raise");
    ASSERT_TRUE(WaitFor(raised, 1));
    // The listener serves one connection after the other: the ones before were already ignored.
    EXPECT_EQ(raised.load(), 1);
}

// What the running instance makes of a message on its socket: raised or not, and the paths it
// opens. Messages come from the same user here; others are refused before they are read.
TEST(SingleInstance, MessagesRaiseAndOpenOnlyWellFormedAbsolutePaths)
{
    using namespace std::string_literals;
    // The slash and kMaxPath letters make kMaxPath + 1 bytes, one over the limit.
    const std::string tooLong = "/" + std::string(SingleInstance::kMaxPath, 'p');
    std::string tooMany = SingleInstance::kRaiseMessage;
    std::vector<std::string> firstSixteen;
    // The end is inclusive, so the message names one file more than kMaxFiles, and the last one
    // must be dropped.
    for (std::size_t i = 0; i <= SingleInstance::kMaxFiles; ++i) {
        // The s suffix keeps the leading null byte; as a plain literal the text would end there
        // and append nothing.
        tooMany += "\0/m"s + std::to_string(i) + ".stl";
        if (i < SingleInstance::kMaxFiles)
            firstSixteen.push_back("/m" + std::to_string(i) + ".stl");
    }
    struct Row {
        const char* name;
        std::string message;
        bool bRaised;
        std::vector<std::string> opened;
    };
    // Null bytes part the word from the paths and the paths from each other. In the third row the
    // parts after "raise" are "b.stl", an empty one and "/ok.stl", and only the last is absolute.
    // A bad path is skipped alone, but a wrong first word or an overlong message discards
    // everything, even the raise.
    const std::vector<Row> rows{
        {"raise alone", "raise", true, {}},
        {"two files", "raise\0/a/b.stl\0/c d.qv3"s, true, {"/a/b.stl", "/c d.qv3"}},
        {"relative and empty paths are skipped", "raise\0b.stl\0\0/ok.stl"s, true, {"/ok.stl"}},
        {"a path too long is skipped", "raise\0"s + tooLong + "\0/ok.stl"s, true, {"/ok.stl"}},
        {"more files than one start may name", tooMany, true, firstSixteen},
        {"another word", "raised\0/a.stl"s, false, {}},
        {"no separator", "raise/a.stl", false, {}},
        {"longer than a message may be", "raise\0/"s + std::string(SingleInstance::kMaxMessage, 'x'), false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app_test::TempFolder folder;
        std::atomic<int> raised{0};
        std::vector<std::string> opened;
        SingleInstance first(
            folder.Path(), [&raised] { ++raised; },
            [&opened](std::vector<std::string> paths) { opened = std::move(paths); });
        ASSERT_TRUE(first.CheckSingleInstance());
        SendMessage(folder / SingleInstance::kSocketName, row.message);
        // The listener serves one connection after the other: once "raise" is served, the one
        // before has been as well.
        SendMessage(folder / SingleInstance::kSocketName, "raise");
        // The closing "raise" adds one, so a row that raises ends at 2 and another at 1. Seeing
        // that total also means the row's paths were handed over before, so opened can be read
        // without a lock.
        ASSERT_TRUE(WaitFor(raised, row.bRaised ? 2 : 1));
        EXPECT_EQ(raised.load(), row.bRaised ? 2 : 1);
        EXPECT_EQ(opened, row.opened);
    }
}

TEST(SingleInstance, ALaterStartPassesItsFilesAsAbsolutePaths)
{
    app_test::TempFolder folder;
    std::atomic<int> handed{0};
    std::vector<std::string> opened;
    SingleInstance first(
        folder.Path(), [] {},
        [&opened, &handed](std::vector<std::string> paths) {
            // The list is stored before the count goes up, because the test reads it as soon as it
            // sees the count.
            opened = std::move(paths);
            ++handed;
        });
    ASSERT_TRUE(first.CheckSingleInstance());
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is changed only around the later
    // start and put back right after. There "model.stl" becomes a path in folder, and
    // "sub/../other.qv3" becomes other.qv3 in folder although nothing here makes sub.
    fs::current_path(folder.Path());
    // A second object in the same process is turned away just as another process is.
    SingleInstance later(folder.Path(), [] {}, [](std::vector<std::string>) {});
    // A path that cannot be passed on is named on standard error; the others still go.
    const bool bRuns = later.CheckSingleInstance(
        {"model.stl", "sub/../other.qv3", "/" + std::string(SingleInstance::kMaxPath, 'p')});
    fs::current_path(before);
    EXPECT_FALSE(bRuns);
    ASSERT_TRUE(WaitFor(handed, 1));
    EXPECT_EQ(opened, (std::vector<std::string>{(folder / "model.stl").string(), (folder / "other.qv3").string()}));
}

TEST(SingleInstance, LockReleasedAtTheEndLetsTheNextRunAsFirst)
{
    app_test::TempFolder folder;
    {
        SingleInstance first(folder.Path(), [] {});
        ASSERT_TRUE(first.CheckSingleInstance());
    }
    // The destructor has to remove the socket file and free the lock; otherwise the helper would
    // answer 0.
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
    // Without a lock file nobody can be told apart, so each start is let through rather than
    // refused.
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(first.HoldsLock());
    EXPECT_EQ(RunHelper(unwritable), kRanAsFirst);
}

TEST(SingleInstance, DefaultFolderPrefersTheRuntimeFolder)
{
    app_test::ScopedAppData appData;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may overwrite the text getenv pointed to; previous is only compared
    // with null afterwards.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(), fs::path("/run/user/4242"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::DefaultFolder(), appData.Path() / "Kestrune");
    // A variable that was not set stays unset instead of coming back empty.
    if (previous != nullptr)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
