#pragma once

#include "TempFolder.h"
#include "tests/support/LoopbackHttpServer.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Files, archives, digests and processes for the tests of the updater's flows.
namespace updater_core_test {

struct ZipItem {
    std::string name;
    std::string content;
    // Unix mode stored in the item (made by a Unix host).
    unsigned mode = 0644;
};

// Writes a deflated ZIP archive with the given items.
void WriteZip(const std::filesystem::path& archive, const std::vector<ZipItem>& items);

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// Upper-case hexadecimal MD5 digest of bytes.
std::string Md5Hex(const std::string& bytes);

// Every file below folder by relative path, with its content (folders as "<dir>").
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// Writes the settings file with the update service's base URL below appData.
void WriteServiceSetting(const std::filesystem::path& appData, const std::string& baseUrl);

// Waits until file holds a line that contains text and gives that line; empty when none came
// within the bound. Used for files written by other processes.
std::string AwaitLine(const std::filesystem::path& file, const std::string& text,
                      std::chrono::milliseconds bound = std::chrono::seconds(20));

struct ProcessOptions {
    // "NAME=value" entries added to (or replacing those of) the test's own environment.
    std::vector<std::string> extraEnv;
    // File that receives the standard output; empty: the test's own.
    std::filesystem::path output;
    // User (and group) id to run as; -1: the test's own.
    uid_t user = static_cast<uid_t>(-1);
};

// Starts program with args (program first) and returns its process id.
pid_t StartProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});
// Waits for a child to end, at most bound; ends it when it takes longer. The exit code, or -1
// when it did not end by itself.
int AwaitExit(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(60));
// True while pid exists and has not ended (a zombie counts as ended).
bool IsRunning(pid_t pid);
// Ends a process started by the test (by its id) and reaps it.
void EndProcess(pid_t pid);

// What the updater finds when the main program starts it: a temporary application-data folder
// (the process's XDG_DATA_HOME) whose settings name an update service on the loopback address,
// an installation of the stand-in main program, and an archive of a new version with a
// post-install script. Folder names hold blanks and quotes, as users' folders may.
class UpdateScene {
public:
    static constexpr const char* kVersion = "2.0.1";
    static constexpr const char* kArchiveName = "kestrune-2.0.1.zip";

    UpdateScene();
    ~UpdateScene();
    UpdateScene(const UpdateScene&) = delete;
    UpdateScene& operator=(const UpdateScene&) = delete;

    // Writes the archive of items into the Zip folder and lets the service offer it with the
    // digest md5 (the archive's own when empty).
    void OfferArchive(const std::string& md5 = {});
    std::filesystem::path ArchivePath() const;
    // What the installation must hold after the update: the archive's items and their folders.
    std::map<std::string, std::string> ArchiveSnapshot() const;

    // The main program, started from the installation as the launcher would run it.
    pid_t StartInstalled();
    // The same program under the same name in another folder.
    pid_t StartDecoy();

    // (Re)writes the installation of the old version.
    void WriteInstallation() const;
    // The program file of the stand-in main program, executable.
    void WriteProgram(const std::filesystem::path& file) const;

    TempFolder m_temp;
    ScopedLogFile m_log{m_temp / "Varnholt.log"};
    LoopbackHttpServer m_server;
    std::filesystem::path m_appData;
    std::filesystem::path m_install;
    // Each start of the stand-in main program appends "<pid> <arguments>" here.
    std::filesystem::path m_record;
    // The post-install script writes its working folder here.
    std::filesystem::path m_scriptMark;
    std::string m_program;
    std::vector<ZipItem> m_items;
    pid_t m_installed = 0;
    pid_t m_decoy = 0;
};

} // namespace updater_core_test
