#include "updater/CUpdater.h"

#include "updater/CUpdaterLog.h"
#include "updater/UpdaterUtils.h"
#include "updater/ZipArchive.h"

#include <curl/curl.h>
#include <glib.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The setting that holds the update service's base URL, in the main program's settings file.
constexpr const char* kSettingsFile = "printerconfig";
constexpr const char* kServiceSection = "Global";
constexpr const char* kServiceKey = "ServiceURL";

// Working folders inside the installation folder, on its file system so that the swap is a set of
// renames.
constexpr const char* kStagingFolder = ".kestrune-staging";
constexpr const char* kPreviousFolder = ".kestrune-previous";

// A service answer larger than this is not an update description.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
// How long the main program may take to go away after SIGKILL.
constexpr int kCloseWaitMs = 10000;

// Process handles that stay bound to one process, so that a reused process id cannot be hit.
// Called through syscall: the C library's declarations lack C linkage in Debian 12.
int OpenProcessHandle(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool KillByHandle(int pidfd)
{
    return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

// 64 on a 64-bit kernel, whatever the updater's own build.
std::uint8_t SystemBitness()
{
    utsname names{};
    if (uname(&names) != 0)
        return sizeof(void*) == 8 ? 64 : 32;
    const std::string_view machine = names.machine;
    return machine.find("64") != std::string_view::npos || machine == "s390x" ? 64 : 32;
}

// The first member whose name matches ignoring ASCII case, as the settings store looks keys up.
const Json::Value* FindMember(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (g_ascii_strcasecmp(it.name().c_str(), name) == 0)
            return &*it;
    }
    return nullptr;
}

bool ParseJson(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// The URL as it may be logged: without user name, password, query and fragment, which may carry
// credentials or tokens.
std::string LoggableUrl(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return "(not a URL)";
    for (CURLUPart part :
         {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
        curl_url_set(parts.get(), part, nullptr, 0);
    char* text = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return "(not a URL)";
    std::string result = text;
    curl_free(text);
    return result;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// The options every transfer of the updater shares: certificate checks, HTTP(S) only, bounded
// redirects, HTTP errors as failures, no proxy for loopback, and no unbounded wait.
CurlHandle MakeTransfer(const std::string& url, const CUpdater::TransferLimits& limits)
{
    InitCurlOnce();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return curl;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return curl;
}

size_t AppendReply(char* bytes, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<std::string*>(user);
    const size_t total = size * count;
    if (reply->size() + total > kMaxReplyBytes)
        return 0;
    reply->append(bytes, total);
    return total;
}

size_t WriteDownloadData(char* bytes, size_t size, size_t count, void* user)
{
    return std::fwrite(bytes, size, count, static_cast<std::FILE*>(user)) * size;
}

// Moves every entry of from (except the names in skip) into to, each by one rename. On failure
// the entries moved so far are moved back, failure tells why, and false is returned.
bool MoveEntries(const fs::path& from, const fs::path& to, const std::vector<std::string>& skip,
                 std::string& failure)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (std::find(skip.begin(), skip.end(), name) == skip.end())
            names.push_back(std::move(name));
    }
    if (ec) {
        failure = from.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::string> moved;
    for (const std::string& name : names) {
        fs::rename(from / name, to / name, ec);
        if (ec) {
            failure = (from / name).string() + ": " + ec.message();
            for (const std::string& back : moved)
                fs::rename(to / back, from / back, ec);
            return false;
        }
        moved.push_back(name);
    }
    return true;
}

} // namespace

CUpdater& GetUpdater()
{
    static CUpdater updater;
    return updater;
}

void CUpdater::Status(const std::string& text) const
{
    if (m_statusSink)
        m_statusSink(text);
}

std::wstring CUpdater::GetArchivePath() const
{
    return m_strZipDir + L"/" + m_strFileName;
}

std::string CUpdater::ReadServiceURL(const fs::path& appData)
{
    std::ifstream file(appData / "Kestrune" / kSettingsFile, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        return {};
    Json::Value root;
    if (!ParseJson(line, root))
        return {};
    const Json::Value* section = FindMember(root, kServiceSection);
    const Json::Value* value = section ? FindMember(*section, kServiceKey) : nullptr;
    if (!value || !value->isString())
        return {};
    std::string url = value->asString();
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

bool CUpdater::GetUpdateInfo(std::wstring& error)
{
    error.clear();
    m_nBitness = SystemBitness();

    std::wstring appData;
    const std::string base = GetAppDataPath(appData) ? ReadServiceURL(WideToPath(appData)) : std::string();
    if (base.empty()) {
        error = L"Update service not set";
        return false;
    }
    const std::string url = base + "/update/?os=linux" + std::to_string(m_nBitness);

    std::wstring reply;
    if (!GetURL(Utf8ToWide(url), reply)) {
        error = L"GetURL Error";
        return false;
    }
    return ParseUpdateInfo(WideToUtf8(reply), error);
}

bool CUpdater::ParseUpdateInfo(const std::string& answer, std::wstring& error)
{
    error.clear();
    Json::Value root;
    if (!ParseJson(answer, root) || !root.isObject())
        return false;

    const Json::Value& status = root["Status"];
    if (!status.isString() || status.asString() != "success") {
        const Json::Value& message = root["Message"];
        error = Utf8ToWide(message.isString() ? message.asString() : std::string());
        return false;
    }
    const Json::Value& version = root["Version"];
    const Json::Value& archive = root["URL"];
    const Json::Value& digest = root["MD5"];
    if (!version.isString() || !archive.isString() || !digest.isString() || archive.asString().empty() ||
        digest.asString().empty()) {
        error = L"Incomplete answer";
        return false;
    }
    m_strVersion = Utf8ToWide(version.asString());
    m_strURL = Utf8ToWide(archive.asString());
    m_strMD5 = Utf8ToWide(digest.asString());
    return true;
}

bool CUpdater::GetURL(const std::wstring& url, std::wstring& reply)
{
    const std::string address = WideToUtf8(url);
    CurlHandle curl = MakeTransfer(address, m_limits);
    if (!curl)
        return false;
    std::string bytes;
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "GetURL");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, m_limits.queryTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendReply);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &bytes);
    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        WriteLog("GetURL Error: ", LoggableUrl(address) + " " + curl_easy_strerror(result));
        return false;
    }
    reply = Utf8ToWide(bytes);
    return true;
}

bool CUpdater::InitWorkFolders()
{
    std::wstring name;
    std::wstring extension;
    if (!SplitUrlFileName(m_strURL, name, extension, true)) {
        WriteLog("InitWorkFolders Error: no archive name in ", LoggableUrl(WideToUtf8(m_strURL)));
        return false;
    }
    // A plain name: SplitUrlFileName refuses segments that would leave the Zip folder.
    m_strFileName = name + L"." + extension;

    std::wstring appData;
    if (!GetAppDataPath(appData)) {
        if (m_messageBox)
            m_messageBox(TranslateText(L"ERROR: Templete directory get error"), TranslateText(L"Varnholt"));
        WriteLog("ERROR: Templete directory get error");
        return false;
    }
    const std::wstring base = appData + L"/Kestrune/";
    m_strZipDir = base + L"Zip";
    m_strUnzipDir = base + L"Unzip";
    return true;
}

bool CUpdater::DownloadArchive()
{
    if (!CreateDirs(m_strZipDir)) {
        WriteLog("DownloadArchive Error: cannot create ", WideToUtf8(m_strZipDir));
        return false;
    }
    // The transfer goes into a side file that takes the archive's name only once complete, so
    // that a cut transfer never looks like a downloaded archive.
    const fs::path archive = WideToPath(GetArchivePath());
    fs::path partial = archive;
    partial += ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        WriteLog("DownloadArchive Error: cannot create ", partial.string());
        return false;
    }

    CURLcode result = CURLE_FAILED_INIT;
    if (CurlHandle curl = MakeTransfer(WideToUtf8(m_strURL), m_limits)) {
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteDownloadData);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file);
        result = curl_easy_perform(curl.get());
    }
    WriteLog("DownloadThread END, ret:", curl_easy_strerror(result));
    const bool written = std::fclose(file) == 0;
    if (!written)
        WriteLog("DownloadArchive Error: cannot write ", partial.string());

    std::error_code ec;
    if (result != CURLE_OK || !written) {
        fs::remove(partial, ec);
        return false;
    }
    fs::rename(partial, archive, ec);
    if (ec) {
        WriteLog("DownloadArchive Error: ", ec.message());
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

bool CUpdater::Unzip()
{
    WriteLog("Unzip...");
    // Files left from an earlier archive must not slip into this installation.
    std::error_code ec;
    fs::remove_all(WideToPath(m_strUnzipDir), ec);
    if (ec) {
        WriteLog("Unzip Error: cannot empty ", WideToUtf8(m_strUnzipDir));
        return false;
    }
    const std::uint32_t code = UnzipToFolder(GetArchivePath(), m_strUnzipDir);
    if (code != ZR_OK)
        WriteLog("UnzipToFolder Error: code ", std::to_string(code));
    return code == ZR_OK;
}

bool CUpdater::StageFiles()
{
    WriteLog("StageFiles...");
    const fs::path install = WideToPath(m_strInstallPath);
    const fs::path unpacked = WideToPath(m_strUnzipDir);
    std::error_code ec;
    if (!fs::is_regular_file(install / kInstallMarker, ec)) {
        WriteLog("StageFiles Error: not an installation folder ", install.string());
        return false;
    }
    if (!fs::is_regular_file(unpacked / kMainProgram, ec)) {
        WriteLog("StageFiles Error: the archive holds no ", kMainProgram);
        return false;
    }
    // Leftovers of an interrupted earlier run are only copies or replaced files; they must go, or
    // they would be mixed into this run's files.
    const fs::path staging = install / kStagingFolder;
    fs::remove_all(staging, ec);
    if (!ec)
        fs::remove_all(install / kPreviousFolder, ec);
    if (ec) {
        WriteLog("StageFiles Error: ", install.string() + " " + ec.message());
        return false;
    }

    // The new installation stays an installation: it gets the marker when the archive lacks it.
    // Its main program must start even when the archive was made without Unix permissions.
    bool staged = CopyDir(m_strUnzipDir, PathToWide(staging));
    if (staged && !fs::exists(staging / kInstallMarker, ec))
        staged = std::ofstream(staging / kInstallMarker).good();
    if (staged) {
        fs::permissions(staging / kMainProgram,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        staged = !ec;
    }
    if (!staged) {
        WriteLog("StageFiles Error: ", staging.string());
        fs::remove_all(staging, ec);
        return false;
    }
    WriteLog("StageFiles OK");
    return true;
}

bool CUpdater::CloseKestrune()
{
    WriteLog("CloseKestrune...");
    if (m_nKestrunePid <= 0) {
        WriteLog("CloseKestrune: no process id given");
        return true;
    }
    const std::string pidText = std::to_string(m_nKestrunePid);
    const int pidfd = OpenProcessHandle(m_nKestrunePid);
    if (pidfd < 0) {
        if (errno == ESRCH) {
            WriteLog("CloseKestrune: not running ", pidText);
            return true;
        }
        WriteLog("CloseKestrune Error: pidfd_open ", pidText);
        return false;
    }

    // The process must run the installed program: a process id alone may name anything.
    std::error_code ec;
    const fs::path running = fs::read_symlink("/proc/" + pidText + "/exe", ec);
    std::error_code installedError;
    const fs::path installed =
        fs::weakly_canonical(WideToPath(m_strInstallPath) / kMainProgram, installedError);
    pollfd exited = {pidfd, POLLIN, 0};
    // The pidfd was opened before the link was read: still running now means the link was its.
    if (poll(&exited, 1, 0) == 1) {
        close(pidfd);
        WriteLog("CloseKestrune: ended already ", pidText);
        return true;
    }
    if (ec || installedError || running != installed) {
        close(pidfd);
        WriteLog("CloseKestrune Error: ",
                 pidText + " runs " + running.string() + ", not " + installed.string());
        return false;
    }

    bool closed = KillByHandle(pidfd) || errno == ESRCH;
    if (closed) {
        int ready;
        while ((ready = poll(&exited, 1, kCloseWaitMs)) < 0 && errno == EINTR) {
        }
        closed = ready == 1;
    }
    close(pidfd);
    if (!closed) {
        WriteLog("CloseKestrune Error: still running ", pidText);
        return false;
    }
    m_bKestruneClosed = true;
    WriteLog("CloseKestrune OK");
    return true;
}

bool CUpdater::UpdateFiles()
{
    WriteLog("UpdateFiles...");
    const fs::path install = WideToPath(m_strInstallPath);
    const fs::path staging = install / kStagingFolder;
    const fs::path previous = install / kPreviousFolder;
    std::error_code ec;
    fs::create_directory(previous, ec);
    if (ec) {
        WriteLog("UpdateFiles Error: ", previous.string() + " " + ec.message());
        return false;
    }

    std::string failure;
    bool swapped = MoveEntries(install, previous, {kStagingFolder, kPreviousFolder}, failure);
    if (swapped && !MoveEntries(staging, install, {}, failure)) {
        swapped = false;
        std::string restoreFailure;
        if (!MoveEntries(previous, install, {}, restoreFailure))
            WriteLog("UpdateFiles Error: old files not restored: ", restoreFailure);
    }
    if (!swapped) {
        WriteLog("UpdateFiles Error: ", failure);
        // The staging folder is only a copy; the folder of old files goes only when it is empty,
        // that is when every old file is back in place.
        fs::remove_all(staging, ec);
        fs::remove(previous, ec);
        return false;
    }
    WriteLog("UpdateFiles OK ", install.string());
    return true;
}

void CUpdater::RunRegFile()
{
    WriteLog("RunRegFile...");
    const fs::path folder = WideToPath(m_strUnzipDir);
    std::error_code ec;
    if (!fs::is_regular_file(folder / kPostInstallScript, ec)) {
        WriteLog("RunRegFile: no script");
        return;
    }
    // The script runs in its own folder. The command text is constant; the folder reaches the
    // shell only as the positional argument "$1", so no path is ever parsed as shell code.
    const std::wstring command = L"cd -- \"$1\" && exec /bin/sh ./" + Utf8ToWide(kPostInstallScript);
    if (RunProgram(L"/bin/sh", {L"-c", command, L"sh", m_strUnzipDir}) < 0)
        WriteLog("RunRegFile Error: ", (folder / kPostInstallScript).string());
    WriteLog("RunRegFile End");
}

bool CUpdater::StartKestrune(bool afterUpdate)
{
    const std::wstring program = PathToWide(WideToPath(m_strInstallPath) / kMainProgram);
    WriteLog(L"StartKestrune " + program);
    std::vector<std::wstring> arguments;
    if (afterUpdate)
        arguments = {L"-updated", m_strVersion};
    if (RunProgram(program, arguments) < 0) {
        WriteLog(L"StartKestrune Error: " + program);
        return false;
    }
    return true;
}

bool CUpdater::DeleteUpdateFiles()
{
    WriteLog("DeleteUpdateFiles Begin");
    const fs::path install = WideToPath(m_strInstallPath);
    std::error_code stagingError;
    std::error_code previousError;
    fs::remove_all(install / kStagingFolder, stagingError);
    fs::remove_all(install / kPreviousFolder, previousError);
    WriteLog("DeleteUpdateFiles End");
    return !stagingError && !previousError;
}

bool CUpdater::RunDownload()
{
    WriteLog("///////////////////////BeginDownload/////////////////////////");
    WriteLog("GetUpdateInfo...");
    std::wstring error;
    if (!GetUpdateInfo(error)) {
        WriteLog("GetUpdateInfo Error:", WideToUtf8(error));
        return false;
    }
    WriteLog("GetUpdateInfo OK");
    if (!InitWorkFolders())
        return false;
    WriteLog("Download...");
    if (!DownloadArchive())
        return false;
    WriteLog("Download OK");
    return true;
}

bool CUpdater::RunUpdate()
{
    WriteLog("///////////////////////BeginUpdate/////////////////////////");
    WriteLog("GetUpdateInfo...");
    Status("Connect server...");
    std::wstring error;
    if (!GetUpdateInfo(error)) {
        WriteLog("GetUpdateInfo Error:", WideToUtf8(error));
        return false;
    }
    WriteLog("GetUpdateInfo OK");
    Status("Connect server ok");
    if (!InitWorkFolders())
        return false;

    const std::wstring archive = GetArchivePath();
    if (!IsFileExist(archive)) {
        WriteLog("CheckFileOrDir Error ", WideToUtf8(archive));
        return false;
    }
    if (!Check_MD5(m_strMD5, archive)) {
        WriteLog("Check_MD5 Error");
        Status("Check data error");
        return false;
    }
    WriteLog("Check_MD5 OK");
    Status("Check data...");
    Status("Decompression...");
    if (!Unzip()) {
        Status("Decompression error");
        WriteLog("Unzip Error");
        return false;
    }
    Status("Decompression ok");
    WriteLog("Unzip OK");

    // Everything that can fail without touching the installation happens before the main
    // program is ended.
    if (!StageFiles()) {
        Status("Update error");
        WriteLog("UpdateFiles Error");
        return false;
    }
    Status("Close kestrune...");
    if (!CloseKestrune()) {
        Status("Update error");
        WriteLog("CloseKestrune Error");
        DeleteUpdateFiles();
        return false;
    }
    Status("Begin update...");
    if (!UpdateFiles()) {
        Status("Update error");
        WriteLog("UpdateFiles Error");
        // The old installation is back in place: the user gets the program they had.
        if (m_bKestruneClosed)
            StartKestrune(false);
        return false;
    }
    Status("Update success");
    RunRegFile();
    DeleteUpdateFiles();
    Status("Start kestrune...");
    StartKestrune(true);
    return true;
}

void CUpdater::BeginDownload()
{
    if (!RunDownload())
        QuitUpdate();
    EndProcess();
}

void CUpdater::BeginUpdate()
{
    if (!RunUpdate())
        QuitUpdate();
    EndProcess();
}

void CUpdater::QuitUpdate()
{
    // Nothing is removed here: each step has cleaned up after its own failure, and a folder of old
    // files that could not be put back is all that is left of the installation.
    WriteLog("QuitUpdate");
    EndProcess();
}

void CUpdater::EndProcess()
{
    // SelfDelete ends the process once the file is gone; it returns only when it could not be
    // removed. The other threads (the status window's) are ended with the process, not unwound.
    if (!SelfDelete())
        WriteLog("SelfDelete Error");
    std::fflush(nullptr);
    _exit(0);
}
