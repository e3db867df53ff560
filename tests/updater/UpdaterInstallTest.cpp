#include "updater/CUpdater.h"

#include "TempFolder.h"
#include "UpdaterCoreTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace updater_core_test;

namespace
{

const std::string kQuery = "/update/?os=linux64";
const std::string kArchiveName = "kestrune-2.0.1.zip";

class UpdaterInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_appData = m_temp.Path() / "app data";
        m_install = m_temp.Path() / "inst all";
        m_record = m_temp.Path() / "record.txt";
        setenv("XDG_DATA_HOME", m_appData.c_str(), 1);
        setenv("UPDATER_TEST_RECORD", m_record.c_str(), 1);
        setenv("UPDATER_TEST_SCRIPT_MARK", (m_temp.Path() / "script.txt").c_str(), 1);
        WriteServiceSetting(m_appData, m_server.Url());

        m_program = ReadFile(UPDATER_TEST_FAKE_KESTRUNE);
        WriteFile(m_install / CUpdater::kInstallMarker, "Kestrune 1.0");
        WriteFile(m_install / "old-only.txt", "old");
        WriteFile(m_install / "share" / "readme.txt", "old readme");
        WriteProgram(m_install / CUpdater::kMainProgram);

        m_items = {
            {CUpdater::kInstallMarker, "Kestrune 2.0.1"},
            {CUpdater::kMainProgram, m_program, 0755},
            {CUpdater::kPostInstallScript, "#!/bin/sh\nprintf '%s' \"$PWD\" > \"$UPDATER_TEST_SCRIPT_MARK\"\n"},
            {"share/readme.txt", "new readme"},
            {"share/new.txt", "new"},
        };

        m_updater.m_strInstallPath = m_install.wstring();
    }

    void TearDown() override
    {
        EndProcess(m_child);
        EndProcess(m_decoy);
    }

    void WriteProgram(const fs::path& file)
    {
        WriteFile(file, m_program);
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    // Puts the archive into the Zip folder and lets the service name it with digest md5.
    void OfferArchive(const std::string& md5 = {})
    {
        const fs::path archive = m_appData / "Kestrune" / "Zip" / kArchiveName;
        fs::create_directories(archive.parent_path());
        WriteZip(archive, m_items);
        m_server.ServeJson(kQuery, R"({"Status":"success","Version":"2.0.1","URL":")" +
                                       m_server.Url("/files/" + kArchiveName) + R"(","MD5":")" +
                                       (md5.empty() ? Md5Hex(ReadFile(archive)) : md5) + "\"}");
    }

    // The main program, started from the installation as the launcher would run it.
    void StartInstalled()
    {
        m_child = StartProcess({(m_install / CUpdater::kMainProgram).string()});
        m_updater.m_nKestrunePid = m_child;
    }

    void StartDecoy()
    {
        const fs::path decoy = m_temp.Path() / "elsewhere" / CUpdater::kMainProgram;
        WriteProgram(decoy);
        m_decoy = StartProcess({decoy.string()});
    }

    std::map<std::string, std::string> ArchiveSnapshot() const
    {
        std::map<std::string, std::string> files;
        for (const ZipItem& item : m_items) {
            files[item.name] = item.content;
            for (fs::path folder = fs::path(item.name).parent_path(); !folder.empty(); folder = folder.parent_path())
                files[folder.string()] = "<dir>";
        }
        return files;
    }

    TempFolder m_temp;
    ScopedLogFile m_log{m_temp / "Varnholt.log"};
    LoopbackHttpServer m_server;
    CUpdater m_updater;
    fs::path m_appData;
    fs::path m_install;
    fs::path m_record;
    std::string m_program;
    std::vector<ZipItem> m_items;
    pid_t m_child = 0;
    pid_t m_decoy = 0;
};

TEST_F(UpdaterInstall, ReplacesTheInstallationAndRestartsTheProgram)
{
    OfferArchive();
    StartInstalled();
    StartDecoy();

    ASSERT_TRUE(m_updater.RunUpdate());
    EXPECT_FALSE(IsRunning(m_child));
    EXPECT_TRUE(IsRunning(m_decoy));
    EXPECT_EQ(Snapshot(m_install), ArchiveSnapshot());

    // The restarted program records "<pid> -updated 2.0.1".
    const std::string started = AwaitLine(m_record, "-updated");
    const pid_t restarted = std::atoi(started.c_str());
    ASSERT_GT(restarted, 0) << ReadFile(m_record);
    EXPECT_EQ(started.substr(started.find(' ')), " -updated 2.0.1");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"), m_install / CUpdater::kMainProgram);
    EndProcess(restarted);

    // The script ran in the unpack folder (its path holds a blank).
    EXPECT_EQ(fs::path(AwaitLine(m_temp.Path() / "script.txt", "/")), m_appData / "Kestrune" / "Unzip");
}

enum class Fault { WrongDigest, TruncatedArchive, NoInstallMarker, NoMainProgramInArchive, PidOfAnotherProgram };

struct FaultCase {
    const char* name;
    Fault fault;
};

class UpdaterInstallFault : public UpdaterInstall, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(UpdaterInstallFault, LeavesTheInstallationUntouched)
{
    const Fault fault = GetParam().fault;
    if (fault == Fault::NoMainProgramInArchive)
        std::erase_if(m_items, [](const ZipItem& item) { return item.name == CUpdater::kMainProgram; });
    OfferArchive(fault == Fault::WrongDigest ? Md5Hex("another archive") : std::string());
    if (fault == Fault::TruncatedArchive) {
        const fs::path archive = m_appData / "Kestrune" / "Zip" / kArchiveName;
        const std::string bytes = ReadFile(archive);
        WriteFile(archive, bytes.substr(0, bytes.size() * 2 / 3));
        OfferArchive(Md5Hex(ReadFile(archive)));
        WriteFile(archive, bytes.substr(0, bytes.size() * 2 / 3));
    }
    if (fault == Fault::NoInstallMarker)
        fs::remove(m_install / CUpdater::kInstallMarker);
    StartInstalled();
    StartDecoy();
    if (fault == Fault::PidOfAnotherProgram)
        m_updater.m_nKestrunePid = m_decoy;
    const auto before = Snapshot(m_install);

    EXPECT_FALSE(m_updater.RunUpdate());
    EXPECT_EQ(Snapshot(m_install), before);
    EXPECT_TRUE(IsRunning(m_child));
    EXPECT_TRUE(IsRunning(m_decoy));
    EXPECT_EQ(ReadFile(m_record).find("-updated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdaterInstallFault,
                         ::testing::Values(FaultCase{"WrongDigest", Fault::WrongDigest},
                                           FaultCase{"TruncatedArchive", Fault::TruncatedArchive},
                                           FaultCase{"NoInstallMarker", Fault::NoInstallMarker},
                                           FaultCase{"NoMainProgramInArchive", Fault::NoMainProgramInArchive},
                                           FaultCase{"PidOfAnotherProgram", Fault::PidOfAnotherProgram}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(UpdaterInstall, EndsOnlyTheInstalledProgram)
{
    StartInstalled();
    StartDecoy();

    m_updater.m_nKestrunePid = m_decoy;
    EXPECT_FALSE(m_updater.CloseKestrune());
    EXPECT_TRUE(IsRunning(m_decoy));

    m_updater.m_nKestrunePid = 0;
    EXPECT_TRUE(m_updater.CloseKestrune());

    m_updater.m_nKestrunePid = m_child;
    EXPECT_TRUE(m_updater.CloseKestrune());
    EXPECT_FALSE(IsRunning(m_child));
    EXPECT_TRUE(IsRunning(m_decoy));
    // Ended already (a zombie until reaped): nothing left to end.
    EXPECT_TRUE(m_updater.CloseKestrune());
}

TEST_F(UpdaterInstall, AFailedSwapPutsTheOldFilesBack)
{
    const fs::path unpacked = m_appData / "Kestrune" / "Unzip";
    m_updater.m_strUnzipDir = unpacked.wstring();
    WriteFile(unpacked / CUpdater::kMainProgram, "new program");
    WriteFile(unpacked / "a.txt", "a");
    WriteFile(unpacked / "b" / "c.txt", "c");
    const auto before = Snapshot(m_install);

    // The staging copy vanishes before the swap: nothing to move in.
    ASSERT_TRUE(m_updater.StageFiles());
    fs::remove_all(m_install / ".kestrune-staging");
    EXPECT_FALSE(m_updater.UpdateFiles());
    EXPECT_EQ(Snapshot(m_install), before);

    // An unpacked item collides with the folder that holds the old files: the swap stops midway.
    WriteFile(unpacked / ".kestrune-previous" / "x", "x");
    ASSERT_TRUE(m_updater.StageFiles());
    EXPECT_FALSE(m_updater.UpdateFiles());
    EXPECT_EQ(Snapshot(m_install), before);
}

} // namespace
