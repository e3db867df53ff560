/*
 * Provides the surroundings in which the updater's flows are tested. Free functions write
 * archives, files and settings, compute digests, and start, watch and end child processes.
 * UpdateScene combines them: its constructor lays out the folders, sets the environment and writes
 * an old installation, and OfferArchive then packs m_items and has the loopback server announce
 * the result. Snapshot and ArchiveSnapshot give maps of the same form, so an updated folder can be
 * compared directly with the archive's contents.
 */
#include "UpdaterCoreTestSupport.h"

#include "updater/CUpdater.h"

#include <fcntl.h>
#include <grp.h>
#include <minizip/zip.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace updater_core_test {

void WriteZip(const fs::path& archive, const std::vector<ZipItem>& items)
{
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("zipOpen64 failed");
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        // Fixed at noon on 1 February 2024 (months count from 0), so the item headers do not
        // depend on when the test runs.
        info.tmz_date = {0, 0, 12, 1, 0, 2024};
        // The upper 16 bits hold the Unix mode, with 0100000 marking a regular file: mode 0755
        // gives 0100755, stored as 0x81ED0000.
        info.external_fa = static_cast<uLong>(0100000 | item.mode) << 16;
        // "Made by" Unix (3) so that the mode bits are meaningful.
        const uLong madeByUnix = (3u << 8) | 20u;
        if (zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix, 0, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, item.content.data(), static_cast<unsigned>(item.content.size())) !=
                ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            // Releases the archive handle before the exception leaves; the unfinished file stays
            // on disk.
            zipClose(zip, nullptr);
            throw std::runtime_error("writing a ZIP item failed");
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw std::runtime_error("zipClose failed");
}

void WriteFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "A7", and the 16 bytes of an MD5 digest become 32
        // digits.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        files[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
    }
    return files;
}

void WriteServiceSetting(const fs::path& appData, const std::string& baseUrl)
{
    // The URL goes into the JSON text unescaped, so it must not contain quotes or backslashes.
    WriteFile(appData / "Kestrune" / "printerconfig",
              "{\"Global\":{\"AutoUpdate\":\"0\",\"ServiceURL\":\"" + baseUrl + "\"}}");
}

std::string AwaitLine(const fs::path& file, const std::string& text, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::istringstream lines(ReadFile(file));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        // Checked after a full read, so even a bound of zero looks at the file once.
        if (std::chrono::steady_clock::now() > end)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t StartProcess(const std::vector<std::string>& args, const ProcessOptions& options)
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which stay alive until the exec; execve does not
    // change them despite the cast.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // An extra entry replaces the test's own entry of that name.
    const auto replaced = [&options](std::string_view entry) {
        return std::ranges::any_of(options.extraEnv, [entry](const std::string& extra) {
            const std::size_t equals = extra.find('=');
            // Compares whole names up to the equals sign: "HOME=/x" replaces the test's HOME entry
            // but leaves HOMEPAGE alone.
            return entry.substr(0, entry.find('=')) == std::string_view(extra).substr(0, equals);
        });
    };
    std::vector<char*> envp;
    for (char** variable = environ; *variable; ++variable) {
        if (!replaced(*variable))
            envp.push_back(*variable);
    }
    for (const std::string& variable : options.extraEnv)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const std::string output = options.output.string();
    const uid_t user = options.user;

    // Closed by the exec: the parent learns that the child runs the program, not a copy of the test.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(execPipe[0]);
        bool ready = true;
        if (!output.empty()) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ready = fd >= 0 && dup2(fd, STDOUT_FILENO) >= 0;
        }
        // The user id changes last, because a process that has given up root may no longer change
        // its groups.
        if (ready && user != static_cast<uid_t>(-1))
            ready = setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 &&
                    setresuid(user, user, user) == 0;
        if (ready)
            execve(argv[0], argv.data(), envp.data());
        const char failed = 1;
        [[maybe_unused]] const ssize_t written = write(execPipe[1], &failed, 1);
        // Leaves without the exit handlers and stream flushes of the test process, whose copies
        // the child holds after the fork.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the pipe.
    close(execPipe[1]);
    char failed = 0;
    ssize_t got;
    // Gives 0 when the exec closed the child's end and 1 when the child reported a failure. A
    // failed fork also gives 0, as no writer is left, so pid is tested separately.
    while ((got = read(execPipe[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    if (pid < 0 || got != 0) {
        if (pid > 0)
            EndProcess(pid);
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

int AwaitExit(pid_t pid, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            EndProcess(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A process ended by a signal has no exit code and counts as -1, like one that ran out of
    // time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const std::size_t close = line.rfind(')');
    // In "12 (a b) S 1" the last parenthesis is followed by a blank and then the state, hence the
    // offset of 2. Searching from the end also copes with names that contain parentheses.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void EndProcess(pid_t pid)
{
    // To kill, 0 or a negative number means a group of processes, 0 being the test's own. The
    // guard also lets UpdateScene pass an id that was never set.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    // Repeats only after an interruption; another error, such as a child that has already been
    // reaped, ends the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

UpdateScene::UpdateScene()
{
    m_appData = m_temp / "app data 'q' $HOME";
    m_install = m_temp / "inst all";
    m_record = m_temp / "record.txt";
    m_scriptMark = m_temp / "script.txt";
    // These variables reach the updater code in this process and also the programs started later,
    // since StartProcess copies the current environment.
    setenv("XDG_DATA_HOME", m_appData.c_str(), 1);
    setenv("UPDATER_TEST_RECORD", m_record.c_str(), 1);
    setenv("UPDATER_TEST_SCRIPT_MARK", m_scriptMark.c_str(), 1);
    WriteServiceSetting(m_appData, m_server.Url());

    // Must be read before WriteInstallation, which writes the main program from m_program.
    m_program = ReadFile(UPDATER_TEST_FAKE_KESTRUNE);
    WriteInstallation();

    m_items = {
        {CUpdater::kInstallMarker, "Kestrune 2.0.1"},
        {CUpdater::kMainProgram, m_program, 0755},
        {CUpdater::kPostInstallScript, "#!/bin/sh\nprintf '%s' \"$PWD\" > \"$UPDATER_TEST_SCRIPT_MARK\"\n"},
        {"share/readme.txt", "new readme"},
        {"share/new.txt", "new"},
    };
}

UpdateScene::~UpdateScene()
{
    // Runs before the members are destroyed, so both programs have ended when m_temp removes the
    // folder they were started from.
    EndProcess(m_installed);
    EndProcess(m_decoy);
}

fs::path UpdateScene::ArchivePath() const
{
    return m_appData / "Kestrune" / "Zip" / kArchiveName;
}

void UpdateScene::OfferArchive(const std::string& md5)
{
    fs::create_directories(ArchivePath().parent_path());
    WriteZip(ArchivePath(), m_items);
    // Serves the very bytes that lie in the Zip folder. A digest passed by the caller changes only
    // the announcement, which lets a test offer an archive that does not match it.
    m_server.ServeBytes(std::string("/files/") + kArchiveName, ReadFile(ArchivePath()));
    m_server.ServeJson("/update/?os=linux64",
                       std::string(R"({"Status":"success","Version":")") + kVersion + R"(","URL":")" +
                           m_server.Url(std::string("/files/") + kArchiveName) + R"(","MD5":")" +
                           (md5.empty() ? Md5Hex(ReadFile(ArchivePath())) : md5) + "\"}");
}

std::map<std::string, std::string> UpdateScene::ArchiveSnapshot() const
{
    std::map<std::string, std::string> files;
    for (const ZipItem& item : m_items) {
        files[item.name] = item.content;
        // "share/readme.txt" adds "share" and stops at the empty parent. Item names must be
        // relative: the parent of "/" is "/" again, and the loop would not end.
        for (fs::path folder = fs::path(item.name).parent_path(); !folder.empty();
             folder = folder.parent_path())
            files[folder.string()] = "<dir>";
    }
    return files;
}

pid_t UpdateScene::StartInstalled()
{
    m_installed = StartProcess({(m_install / CUpdater::kMainProgram).string()});
    return m_installed;
}

pid_t UpdateScene::StartDecoy()
{
    const fs::path decoy = m_temp / "elsewhere" / CUpdater::kMainProgram;
    WriteProgram(decoy);
    m_decoy = StartProcess({decoy.string()});
    return m_decoy;
}

void UpdateScene::WriteInstallation() const
{
    // Starts from nothing, so files that an earlier update brought in do not survive into the old
    // version.
    fs::remove_all(m_install);
    WriteFile(m_install / CUpdater::kInstallMarker, "Kestrune 1.0");
    WriteFile(m_install / "old-only.txt", "old");
    WriteFile(m_install / "share" / "readme.txt", "old readme");
    WriteProgram(m_install / CUpdater::kMainProgram);
}

void UpdateScene::WriteProgram(const fs::path& file) const
{
    WriteFile(file, m_program);
    // Sets mode 0755 exactly, whatever the umask left: a newly written file has no execute
    // permission and could not be started.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

} // namespace updater_core_test
