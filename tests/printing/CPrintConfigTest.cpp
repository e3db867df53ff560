/*
 * Covers the parts of CPrintConfig that need no printer: its starting values, the recent file
 * list, the printer type and name tables, and the user texts shared between threads. The fixture
 * builds a fresh shell state first and then uses the config singleton on top of it. Recent file
 * tests create real files through Add, because a path that does not exist is turned away.
 */
#include "printing/CPrintConfig.h"

#include "PrintingTestSupport.h"
#include "base/FileUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using printing_test::CountOf;

namespace {

class CPrintConfigTest : public ::testing::Test {
protected:
    // The preset text shows whether GetRecentFiles wrote its result: an empty list has to replace
    // it with an empty string.
    std::wstring Recent()
    {
        std::wstring files = L"unchanged";
        config->GetRecentFiles(files);
        return files;
    }
    // The file is created before it is added, and the full path is returned for building the
    // expected list.
    std::wstring Add(const std::string& name)
    {
        const std::wstring path = PathText(state.MakeFile(name));
        config->AddRecentFile(path);
        return path;
    }

    printing_test::ScopedShellState state;
    CPrintConfig* config = CPrintConfig::Instance();
};

TEST_F(CPrintConfigTest, StartsWithTheDocumentedState)
{
    // Named models have indices 0 to 7, so 8 means that no model is known yet.
    EXPECT_EQ(config->m_nModelIndex, 8);
    EXPECT_EQ(config->m_nPrinterConnectType, 0);
    EXPECT_FALSE(config->m_bHaveModel.load());
    EXPECT_FALSE(config->m_bSendIsRuning.load());
    EXPECT_FALSE(config->m_bLayerIsRuning.load());
    EXPECT_EQ(config->m_nPrinterStatus.load(), CPrintConfig::kNeverPolled);
    EXPECT_EQ(config->m_PrinterStatus.nPrinterStatus, 0xFE);
    const tag_KSPrint record = config->GetPrinterInfoCopy();
    EXPECT_EQ(record.nSystemType, 0);
    EXPECT_EQ(record.szSystemSN[0], '\0');
}

TEST_F(CPrintConfigTest, EmptyStoreGivesNoRecentFiles)
{
    EXPECT_EQ(Recent(), L"");
}

TEST_F(CPrintConfigTest, MissingFileChangesNothing)
{
    // One good entry is there beforehand, so the rejected path can be seen neither to join the
    // list nor to clear it.
    const std::wstring a = Add("a.stl");
    config->AddRecentFile(PathText(state.Path() / "missing.stl"));
    EXPECT_EQ(Recent(), a);
    EXPECT_EQ(CountOf(state.LogText(),
                      "AddRecentFile error,file not found " + (state.Path() / "missing.stl").string()),
              1);
}

TEST_F(CPrintConfigTest, SameFileTwiceKeepsOneEntryAtTheHead)
{
    const std::wstring a = Add("a.stl");
    const std::wstring b = Add("b.stl");
    // Adding a again moves it ahead of b instead of listing it twice.
    config->AddRecentFile(a);
    EXPECT_EQ(Recent(), a + L"|" + b);
}

TEST_F(CPrintConfigTest, SixthFileDropsTheOldestAndLongPathsStayWhole)
{
    // Each part stays below the usual limit of 255 for one name, yet together they exceed 300
    // characters, beyond the classic Windows path limit of 260.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(60, 'f');
    std::vector<std::wstring> added;
    for (const std::string name : {"1.stl", "2.stl", "3.qv3", "4.stl", "5.stl"})
        added.push_back(Add(name));
    added.push_back(Add(deep + "/6.stl"));
    ASSERT_GT(added.back().size(), 300u);
    std::wstring expected;
    // Builds newest first and stops at index 1, which leaves out the first of the six files; the
    // separator goes after every entry but the last.
    for (std::size_t i = added.size() - 1; i >= 1; --i)
        expected += added[i] + (i > 1 ? L"|" : L"");
    EXPECT_EQ(Recent(), expected);
}

TEST_F(CPrintConfigTest, TypeCodesGiveModelIndices)
{
    const struct {
        int code;
        int index;
        bool result;
    } cases[] = {{10001, 0, true},  {10110, 1, true},  {10113, 2, true}, {10111, 7, true}, {10114, 6, true},
                 {10106, 8, false}, {10009, 8, false}, {9999, 8, false}, {10115, 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int index = -1;
        // This function takes the distance from 10001, so 10110 goes in as 109, while
        // RecordModelIndex takes the code itself. On failure the index is still written, as 8.
        EXPECT_EQ(CPrintConfig::PrinterTypeToModelIndex(c.code - 10001, index), c.result);
        EXPECT_EQ(index, c.index);
        tag_KSPrint record{};
        record.nSystemType = c.code;
        EXPECT_EQ(CPrintConfig::RecordModelIndex(record), c.index);
    }
    // A record may carry any value; the extremes must not overflow on the way to the table.
    for (const std::int32_t code : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        tag_KSPrint record{};
        record.nSystemType = code;
        // Subtracting 10001 from the lowest 32-bit value does not fit, so the range has to be
        // checked before or without that step.
        EXPECT_EQ(CPrintConfig::RecordModelIndex(record), CPrintConfig::kUnknownModel) << code;
    }
}

TEST_F(CPrintConfigTest, ModelIndicesGiveNames)
{
    std::vector<std::wstring> names;
    for (int index = 0; index < 8; ++index) {
        std::wstring name;
        EXPECT_TRUE(CPrintConfig::PrinterTypeToModelName(index, name)) << index;
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, L"ERROR");
        names.push_back(name);
    }
    EXPECT_EQ(names[0], L"QV");
    // Both sides of the valid range fail, and the output is overwritten with "ERROR" instead of
    // being left alone.
    for (const int bad : {8, -1}) {
        std::wstring name = L"x";
        EXPECT_FALSE(CPrintConfig::PrinterTypeToModelName(bad, name));
        EXPECT_EQ(name, L"ERROR");
    }
}

TEST_F(CPrintConfigTest, UserTextsAreReadWhileOneThreadWrites)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::wstring user = config->GetCurUser();
                const std::wstring tran = config->GetCurTranID();
                const std::wstring id = config->GetUserID();
                // Every text written has 40 characters, so any other length would be a
                // half-written value. Empty is allowed because a reader may run before the first
                // write.
                EXPECT_TRUE(user.empty() || user.size() == 40);
                EXPECT_TRUE(id.empty() || id.size() == 40);
                EXPECT_TRUE(tran.empty() || tran.size() == 40);
            }
        });
    for (int i = 0; i < 2000; ++i) {
        const std::wstring text(40, static_cast<wchar_t>(L'a' + i % 26));
        config->SetCurUser(text);
        config->SetCurTranID(text);
        EXPECT_TRUE(config->SetUserID(text));
    }
    // Set only after the last write, so the readers overlap with all of them, and joined before
    // the fixture's state goes away.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    // 1999 % 26 is 23, so the last text written consists of the letter x.
    EXPECT_EQ(config->GetUserID(), std::wstring(40, L'a' + 1999 % 26));
}

} // namespace
