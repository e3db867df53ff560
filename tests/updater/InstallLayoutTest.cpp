/*
 * Runs the build tree's own install step as a child process and checks which files land where
 * below a temporary folder. Install starts cmake and hands back its exit code, FindProgramFolder
 * then finds the program folder by its marker file, and the test compares a plain install with one
 * limited to the udev component.
 */
#include "TempFolder.h"
#include "UpdaterCoreTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace updater_core_test;

namespace {

// The program folder below root: the folder that holds the installation marker.
fs::path FindProgramFolder(const fs::path& root)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == ".kestrune-installation")
            return entry.path().parent_path();
    }
    // An empty path stands for "no marker found"; the caller asserts on it before joining names to
    // it.
    return {};
}

// "cmake --install" of this build with DESTDIR set, so that even the rule's absolute system
// folder lands below the test's own folder.
int Install(const fs::path& destination, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {INSTALL_TEST_CMAKE, "--install", INSTALL_TEST_BUILD_DIR, "--prefix",
                                          "/home/user/kestrune"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ProcessOptions options;
    options.extraEnv = {"DESTDIR=" + destination.string()};
    // Lies beside the destination, not in it, so it is no part of the installed tree. The second
    // install overwrites the text of the first.
    options.output = destination.parent_path() / "install.txt";
    return AwaitExit(StartProcess(arguments, options), std::chrono::minutes(2));
}

TEST(InstallLayout, APlainInstallLeavesTheUdevRuleToItsOwnComponent)
{
    TempFolder folder;
    const fs::path plain = folder / "plain";
    ASSERT_EQ(Install(plain, {}), 0) << ReadFile(folder / "install.txt");
    // DESTDIR goes in front of the prefix, so /home/user/kestrune becomes
    // plain/home/user/kestrune.
    const fs::path program = FindProgramFolder(plain / "home" / "user" / "kestrune");
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(fs::is_regular_file(program / "Kestrune"));
    EXPECT_TRUE(fs::is_regular_file(program / "update" / "Varnholt"));
    EXPECT_FALSE(fs::exists(program / "Varnholt"));
    EXPECT_FALSE(fs::exists(plain / "etc"));

    const fs::path rule = folder / "rule";
    ASSERT_EQ(Install(rule, {"--component", "udev"}), 0) << ReadFile(folder / "install.txt");
    EXPECT_TRUE(fs::is_regular_file(rule / "etc" / "udev" / "rules.d" / "60-kestrune-printer.rules"));
    EXPECT_FALSE(fs::exists(rule / "home"));
}

} // namespace
