/*
 * Gives the shell tests temporary data folders, whole-file reads and writes, and scenarios run as
 * death tests. RunInFreshProcess hands a Scenario to the body; Check records failures without
 * stopping, and End turns them into the exit code the parent expects.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace app_test {

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "kestrune-app-test-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
}

TempFolder::~TempFolder()
{
    std::error_code error;
    fs::remove_all(m_path, error);
}

ScopedAppData::ScopedAppData()
{
    // An unset variable is told apart from an empty one, so the destructor can restore either
    // state exactly.
    if (const char* previous = std::getenv("XDG_DATA_HOME")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
}

ScopedAppData::~ScopedAppData()
{
    if (m_hadPrevious)
        ::setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

void Scenario::Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        m_ok = false;
    }
}

void Scenario::End()
{
    // _Exit skips static destructors and exit handlers, so threads or singletons a scenario left
    // behind cannot disturb the result.
    std::_Exit(m_ok ? 0 : 1);
}

void RunInFreshProcess(const std::function<void(Scenario&)>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Scenario scenario;
            body(scenario);
            scenario.End();
        },
        ::testing::ExitedWithCode(0), "");
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace app_test
