#include "updater/CUpdater.h"

#include "UpdaterCoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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
        m_updaterCopy = m_scene.m_appData / "Kestrune" / "Update" / "Varnholt";
        fs::create_directories(m_updaterCopy.parent_path());
        fs::copy_file(UPDATER_TEST_VARNHOLT, m_updaterCopy);
    }

    // Runs the updater's copy without a display and gives its exit code.
    int RunUpdater(std::vector<std::string> arguments, uid_t user = static_cast<uid_t>(-1))
    {
        arguments.insert(arguments.begin(), m_updaterCopy.string());
        ProcessOptions options;
        options.extraEnv = {"DISPLAY=", "WAYLAND_DISPLAY="};
        options.output = m_scene.m_temp / "status.txt";
        options.user = user;
        return AwaitExit(StartProcess(arguments, options));
    }

    std::vector<std::string> UpdateArguments() const
    {
        return {"/mode", "update",
                "/path", m_scene.m_install.string(),
                "/pid",  std::to_string(m_scene.m_installed)};
    }

    std::string UpdaterLog() const { return ReadFile(m_updaterCopy.parent_path() / "Varnholt.log"); }
    std::string StatusLines() const { return ReadFile(m_scene.m_temp / "status.txt"); }

    UpdateScene m_scene;
    fs::path m_updaterCopy;
};

TEST_F(UpdaterProgram, DownloadModeFetchesTheArchiveAndDeletesItself)
{
    m_scene.OfferArchive();
    const std::string archive = ReadFile(m_scene.ArchivePath());
    fs::remove(m_scene.ArchivePath());

    EXPECT_EQ(RunUpdater({"/mode", "download"}), 0);
    EXPECT_EQ(ReadFile(m_scene.ArchivePath()), archive);
    EXPECT_FALSE(fs::exists(m_updaterCopy));
    EXPECT_THAT(UpdaterLog(), HasSubstr("Download OK\n"));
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
    ASSERT_GT(restarted, 0) << UpdaterLog();
    EXPECT_EQ(started.substr(started.find(' ')), " -updated 2.0.1");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"),
              m_scene.m_install / CUpdater::kMainProgram);
    EndProcess(restarted);
    EXPECT_EQ(fs::path(AwaitLine(m_scene.m_scriptMark, "/")), m_scene.m_appData / "Kestrune" / "Unzip");
}

TEST_F(UpdaterProgram, WithoutAServiceSettingNothingHappens)
{
    m_scene.OfferArchive();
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
    const char* logged;
};

class UpdaterProgramFault : public UpdaterProgram, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UpdaterProgramFault, LeavesTheInstallationUntouchedAndTheProgramRunning)
{
    const Fault fault = GetParam().fault;
    m_scene.OfferArchive(fault == Fault::WrongDigest ? Md5Hex("another archive") : std::string());
    if (fault == Fault::TruncatedArchive) {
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
            fs::permissions(m_scene.m_temp.Path(), fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add);
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_scene.m_appData))
                ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
            ASSERT_EQ(chown(m_scene.m_appData.c_str(), user, user), 0);
        } else {
            fs::permissions(m_scene.m_install, fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    m_scene.StartInstalled();
    m_scene.StartDecoy();
    const auto before = Snapshot(m_scene.m_install);

    EXPECT_EQ(RunUpdater(UpdateArguments(), user), 0);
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

} // namespace
