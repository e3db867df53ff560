/*
 * Runs the whole program inside the test process, in a temporary home of its own. The constructor
 * creates the folders and points the environment at them, so a host has to exist before Run starts
 * the program. Run keeps ProgramMain on the calling thread and the test's steps on a second one;
 * an atomic flag tells that thread when the program has returned. Afterwards the settings file and
 * the log can be checked until the host is destroyed, which removes the folders.
 */
#include "ProgramHost.h"

#include "app/AppShutdown.h"
#include "app/ProgramMain.h"
#include "base/FileUtils.h"
#include "base/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path MakeRoot()
{
    // mkdtemp replaces the six X's in place, hence the writable string, and creates the folder
    // under that name. An empty path reports failure.
    std::string pattern = (fs::temp_directory_path() / "kestrune-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

ProgramHost::ProgramHost() : m_root(MakeRoot())
{
    for (const char* folder : {"data", "runtime", "config", "cache"})
        fs::create_directories(m_root / folder);
    // A session's runtime folder is private; the single-instance lock and socket live there.
    chmod((m_root / "runtime").c_str(), 0700);
    // These apply to the whole process and stay set after the host is gone; the next host
    // overwrites them with its own folders.
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    setenv("HOME", m_root.c_str(), 1);
    // The accessibility bridge would reach out to a session bus the tests do not have.
    setenv("NO_AT_BRIDGE", "1", 1);
    // The file dialog keeps its settings in memory, not in the developer's desktop settings.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The window driver clicks buttons of boxes and dialogs with events GDK reads only as core
    // events (as every GTK test here does); the driver's XTest input arrives either way.
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
}

ProgramHost::~ProgramHost()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    if (!m_root.empty())
        fs::remove_all(m_root, error);
}

bool ProgramHost::HasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as no display.
    return display != nullptr && *display != '\0';
}

fs::path ProgramHost::DataFolder() const
{
    return m_root / "data" / "Kestrune";
}

fs::path ProgramHost::SettingsFile() const
{
    return DataFolder() / "printerconfig";
}

std::string ProgramHost::LogText() const
{
    std::wstring file;
    if (!GetLogPath(file, true))
        return {};
    std::ifstream in(WidePath(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ProgramHost::Run(const std::function<void(ProgramDriver&)>& steps,
                     const std::vector<std::string>& arguments)
{
    // Lives until the driver thread has been joined, so the reference kept by the driver stays
    // valid.
    std::atomic<bool> ended{false};
    std::thread driverThread([&steps, &ended] {
        ProgramDriver driver(ended);
        if (driver.Connected())
            steps(driver);
        else
            ADD_FAILURE() << "the driver cannot open the display with the XTest extension";
        // Reached whether the steps passed or failed, since the program must be closed for
        // ProgramMain to return. The request is repeated because one made before the main window
        // exists has no effect.
        const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            driver.RequestClose();
            // A condition that does not come true turns this into a pause of 5 s, cut short when
            // the program ends.
            driver.WaitUntil([] { return false; }, std::chrono::seconds(5));
        }
        if (!ended) {
            std::fprintf(stderr, "the program did not end within %lld s after the test's steps\n",
                         static_cast<long long>(kEndLimit.count()));
            // The main thread is still inside ProgramMain and cannot be stopped from here, so the
            // whole process ends at once, without running destructors.
            std::_Exit(1);
        }
    });
    // The first word is the test binary's own path, as argv[0] would be. All words are in place
    // before pointers to them are taken, because a growing vector would move the strings.
    std::vector<std::string> words{fs::read_symlink("/proc/self/exe").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null is not counted: two arguments give a count of 3 and an array of 4 pointers.
    argv.push_back(nullptr);
    const int code = ProgramMain(static_cast<int>(words.size()), argv.data());
    // Has to come before the join: the driver thread leaves its closing loop on this flag.
    ended = true;
    driverThread.join();
    return code;
}

bool ContainsIgnoringCase(std::string text, std::string part)
{
    const auto lower = [](std::string& s) {
        // Goes through unsigned char because std::tolower is undefined for negative values, which
        // bytes outside ASCII can have as plain char.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(text);
    lower(part);
    return text.find(part) != std::string::npos;
}

void ExpectCleanEnd(const ProgramHost& host, int code, std::filesystem::file_time_type closedAt)
{
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
    // Fatal, because reading the time of a missing file on the next line would throw.
    ASSERT_TRUE(fs::exists(host.SettingsFile()));
    EXPECT_GE(fs::last_write_time(host.SettingsFile()), closedAt) << "the settings were not saved at the end";
    const std::string log = host.LogText();
    EXPECT_FALSE(log.empty());
    EXPECT_FALSE(ContainsIgnoringCase(log, "not implemented")) << log;
}
