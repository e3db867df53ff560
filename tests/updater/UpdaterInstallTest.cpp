/*
 * Checks update mode inside the test process, first as a whole through RunUpdate and then in its
 * steps CloseKestrune, StageFiles and UpdateFiles. The fixture points the updater at the scene's
 * installation and gathers its status texts. A typical test offers an archive, starts the
 * installed program and a decoy, runs the updater, and then compares folder snapshots, running
 * processes and the record that the started programs write. Where an update must fail, the
 * snapshot is taken after the scene is complete and just before the call, so a difference can only
 * come from the updater.
 */
#include "updater/CUpdater.h"

#include "UpdaterCoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace updater_core_test;

namespace {

// Update mode run inside the test process; the installed main program is the test's child.
class UpdaterInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_updater.m_strInstallPath = m_scene.m_install.wstring();
        // Each status text becomes one line, so a test can check the texts and their order with a
        // single string.
        m_updater.m_statusSink = [this](const std::string& text) { m_status += text + "\n"; };
    }

    UpdateScene m_scene;
    CUpdater m_updater;
    std::string m_status;
};

TEST_F(UpdaterInstall, ReplacesTheInstallationAndRestartsTheProgram)
{
    m_scene.OfferArchive();
    // The process id must come from a program that is already running, so the start precedes
    // RunUpdate.
    m_updater.m_nKestrunePid = m_scene.StartInstalled();
    m_scene.StartDecoy();

    ASSERT_TRUE(m_updater.RunUpdate()) << m_scene.m_log.Read();
    EXPECT_FALSE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    // The comparison works both ways: a file left over from the old version fails it just as a
    // missing new one does.
    EXPECT_EQ(Snapshot(m_scene.m_install), m_scene.ArchiveSnapshot());
    EXPECT_EQ(m_status,
              "Connect server...\nConnect server ok\nCheck data...\nDecompression...\n"
              "Decompression ok\nClose kestrune...\nBegin update...\nUpdate success\nStart kestrune...\n");

    // The restarted program records "<pid> -updated 2.0.1".
    const std::string started = AwaitLine(m_scene.m_record, "-updated");
    // atoi stops at the blank, so "4711 -updated 2.0.1" gives 4711. An empty line gives 0, which
    // the next check stops before the id is used.
    const pid_t restarted = std::atoi(started.c_str());
    ASSERT_GT(restarted, 0) << ReadFile(m_scene.m_record);
    EXPECT_EQ(started.substr(started.find(' ')), " -updated 2.0.1");
    // The exe link names the file the process really runs, which shows that it was started from
    // the installation and not from the unpack folder.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"),
              m_scene.m_install / CUpdater::kMainProgram);
    // The restarted program outlives RunUpdate, so the test has to end it.
    EndProcess(restarted);

    // The script ran in the unpack folder, whose path holds a blank, a quote and a "$".
    EXPECT_EQ(fs::path(AwaitLine(m_scene.m_scriptMark, "/")), m_scene.m_appData / "Kestrune" / "Unzip");
}

// Each value spoils one thing in a scene that would otherwise update; the test body applies it
// before RunUpdate.
enum class Fault {
    WrongDigest,
    TruncatedArchive,
    NoInstallMarker,
    NoMainProgramInArchive,
    PidOfAnotherProgram
};

struct FaultCase {
    // Becomes the last part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    Fault fault;
};

class UpdaterInstallFault : public UpdaterInstall, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UpdaterInstallFault, LeavesTheInstallationUntouched)
{
    const Fault fault = GetParam().fault;
    // The item is dropped before OfferArchive is called, so the archive on offer already lacks the
    // main program.
    if (fault == Fault::NoMainProgramInArchive)
        std::erase_if(m_scene.m_items,
                      [](const ZipItem& item) { return item.name == CUpdater::kMainProgram; });
    m_scene.OfferArchive(fault == Fault::WrongDigest ? Md5Hex("another archive") : std::string());
    if (fault == Fault::TruncatedArchive) {
        // The digest must fit the shortened bytes, otherwise the digest check would stop the
        // update before unpacking is tried. Of 900 bytes, 900 * 2 / 3 = 600 are kept. The cut is
        // written once more after OfferArchive, so that the short file is what the updater finds
        // whatever that call stored.
        const std::string bytes = ReadFile(m_scene.ArchivePath());
        WriteFile(m_scene.ArchivePath(), bytes.substr(0, bytes.size() * 2 / 3));
        m_scene.OfferArchive(Md5Hex(bytes.substr(0, bytes.size() * 2 / 3)));
        WriteFile(m_scene.ArchivePath(), bytes.substr(0, bytes.size() * 2 / 3));
    }
    if (fault == Fault::NoInstallMarker)
        fs::remove(m_scene.m_install / CUpdater::kInstallMarker);
    m_updater.m_nKestrunePid = m_scene.StartInstalled();
    m_scene.StartDecoy();
    // The id belongs to a live process of another program, so the updater has to compare the
    // program and not just find the process.
    if (fault == Fault::PidOfAnotherProgram)
        m_updater.m_nKestrunePid = m_scene.m_decoy;
    const auto before = Snapshot(m_scene.m_install);

    EXPECT_FALSE(m_updater.RunUpdate());
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
    EXPECT_TRUE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    // The first start may have left its own line in the record; only "-updated" would reveal a
    // restart by the updater.
    EXPECT_EQ(ReadFile(m_scene.m_record).find("-updated"), std::string::npos);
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
    m_scene.StartInstalled();
    m_scene.StartDecoy();

    m_updater.m_nKestrunePid = m_scene.m_decoy;
    EXPECT_FALSE(m_updater.CloseKestrune());
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));

    m_updater.m_nKestrunePid = m_scene.m_installed;
    EXPECT_TRUE(m_updater.CloseKestrune());
    EXPECT_FALSE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    // Ended already (a zombie until reaped): nothing left to end.
    EXPECT_TRUE(m_updater.CloseKestrune());
}

TEST_F(UpdaterInstall, WithoutAProcessIdEndsEveryProcessOfTheInstalledProgram)
{
    const pid_t first = m_scene.StartInstalled();
    // Started directly and not through StartInstalled, so m_scene.m_installed keeps the first id
    // and the second is known only here.
    const pid_t second = StartProcess({(m_scene.m_install / CUpdater::kMainProgram).string()});
    m_scene.StartDecoy();

    m_updater.m_nKestrunePid = 0;
    EXPECT_TRUE(m_updater.CloseKestrune());
    EXPECT_FALSE(IsRunning(first));
    EXPECT_FALSE(IsRunning(second));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    EndProcess(second);
    // Nothing left to end.
    EXPECT_TRUE(m_updater.CloseKestrune());
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
}

TEST_F(UpdaterInstall, ANewProgramThatCannotStartIsReplacedByTheOldOne)
{
    // The entry keeps its name, so the archive still holds a main program. The fault shows only
    // when the swapped-in file is started, which forces the updater to undo a finished swap.
    for (ZipItem& item : m_scene.m_items) {
        if (item.name == CUpdater::kMainProgram)
            item.content = "not a program";
    }
    m_scene.OfferArchive();
    m_updater.m_nKestrunePid = m_scene.StartInstalled();
    const auto before = Snapshot(m_scene.m_install);

    EXPECT_FALSE(m_updater.RunUpdate());
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
    EXPECT_FALSE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(m_status.ends_with("Start kestrune...\nUpdate error\n")) << m_status;

    // The old program runs again, without "-updated": a line "<pid>" of another process than the
    // first start's. The first start may have been ended before it wrote its own line.
    const std::string first = std::to_string(m_scene.m_installed);
    std::string restarted;
    // Waits up to 2000 * 10 ms = 20 seconds, reading the whole record again on each try because
    // the line may arrive at any time.
    for (int tries = 0; tries < 2000 && restarted.empty(); ++tries) {
        std::istringstream lines(ReadFile(m_scene.m_record));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line != first)
                restarted = line;
        }
        if (restarted.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t old = std::atoi(restarted.c_str());
    ASSERT_GT(old, 0) << m_scene.m_log.Read();
    // Turning the number back into text must give the same line, so "4711" passes and "4711
    // -updated 2.0.1" does not.
    EXPECT_EQ(restarted, std::to_string(old));
    EXPECT_TRUE(IsRunning(old));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(old) + "/exe"),
              m_scene.m_install / CUpdater::kMainProgram);
    EndProcess(old);
}

TEST_F(UpdaterInstall, AnInstallationPathThatCannotBeResolvedEndsNothing)
{
    m_updater.m_nKestrunePid = m_scene.StartInstalled();
    // A folder name longer than any file system allows.
    m_updater.m_strInstallPath = (m_scene.m_temp.Path() / std::string(300, 'x')).wstring();
    // Without a resolved path the updater cannot tell whether the process belongs to the
    // installation, so it must report failure instead of ending it.
    EXPECT_FALSE(m_updater.CloseKestrune());
    EXPECT_TRUE(IsRunning(m_scene.m_installed));
}

TEST_F(UpdaterInstall, AFailedSwapPutsTheOldFilesBack)
{
    const fs::path unpacked = m_scene.m_appData / "Kestrune" / "Unzip";
    // RunUpdate is not called here, so the unpack folder is set and filled by hand for StageFiles.
    m_updater.m_strUnzipDir = unpacked.wstring();
    WriteFile(unpacked / CUpdater::kMainProgram, "new program");
    WriteFile(unpacked / "a.txt", "a");
    WriteFile(unpacked / "b" / "c.txt", "c");
    const auto before = Snapshot(m_scene.m_install);

    // The staging copy vanishes before the swap: nothing to move in.
    ASSERT_TRUE(m_updater.StageFiles());
    fs::remove_all(m_scene.m_install / ".kestrune-staging");
    EXPECT_FALSE(m_updater.UpdateFiles());
    EXPECT_EQ(Snapshot(m_scene.m_install), before);

    // An unpacked item collides with the folder that holds the old files: the swap stops midway.
    WriteFile(unpacked / ".kestrune-previous" / "x", "x");
    // Staged anew, because the first part removed the staging copy and the unpacked files now
    // include the colliding item.
    ASSERT_TRUE(m_updater.StageFiles());
    EXPECT_FALSE(m_updater.UpdateFiles());
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
}

} // namespace
