#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The state of one updater run and its two flows.
//
// Download mode asks the update service for the newest version and fetches the archive it names
// into the Zip folder of the application-data folder. Update mode asks again, checks that archive
// against the service's MD5 digest, unpacks and stages it, ends the running main program (only the
// process given by its id, and only when it is the installed program), swaps the staged files into
// the installation folder, runs the archive's optional post-install script and starts the main
// program again with "-updated" and the new version; a new program that cannot be started is
// replaced by the old files again, and the old program is started. Only one run at a time does
// anything: each holds an exclusive lock on "Update/.lock" in the application-data folder. Every
// address asked is https, or plain http to a loopback host. The service's base URL is the setting
// "ServiceURL" of section "Global" in the main program's settings file; while it is empty the
// updater asks nothing and changes nothing.
//
// The shell fills m_strMode, m_strInstallPath, m_nKestrunePid, m_statusSink and m_messageBox from
// its command line and window, then calls BeginDownload or BeginUpdate on its worker thread. Both
// delete the updater's own file and end the process themselves; no timer or further call from the
// shell is needed. RunDownload and RunUpdate are the same flows without the process end, for
// callers that want the result.
class CUpdater {
public:
    // Receives the status texts of update mode; empty in download mode. Called on the worker thread.
    using StatusSink = std::function<void(const std::string&)>;
    // Shows an error to the user (text, caption) and returns once it is closed.
    using MessageBox = std::function<void(const std::wstring&, const std::wstring&)>;

    // Bounds of every HTTP transfer: no transfer may hang on a server that stops sending, and no
    // answer may fill the disk.
    struct TransferLimits {
        long connectTimeoutSeconds = 30;
        // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds is abandoned.
        long lowSpeedBytesPerSecond = 1;
        long lowSpeedSeconds = 60;
        // Whole-transfer bound of the archive download, redirects included. The settings
        // "UpdateDownloadSeconds" and "UpdateDownloadBytes" of section "Global" replace these two.
        std::chrono::milliseconds downloadTimeLimit = std::chrono::hours(2);
        std::uint64_t downloadSizeLimit = std::uint64_t{2} << 30;
        // Whole-transfer bound of a service question, whose answer is small.
        std::chrono::milliseconds queryTimeLimit = std::chrono::minutes(2);
        long maxRedirects = 5;
        // "host:port:address" entries that give a host its address without a name lookup
        // (libcurl's resolve list); empty in the program.
        std::vector<std::string> fixedAddresses;
    };

    // What taking the run lock gave.
    enum class RunLock { Held, Busy, Failed };

    // Name of the file that marks a folder as an installation of the program; the updater never
    // replaces the contents of a folder without it.
    static constexpr const char* kInstallMarker = ".kestrune-installation";
    // The main program inside the installation folder.
    static constexpr const char* kMainProgram = "Kestrune";
    // The archive's optional post-install script, run with /bin/sh from the unpack folder.
    static constexpr const char* kPostInstallScript = "reg.sh";

    CUpdater() = default;
    ~CUpdater();
    CUpdater(const CUpdater&) = delete;
    CUpdater& operator=(const CUpdater&) = delete;

    // Download mode; ends the process. A run that finds another one under way logs "already
    // running" and ends without changing anything, its own file included.
    [[noreturn]] void BeginDownload();
    // Update mode; ends the process, the same way as BeginDownload when another run is under way.
    [[noreturn]] void BeginUpdate();

    // Takes the lock that allows one updater run at a time and holds it until this object is
    // destroyed or the process ends. Busy: another run holds it.
    RunLock LockRun();

    // True when url may be asked: https, or plain http to a loopback host (127.0.0.0/8, ::1,
    // "localhost", which libcurl never looks up).
    static bool IsPermittedURL(const std::string& url);

    // Download mode without the process end: true when the archive is complete in the Zip folder.
    bool RunDownload();
    // Update mode without the process end: true when the new installation is in place.
    bool RunUpdate();

    // Asks the update service; fills m_strVersion, m_strURL and m_strMD5. On failure error holds
    // the reason (empty for an answer that is not JSON).
    bool GetUpdateInfo(std::wstring& error);
    // The service's answer: fills m_strVersion, m_strURL and m_strMD5 when it reports success
    // with all three. On failure error holds the reason (the service's message, or empty for an
    // answer that is not a JSON object).
    bool ParseUpdateInfo(const std::string& answer, std::wstring& error);
    // The service's base URL from the settings file "printerconfig" of the Kestrune folder in
    // appData, without trailing slashes; empty when it is not set or the file does not read.
    static std::string ReadServiceURL(const std::filesystem::path& appData);
    // HTTP GET of url into reply (UTF-8 answer converted to wide text).
    bool GetURL(const std::wstring& url, std::wstring& reply);
    // m_strFileName, m_strZipDir and m_strUnzipDir from m_strURL and the application-data folder.
    bool InitWorkFolders();
    // Fetches m_strURL into the archive file; the archive appears under its name only when complete.
    bool DownloadArchive();
    // Unpacks the archive into an emptied m_strUnzipDir.
    bool Unzip();
    // Copies the unpacked files into a staging folder inside the installation; nothing of the
    // installation itself changes.
    bool StageFiles();
    // Ends the main program given by m_nKestrunePid after checking that it runs the installed
    // program; without a process id, every process of this user that runs exactly the installed
    // program.
    bool CloseKestrune();
    // Swaps the staged files in for the installation's; on failure the old files are put back.
    bool UpdateFiles();
    // After a swap: puts the old files back in place of the new ones.
    bool RestoreFiles();
    // Runs the post-install script when the archive has one; not waited for.
    void RunRegFile();
    // Starts the installed main program, with "-updated" and the new version after an update.
    bool StartKestrune(bool afterUpdate);
    // Removes what is left of the staging and the old files.
    bool DeleteUpdateFiles();
    // Failure exit: the updater's own file is deleted and the process ends with code 0.
    [[noreturn]] void QuitUpdate();

    // Path of the archive in the Zip folder.
    std::wstring GetArchivePath() const;

    std::uint8_t m_nBitness = 0;
    StatusSink m_statusSink;
    MessageBox m_messageBox;
    std::wstring m_strMode;
    std::wstring m_strInstallPath;
    // The main program's process id from "/pid"; 0 when none was given.
    pid_t m_nKestrunePid = 0;
    std::wstring m_strVersion;
    std::wstring m_strURL;
    std::wstring m_strMD5;
    std::wstring m_strFileName;
    std::wstring m_strZipDir;
    std::wstring m_strUnzipDir;
    TransferLimits m_limits;

private:
    void Status(const std::string& text) const;
    // Takes the run lock or ends the process: quietly when another run holds it.
    void HoldRunLock();
    [[noreturn]] static void EndProcess();

    // Set once the main program was ended, so that a failed swap starts the old one again.
    bool m_bKestruneClosed = false;
    int m_nLockFd = -1;
};

// The one updater of the process, made on first use.
CUpdater& GetUpdater();
