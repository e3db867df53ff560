/*
 * Runs the real updater program as a separate process and judges it from outside, by exit code,
 * log, status output, folder contents and the processes left running. The fixture places a copy of
 * the program in the Update folder; StartUpdater launches it and RunUpdater also waits for its
 * end. An exit code of 0 is expected even where an update is refused, so the tests for refusals
 * rely on the log text and on an unchanged installation. UpdateArguments reads the id of the
 * installed program, so StartInstalled has to run before it.
 */
#include "updater/CUpdater.h"

#include "UpdaterCoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace updater_core_test;
using ::testing::HasSubstr;

namespace {

// The updater program itself, run from its copy in the Update folder as the main program starts
// it, against the loopback service; the installed main program is the test's child.
class UpdaterProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Programs that the updater starts outlive it; they are handed to this process so that the
        // test can end them by their ids.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The place matters: the updater deletes itself after a run from this folder, while the
        // last test shows that a copy elsewhere is kept.
        m_updaterCopy = m_scene.m_appData / "Kestrune" / "Update" / "Varnholt";
        fs::create_directories(m_updaterCopy.parent_path());
        fs::copy_file(UPDATER_TEST_VARNHOLT, m_updaterCopy);
    }

    // Starts the updater's copy without a display.
    pid_t StartUpdater(std::vector<std::string> arguments, uid_t user = static_cast<uid_t>(-1),
                       const std::string& statusFile = "status.txt")
    {
        // The program's own path goes first, as argument zero, ahead of the options given by the
        // test.
        arguments.insert(arguments.begin(), m_updaterCopy.string());
        ProcessOptions options;
        options.extraEnv = {"DISPLAY=", "WAYLAND_DISPLAY="};
        // Runs that overlap need different file names here, or their status lines would land in
        // one file.
        options.output = m_scene.m_temp / statusFile;
        // The default of -1 is no real user id and leaves the updater running as the test's own
        // user.
        options.user = user;
        return StartProcess(arguments, options);
    }

    // Runs the updater's copy without a display and gives its exit code.
    int RunUpdater(std::vector<std::string> arguments, uid_t user = static_cast<uid_t>(-1))
    {
        return AwaitExit(StartUpdater(std::move(arguments), user));
    }

    // Call it after StartInstalled, whose process id it passes on.
    std::vector<std::string> UpdateArguments() const
    {
        return {"/mode", "update",
                "/path", m_scene.m_install.string(),
                "/pid",  std::to_string(m_scene.m_installed)};
    }

    // The log lies beside the updater's copy, so a test that moves m_updaterCopy reads the log
    // from the new place.
    std::string UpdaterLog() const { return ReadFile(m_updaterCopy.parent_path() / "Varnholt.log"); }
    // Covers only runs with the default output name, not those given a statusFile of their own.
    std::string StatusLines() const { return ReadFile(m_scene.m_temp / "status.txt"); }

    UpdateScene m_scene;
    fs::path m_updaterCopy;
};

TEST_F(UpdaterProgram, DownloadModeFetchesTheArchiveAndDeletesItself)
{
    m_scene.OfferArchive();
    // The bytes are kept for comparison and the file is then removed, so an archive found there
    // after the run must have been downloaded.
    const std::string archive = ReadFile(m_scene.ArchivePath());
    fs::remove(m_scene.ArchivePath());

    EXPECT_EQ(RunUpdater({"/mode", "download"}), 0);
    EXPECT_EQ(ReadFile(m_scene.ArchivePath()), archive);
    EXPECT_FALSE(fs::exists(m_updaterCopy));
    EXPECT_THAT(UpdaterLog(), HasSubstr("Download OK\n"));
    // Download mode is silent: its result appears in the log and not among the status lines.
    EXPECT_EQ(StatusLines(), "");
}

TEST_F(UpdaterProgram, UpdateModeReplacesTheInstallationAndRestartsTheProgram)
{
    m_scene.OfferArchive();
    m_scene.StartInstalled();
    m_scene.StartDecoy();

    EXPECT_EQ(RunUpdater(UpdateArguments()), 0);
    EXPECT_FALSE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    EXPECT_EQ(Snapshot(m_scene.m_install), m_scene.ArchiveSnapshot());
    EXPECT_FALSE(fs::exists(m_updaterCopy));
    EXPECT_EQ(StatusLines(), "Connect server...\nConnect server ok\nCheck data...\nDecompression...\n"
                             "Decompression ok\nClose kestrune...\nBegin update...\nUpdate success\n"
                             "Start kestrune...\n");

    const std::string started = AwaitLine(m_scene.m_record, "-updated");
    const pid_t restarted = std::atoi(started.c_str());
    // Stops the test when no id was read, since the exe link and EndProcess below depend on one.
    ASSERT_GT(restarted, 0) << UpdaterLog();
    EXPECT_EQ(started.substr(started.find(' ')), " -updated 2.0.1");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"),
              m_scene.m_install / CUpdater::kMainProgram);
    // The updater has exited by now, so its child belongs to this process, as arranged in SetUp,
    // and can be ended here.
    EndProcess(restarted);
    EXPECT_EQ(fs::path(AwaitLine(m_scene.m_scriptMark, "/")), m_scene.m_appData / "Kestrune" / "Unzip");
}

TEST_F(UpdaterProgram, WithoutAServiceSettingNothingHappens)
{
    m_scene.OfferArchive();
    // Replaces the setting the scene came with, after the archive is on offer, so that the missing
    // address is the only reason for not updating.
    WriteServiceSetting(m_scene.m_appData, "");
    m_scene.StartInstalled();
    const auto before = Snapshot(m_scene.m_install);

    EXPECT_EQ(RunUpdater(UpdateArguments()), 0);
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
    EXPECT_TRUE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(m_scene.m_server.Requests().empty());
    EXPECT_THAT(UpdaterLog(), HasSubstr("GetUpdateInfo Error:Update service not set\n"));
}

enum class Fault { WrongDigest, TruncatedArchive, UnwritableInstallFolder, NoInstallMarker };

struct FaultCase {
    const char* name;
    Fault fault;
    // Text the log must contain. It differs from fault to fault, so a case cannot pass because
    // some other check stopped the update.
    const char* logged;
};

class UpdaterProgramFault : public UpdaterProgram, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UpdaterProgramFault, LeavesTheInstallationUntouchedAndTheProgramRunning)
{
    const Fault fault = GetParam().fault;
    m_scene.OfferArchive(fault == Fault::WrongDigest ? Md5Hex("another archive") : std::string());
    if (fault == Fault::TruncatedArchive) {
        // The first 1000 bytes stay, and the digest offered is that of the cut, so the digest
        // check passes and unpacking is what fails. The short file is written after OfferArchive
        // so that it is the one left in place.
        const std::string cut = ReadFile(m_scene.ArchivePath()).substr(0, 1000);
        m_scene.OfferArchive(Md5Hex(cut));
        WriteFile(m_scene.ArchivePath(), cut);
    }
    if (fault == Fault::NoInstallMarker)
        fs::remove(m_scene.m_install / CUpdater::kInstallMarker);
    uid_t user = static_cast<uid_t>(-1);
    if (fault == Fault::UnwritableInstallFolder) {
        if (geteuid() == 0) {
            // Permissions do not bind root: the updater runs as an unprivileged user that owns its
            // application-data folder but not the installation.
            user = 65534;
            // The other user needs the execute bit on the temporary folder to pass through it to
            // the updater's copy and the installation.
            fs::permissions(m_scene.m_temp.Path(), fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add);
            // lchown changes a symbolic link itself and not its target. The iterator visits what
            // lies inside the folder but not the folder itself, which is why a separate chown
            // follows.
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_scene.m_appData))
                ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
            ASSERT_EQ(chown(m_scene.m_appData.c_str(), user, user), 0);
        } else {
            // Without write permission on the folder no entry can be created in it, so setting up
            // the staging folder fails.
            fs::permissions(m_scene.m_install, fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    m_scene.StartInstalled();
    m_scene.StartDecoy();
    // Taken after the marker is removed and the permissions are changed, so that the fault itself
    // does not count as a change.
    const auto before = Snapshot(m_scene.m_install);

    EXPECT_EQ(RunUpdater(UpdateArguments(), user), 0);
    // Gives the owner write access back, so that the folder can be cleared away afterwards. For
    // the other faults this changes nothing.
    fs::permissions(m_scene.m_install, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
    EXPECT_TRUE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    EXPECT_FALSE(fs::exists(m_updaterCopy));
    EXPECT_THAT(UpdaterLog(), HasSubstr(GetParam().logged));
    EXPECT_THAT(StatusLines(), HasSubstr("error\n"));
    EXPECT_EQ(ReadFile(m_scene.m_record).find("-updated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdaterProgramFault,
                         ::testing::Values(FaultCase{"WrongDigest", Fault::WrongDigest, "Check_MD5 Error\n"},
                                           FaultCase{"TruncatedArchive", Fault::TruncatedArchive,
                                                     "Unzip Error\n"},
                                           FaultCase{"UnwritableInstallFolder",
                                                     Fault::UnwritableInstallFolder, "/.kestrune-staging\n"},
                                           FaultCase{"NoInstallMarker", Fault::NoInstallMarker,
                                                     "StageFiles Error: not an installation folder"}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Service answers and settings that nest deeper than the JSON reader allows.
struct DeepCase {
    const char* name;
    // Puts the deep text into the settings file; inMember is not looked at then.
    bool inSettings;
    // Hides the deep text in one member of an answer that otherwise reports success. When false,
    // the deep text is the entire answer.
    bool inMember;
    const char* logged;
};

class UpdaterProgramDeepJson : public UpdaterProgram, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(UpdaterProgramDeepJson, EndsCleanlyAndChangesNothing)
{
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    // Makes sure that the count and the character were not mixed up in the constructor: 1001
    // opening and 1001 closing brackets make 2002 characters.
    ASSERT_EQ(deep.size(), 2002u);
    m_scene.OfferArchive();
    if (GetParam().inSettings)
        WriteFile(m_scene.m_appData / "Kestrune" / "printerconfig", deep);
    else if (GetParam().inMember)
        m_scene.m_server.ServeJson("/update/?os=linux64", R"({"Status":"success","Deep":)" + deep + "}");
    else
        m_scene.m_server.ServeJson("/update/?os=linux64", deep);
    m_scene.StartInstalled();
    const auto before = Snapshot(m_scene.m_install);

    // An exit code of 0 also shows that the deep nesting did not bring the process down, for
    // instance by using up its stack.
    EXPECT_EQ(RunUpdater(UpdateArguments()), 0);
    EXPECT_EQ(Snapshot(m_scene.m_install), before);
    EXPECT_TRUE(IsRunning(m_scene.m_installed));
    EXPECT_FALSE(fs::exists(m_updaterCopy));
    EXPECT_THAT(UpdaterLog(), HasSubstr(GetParam().logged));
}

// Settings that cannot be read count as no service setting, while an unreadable answer gives an
// error without a message.
INSTANTIATE_TEST_SUITE_P(Answers, UpdaterProgramDeepJson,
                         ::testing::Values(DeepCase{"Answer", false, false, "GetUpdateInfo Error:\n"},
                                           DeepCase{"Member", false, true, "GetUpdateInfo Error:\n"},
                                           DeepCase{"Settings", true, false,
                                                    "GetUpdateInfo Error:Update service not set\n"}),
                         [](const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

TEST_F(UpdaterProgram, UpdateWithoutAProcessIdEndsOnlyTheInstalledProgram)
{
    m_scene.OfferArchive();
    m_scene.StartInstalled();
    m_scene.StartDecoy();

    // With "/pid" left out the updater has to find the program by its installation path, and the
    // decoy must not be taken for it.
    EXPECT_EQ(RunUpdater({"/mode", "update", "/path", m_scene.m_install.string()}), 0);
    EXPECT_FALSE(IsRunning(m_scene.m_installed));
    EXPECT_TRUE(IsRunning(m_scene.m_decoy));
    EXPECT_EQ(Snapshot(m_scene.m_install), m_scene.ArchiveSnapshot());
    const std::string started = AwaitLine(m_scene.m_record, "-updated");
    ASSERT_FALSE(started.empty()) << UpdaterLog();
    EndProcess(std::atoi(started.c_str()));
}

TEST_F(UpdaterProgram, OfTwoRunsStartedTogetherOnlyOneActs)
{
    m_scene.OfferArchive();
    // Which run gets the lock first is a matter of timing, so the pair is started ten times. The
    // log, the record and the request list grow over the rounds, and the counts below allow for
    // that.
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        // The round before replaced the installation and deleted the updater's copy, so both are
        // set up afresh.
        m_scene.WriteInstallation();
        fs::copy_file(UPDATER_TEST_VARNHOLT, m_updaterCopy, fs::copy_options::overwrite_existing);
        m_scene.StartInstalled();
        // The service answers only once the test lets it: the run that took the lock waits there,
        // holding it, while the other one meets it.
        m_scene.m_server.HoldAnswers();
        // Requests of earlier rounds stay in the list, so this round is measured from here.
        const std::size_t asked = m_scene.m_server.Requests().size();
        pid_t runs[2] = {StartUpdater(UpdateArguments(), static_cast<uid_t>(-1), "status1.txt"),
                         StartUpdater(UpdateArguments(), static_cast<uid_t>(-1), "status2.txt")};
        // The run that meets the lock ends at once; both waiting means there was no lock.
        int first = -1;
        // Polls for up to 2000 * 10 ms = 20 seconds until one of the two has ended, and notes
        // which one.
        for (int tries = 0; tries < 2000 && first < 0; ++tries) {
            for (int i = 0; i < 2 && first < 0; ++i) {
                if (!IsRunning(runs[i]))
                    first = i;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (first < 0) {
            // Both runs are still waiting for an answer, so they are ended before the test gives
            // up.
            EndProcess(runs[0]);
            EndProcess(runs[1]);
            FAIL() << "both runs went on together";
        }
        // The refused run must be gone before the answers are released. Otherwise the other could
        // finish and free the lock, and both would get their turn.
        EXPECT_EQ(AwaitExit(runs[first]), 0);
        m_scene.m_server.ReleaseAnswers();
        // 1 - first picks the other run: 0 gives 1 and 1 gives 0.
        EXPECT_EQ(AwaitExit(runs[1 - first]), 0);

        // One question to the service in this round, from the run that holds the lock.
        EXPECT_EQ(m_scene.m_server.Requests().size(), asked + 1);
        EXPECT_EQ(Snapshot(m_scene.m_install), m_scene.ArchiveSnapshot());
        EXPECT_FALSE(IsRunning(m_scene.m_installed));
        EXPECT_FALSE(fs::exists(m_updaterCopy));
        const std::string log = UpdaterLog();
        // The log keeps the lines of earlier rounds, so round 3 must show three refusals in all.
        std::size_t refusals = 0;
        for (std::size_t at = log.find("already running\n"); at != std::string::npos;
             at = log.find("already running\n", at + 1))
            ++refusals;
        EXPECT_EQ(refusals, static_cast<std::size_t>(round));

        // One start of the new program per round, by the run that swapped.
        std::vector<pid_t> updated;
        for (int tries = 0; tries < 2000 && updated.size() < static_cast<std::size_t>(round); ++tries) {
            if (tries > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Every try reads the record from its beginning, so the ids of the previous try are
            // dropped first to avoid counting them twice.
            updated.clear();
            std::istringstream lines(ReadFile(m_scene.m_record));
            for (std::string line; std::getline(lines, line);) {
                if (line.find("-updated") != std::string::npos)
                    updated.push_back(std::atoi(line.c_str()));
            }
        }
        EXPECT_EQ(updated.size(), static_cast<std::size_t>(round));
        for (pid_t pid : updated)
            EndProcess(pid);
        // The updater ended this program but it is still the test's child, and the next round
        // starts another one under the same member.
        EndProcess(m_scene.m_installed);
    }
}

TEST_F(UpdaterProgram, TheInstalledUpdaterRunByHandStays)
{
    m_scene.OfferArchive();
    // Removes the copy made by SetUp and points m_updaterCopy at the installation, so that
    // StartUpdater and UpdaterLog both use the new place.
    fs::remove(m_updaterCopy);
    m_updaterCopy = m_scene.m_install / "update" / "Varnholt";
    fs::create_directories(m_updaterCopy.parent_path());
    fs::copy_file(UPDATER_TEST_VARNHOLT, m_updaterCopy);

    EXPECT_EQ(RunUpdater({"/mode", "download"}), 0);
    EXPECT_TRUE(fs::exists(m_updaterCopy));
    // Only the self-deletion is refused; the download itself goes through as usual.
    EXPECT_THAT(UpdaterLog(), HasSubstr("Download OK\n"));
    EXPECT_THAT(UpdaterLog(), HasSubstr("SelfDelete: not the copy in the Update folder, kept "));
}

} // namespace
