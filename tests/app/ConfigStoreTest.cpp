/*
 * Exercises ConfigStore as a JSON document of sections with text values: lookup, update, saving,
 * loading, damaged input and a busy lock. The fixture gives a test its own folder, semaphore and
 * store, so neither files nor lock states carry over. The failed save and the competing savers run
 * in forked children, which work on their own copy of the store and meet the parent through the
 * folder. The closing tests go through the process-wide functions, guarded by g_sem_config.
 */
#include "AppTestSupport.h"

#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::WriteBytes;

namespace {

// The UTF-8 byte order mark. Save writes it in front of the document, and the configuration files
// written by hand here carry it too.
constexpr const char* kMark = "\xEF\xBB\xBF";

class ConfigStoreFile : public testing::Test {
protected:
    std::wstring File() const { return PathText(m_folder / "printerconfig"); }
    fs::path FilePath() const { return m_folder / "printerconfig"; }
    // Collects the names of the whole folder, so a comparison also catches a temporary file left
    // behind.
    std::set<std::string> FolderEntries() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Drops the result of Get, so a failed read shows up as an empty string.
    std::string Read(ConfigStore& store, const char* section, const char* key)
    {
        std::string value;
        store.Get(value, section, key);
        return value;
    }

    app_test::TempFolder m_folder;
    // Declared before m_store, which is constructed with it. There is a single permit, so a test
    // that takes it makes the store's own wait time out.
    CSemaphore m_lock{1, 1};
    ConfigStore m_store{m_lock};
};

TEST_F(ConfigStoreFile, UpdatedKeyMovesToTheEndAndTheFileIsOneUnformattedLine)
{
    ASSERT_TRUE(m_store.Set("Global", "a", "1"));
    ASSERT_TRUE(m_store.Set("Global", "b", "2"));
    // Setting a again removes the old entry and appends the new one: a, b becomes b, a.
    ASSERT_TRUE(m_store.Set("Global", "a", "3"));
    ASSERT_TRUE(m_store.Save(File()));
    EXPECT_EQ(ReadBytes(FilePath()), std::string(kMark) + R"({"Global":{"b":"2","a":"3"}})");
    // The lock file stays after a save; a temporary file must not.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"printerconfig", "printerconfig.lock"}));
    EXPECT_EQ(Read(m_store, "global", "A"), "3");
}

TEST_F(ConfigStoreFile, NamesMatchWithoutCaseAndASetLeavesOneEntryPerName)
{
    ASSERT_TRUE(m_store.Parse(R"({"S":{"k":"first","K":"second"}})"));
    // Parse keeps both spellings, and a lookup takes the first that matches.
    EXPECT_EQ(Read(m_store, "s", "K"), "first");
    ASSERT_TRUE(m_store.Set("s", "K", "third"));
    // Both k and K are gone. The new entry has the spelling passed to Set, while the section keeps
    // its existing S.
    EXPECT_EQ(m_store.Print(), R"({"S":{"K":"third"}})");
    EXPECT_EQ(Read(m_store, "s", "k"), "third");
}

TEST_F(ConfigStoreFile, EmptyMissingAndNonTextValuesReadFalse)
{
    ASSERT_TRUE(m_store.Parse(R"({"Global":{"e":"","n":5,"o":{},"s":"x"},"Flat":"text"})"));
    std::string value = "stale";
    for (const char* key : {"e", "n", "o", "missing"}) {
        // Preset again for each key, so that a failed read is seen to clear the string.
        value = "stale";
        EXPECT_FALSE(m_store.Get(value, "Global", key)) << key;
        EXPECT_EQ(value, "") << key;
    }
    // Flat holds text instead of an object, so looking inside it fails just like an absent
    // section.
    EXPECT_FALSE(m_store.Get(value, "Flat", "x"));
    EXPECT_FALSE(m_store.Get(value, "Nothing", "x"));
    EXPECT_TRUE(m_store.Get(value, "Global", "s"));

    // A section that is not an object gives way to a real one.
    ASSERT_TRUE(m_store.Set("Flat", "k", "v"));
    EXPECT_EQ(Read(m_store, "Flat", "k"), "v");
}

TEST_F(ConfigStoreFile, ParseKeepsOnlyWholeObjects)
{
    struct Case {
        const char* text;
        bool parsed;
        const char* print;
    };
    // Blanks and a carriage return around the object are accepted, but further text after it is
    // not. An array is refused although it is valid JSON, since the top level must be an object.
    const Case cases[] = {
        {R"({"G":{"k":"v"}})", true, R"({"G":{"k":"v"}})"},
        {"  {\"G\":{}} \r", true, R"({"G":{}})"},
        {"not json", false, "{}"},
        {"", false, "{}"},
        {R"({"G":{"k":"v"}} trailing)", false, "{}"},
        {R"(["G"])", false, "{}"},
        {R"({"G":{"k":"v")", false, "{}"},
    };
    for (const Case& c : cases) {
        // Gives the document content first, so a refused text is seen to empty it and not to keep
        // what was there.
        ASSERT_TRUE(m_store.Set("Before", "k", "v"));
        EXPECT_EQ(m_store.Parse(c.text), c.parsed) << c.text;
        EXPECT_EQ(m_store.Print(), c.print) << c.text;
    }
}

TEST_F(ConfigStoreFile, LockHeldElsewhereFailsAfterItsTimeOutAndChangesNothing)
{
    ASSERT_TRUE(m_store.Set("Global", "k", "old"));
    // Takes the permit without waiting, as another holder of the semaphore would.
    ASSERT_TRUE(m_lock.Wait(std::chrono::milliseconds(0)));
    std::string value = "stale";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_store.Get(value, "Global", "k"));
    EXPECT_FALSE(m_store.Set("Global", "k", "new"));
    // Get and Set each wait out one kLockTimeout, hence twice that time. The 5 ms allow for timer
    // rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              2 * ConfigStore::kLockTimeout - std::chrono::milliseconds(5));
    EXPECT_EQ(value, "");
    ASSERT_TRUE(m_lock.Release());
    EXPECT_EQ(Read(m_store, "Global", "k"), "old");
}

// Get returns false in both cases, while Read separates them: Missing means the lookup ran, Busy
// that nothing is known about the value. A stored empty text counts as Missing, and the text 0 as
// Found.
TEST_F(ConfigStoreFile, ReadTellsABusyStoreFromAMissingValue)
{
    using Result = ConfigStore::ReadResult;
    ASSERT_TRUE(m_store.Parse(R"({"Global":{"e":"","s":"0"}})"));
    std::string value = "stale";
    EXPECT_EQ(m_store.Read(value, "Global", "s"), Result::Found);
    EXPECT_EQ(value, "0");
    EXPECT_EQ(m_store.Read(value, "Global", "e"), Result::Missing);
    EXPECT_EQ(m_store.Read(value, "Global", "none"), Result::Missing);
    ASSERT_TRUE(m_lock.Wait(std::chrono::milliseconds(0)));
    value = "stale";
    EXPECT_EQ(m_store.Read(value, "Global", "s"), Result::Busy);
    EXPECT_EQ(value, "");
    ASSERT_TRUE(m_lock.Release());
}

TEST_F(ConfigStoreFile, LoadReadsTheFirstLineWhateverItsLength)
{
    // 102400 characters, far more than a small fixed line buffer would hold.
    const std::string longValue(100 * 1024, 'x');
    ASSERT_TRUE(m_store.Set("Global", "Long", longValue));
    ASSERT_TRUE(m_store.Set("Global", "Text", "Grüße, 你好"));
    ASSERT_TRUE(m_store.Save(File()));

    // A second store, so the values compared come from the file and not from m_store's memory.
    ConfigStore loaded(m_lock);
    ASSERT_TRUE(loaded.Load(File()));
    EXPECT_EQ(Read(loaded, "Global", "Long"), longValue);
    EXPECT_EQ(Read(loaded, "Global", "Text"), "Grüße, 你好");

    // Parse refuses text after the object, so this loads only if reading stops at the first line
    // end.
    WriteBytes(FilePath(), std::string(kMark) + "{\"G\":{\"k\":\"v\"}}\r\nsecond line\r\n");
    ASSERT_TRUE(loaded.Load(File()));
    EXPECT_EQ(loaded.Print(), R"({"G":{"k":"v"}})");
}

TEST_F(ConfigStoreFile, MissingOrEmptyFileLeavesTheDocument)
{
    ASSERT_TRUE(m_store.Set("G", "k", "v"));
    EXPECT_FALSE(m_store.Load(File()));
    // A file with nothing but the mark has an empty first line. That counts as nothing to load,
    // unlike broken text, which empties the document.
    WriteBytes(FilePath(), kMark);
    EXPECT_FALSE(m_store.Load(File()));
    EXPECT_EQ(Read(m_store, "G", "k"), "v");
}

TEST_F(ConfigStoreFile, BrokenFileIsKeptAsBadBeforeTheFirstSave)
{
    // Both closing braces are missing, as in a file cut off half-way.
    const std::string broken = std::string(kMark) + "{\"Global\":{\"Color\":\"color-one\"";
    WriteBytes(FilePath(), broken);
    EXPECT_FALSE(m_store.Load(File()));
    EXPECT_EQ(m_store.Print(), "{}");

    ASSERT_TRUE(m_store.Set("Global", "AutoPlace", "1"));
    ASSERT_TRUE(m_store.Save(File()));
    // The kept copy is byte for byte the broken file, mark included, although the store itself had
    // already dropped to an empty document.
    EXPECT_EQ(ReadBytes(m_folder / "printerconfig.bad"), broken);
    EXPECT_EQ(ReadBytes(FilePath()), std::string(kMark) + R"({"Global":{"AutoPlace":"1"}})");

    // The kept copy is made once: a later save leaves it alone.
    WriteBytes(m_folder / "printerconfig.bad", "kept");
    ASSERT_TRUE(m_store.Save(File()));
    EXPECT_EQ(ReadBytes(m_folder / "printerconfig.bad"), "kept");
}

TEST_F(ConfigStoreFile, LeftoverTemporaryFileNeverReplacesAGoodOne)
{
    const std::string good = std::string(kMark) + R"({"Global":{"Color":"color-one"}})";
    WriteBytes(FilePath(), good);
    WriteBytes(m_folder / "printerconfig.tmp", "{\"Glob");
    ASSERT_TRUE(m_store.Load(File()));
    EXPECT_EQ(Read(m_store, "Global", "Color"), "color-one");

    ASSERT_TRUE(m_store.Save(File()));
    EXPECT_EQ(ReadBytes(FilePath()), good);
    // Neither Load nor Save touches this name, so the half-written text is not read and does not
    // get moved over the good file.
    EXPECT_EQ(ReadBytes(m_folder / "printerconfig.tmp"), "{\"Glob");
}

TEST_F(ConfigStoreFile, FailedSaveLeavesTheOldFile)
{
    const std::string good = std::string(kMark) + R"({"G":{"k":"v"}})";
    WriteBytes(FilePath(), good);
    ASSERT_TRUE(m_store.Set("G", "k", "a longer new value than the file limit lets through"));
    // The save runs in a child whose file-size limit stops the write half-way.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Crossing the limit raises SIGXFSZ, which would end the child by default. Ignored, it
        // lets the write fail with an error that Save can report.
        signal(SIGXFSZ, SIG_IGN);
        // Of the 16 bytes the mark takes 3, leaving 13 for a document that is much longer. The
        // limit applies to the child alone.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the destructors inherited from the parent, among them that of the shared
        // temporary folder. The code is inverted: 0 means the save failed as wanted.
        _exit(m_store.Save(File()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail";
    EXPECT_EQ(ReadBytes(FilePath()), good);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"printerconfig", "printerconfig.lock"}));
}

// Two programs saving one file at once (two logins sharing a home folder): whenever a third
// reads it, the file loads and holds one of the two saves.
TEST_F(ConfigStoreFile, TwoProcessesSavingAtOnceAlwaysLeaveALoadableFile)
{
    constexpr int kRounds = 200;
    std::vector<pid_t> savers;
    for (const char* who : {"one", "two"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool saved = true;
            for (int i = 0; i < kRounds && saved; ++i)
                saved = m_store.Set("Global", "Saver", who) && m_store.Set("Global", "Round", std::to_string(i)) &&
                        m_store.Save(File());
            _exit(saved ? 0 : 1);
        }
        savers.push_back(child);
    }
    int reads = 0;
    int running = static_cast<int>(savers.size());
    while (running > 0) {
        running = 0;
        // With WNOHANG, waitpid gives 0 while the child runs, its id when it is collected and -1
        // after that, so just the running savers are counted.
        for (const pid_t saver : savers)
            running += waitpid(saver, nullptr, WNOHANG) == 0 ? 1 : 0;
        // The first save may not have put the file in place yet.
        if (!fs::exists(FilePath()))
            continue;
        // The reader has its own semaphore, so it is not kept apart from the savers by any lock in
        // memory.
        CSemaphore lock{1, 1};
        ConfigStore reader{lock};
        ASSERT_TRUE(reader.Load(File())) << "round " << reads << ": " << ReadBytes(FilePath());
        const std::string saver = Read(reader, "Global", "Saver");
        EXPECT_TRUE(saver == "one" || saver == "two") << saver;
        ++reads;
    }
    // Without at least one load the loop would have shown nothing.
    EXPECT_GT(reads, 0);
    CSemaphore lock{1, 1};
    ConfigStore reader{lock};
    ASSERT_TRUE(reader.Load(File()));
    // Both savers finish with round 199, so this holds whichever of them saved last.
    EXPECT_EQ(Read(reader, "Global", "Round"), std::to_string(kRounds - 1));
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"printerconfig", "printerconfig.lock"}));
}

TEST(ConfigStoreProcess, SettingsAndRecordFilesLieInTheApplicationDataFolder)
{
    const app_test::ScopedAppData data;
    ASSERT_TRUE(SetConfigValue("ProcessTest", "Key", "value"));
    ASSERT_TRUE(SaveConfigFile());
    EXPECT_NE(ReadBytes(data.Path() / "Kestrune/printerconfig").find(R"("ProcessTest":{"Key":"value"})"),
              std::string::npos);
    // Changes the value in memory without saving; the load below must bring back the saved one.
    ASSERT_TRUE(SetConfigValue("ProcessTest", "Key", "changed"));
    ASSERT_TRUE(LoadConfigFile());
    std::string value;
    EXPECT_TRUE(GetConfigValue(value, "processtest", "KEY"));
    EXPECT_EQ(value, "value");

    std::wstring path;
    ASSERT_TRUE(GetConfigFilePath(path));
    EXPECT_EQ(WidePath(path), data.Path() / "Kestrune/printerconfig");
    ASSERT_TRUE(GetRecordFilePath(path));
    EXPECT_EQ(WidePath(path), data.Path() / "Kestrune/printinfo");
}

TEST(ConfigStoreProcess, LockHeldElsewhereFailsGetAndSet)
{
    ASSERT_TRUE(SetConfigValue("LockTest", "k", "old"));
    ASSERT_TRUE(g_sem_config.Wait(std::chrono::milliseconds(0)));
    std::string value = "stale";
    // EXPECT is used until the Release, because an early return would leave the process-wide
    // semaphore taken for later tests.
    EXPECT_FALSE(GetConfigValue(value, "LockTest", "k"));
    EXPECT_FALSE(SetConfigValue("LockTest", "k", "new"));
    EXPECT_EQ(value, "");
    ASSERT_TRUE(g_sem_config.Release());
    EXPECT_TRUE(GetConfigValue(value, "LockTest", "k"));
    EXPECT_EQ(value, "old");
}

} // namespace
