/*
 * Runs command lines through Parse, which picks out the update flag and the model files, and
 * through Apply, which carries them into the shared CPrintConfig.
 */
#include "app/StartupArguments.h"
#include "printing/CPrintConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentCase {
    std::vector<const char*> argv;
    // This and models are the expected results for argv.
    bool updated;
    std::vector<std::wstring> models;
};

class StartupArgumentsCases : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartupArgumentsCases, SetTheFlagAndQueueOnlyModelFiles)
{
    const ArgumentCase& c = GetParam();
    const StartupArguments parsed = StartupArguments::Parse(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(parsed.bUpdateDone, c.updated);
    EXPECT_EQ(parsed.vecModelFiles, c.models);
}

// The flag counts only directly after the program name and in lower case, while file endings match
// in any case. Other arguments are dropped, and UTF-8 bytes become wide characters: the three
// bytes E5 BC A0 give the single U+5F20.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartupArgumentsCases,
    ::testing::Values(
        ArgumentCase{
            {"/opt/kestrune/Kestrune", "-updated", "a.stl", "B.QV3", "x.txt"}, true, {L"a.stl", L"B.QV3"}},
        ArgumentCase{{"prog", "a.stl", "-updated"}, false, {L"a.stl"}},
        ArgumentCase{{"prog", "-UPDATED", "1.2.3.4"}, false, {}},
        ArgumentCase{{"prog", "-updated", "1.2.3.4"}, true, {}},
        ArgumentCase{{"prog", "-updated", "-updated"}, true, {}},
        ArgumentCase{{"prog", "/home/u/Modèle \xE5\xBC\xA0.Stl"}, false, {L"/home/u/Mod\u00E8le \u5F20.Stl"}},
        ArgumentCase{{"prog"}, false, {}}));

TEST(StartupArguments, ApplyAppendsToTheStartupListAndNeverClearsTheFlag)
{
    CPrintConfig* config = CPrintConfig::Instance();
    // The configuration is shared by the whole process, so the test sets both fields first and
    // clears them at the end.
    config->m_vecDragFiles = {L"earlier.stl"};
    config->m_bUpdateDone = false;
    StartupArguments::Parse({L"prog", L"-updated", L"a.stl"}).Apply();
    EXPECT_TRUE(config->m_bUpdateDone);
    EXPECT_EQ(config->m_vecDragFiles, (std::vector<std::wstring>{L"earlier.stl", L"a.stl"}));
    // A command line without the flag must leave an earlier true in place.
    StartupArguments::Parse({L"prog"}).Apply();
    EXPECT_TRUE(config->m_bUpdateDone);
    config->m_vecDragFiles.clear();
    config->m_bUpdateDone = false;
}

} // namespace
