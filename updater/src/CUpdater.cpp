#include "updater/CUpdater.h"

#include "platform/update/UpdateArchiveName.h"
#include "updater/CUpdaterLog.h"
#include "updater/UpdaterUtils.h"
#include "updater/ZipArchive.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The setting that holds the update service's base URL, in the main program's settings file.
constexpr const char* kSettingsFile = "printerconfig";
constexpr const char* kServiceSection = "Global";
constexpr const char* kServiceKey = "ServiceURL";
// Replace the built-in bounds of the archive download: whole seconds and bytes.
constexpr const char* kDownloadSecondsKey = "UpdateDownloadSeconds";
constexpr const char* kDownloadBytesKey = "UpdateDownloadBytes";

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

// A text that is not JSON, or nests deeper than the reader's limit (the reader throws then),
// gives false.
bool ParseJson(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

// A whole positive number given as JSON number or as decimal text (as the settings store writes).
std::optional<std::uint64_t> ReadCount(const Json::Value* value)
{
    if (!value)
        return std::nullopt;
    if (value->isUInt64() && value->asUInt64() > 0)
        return value->asUInt64();
    if (!value->isString())
        return std::nullopt;
    const std::string text = value->asString();
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count == 0)
        return std::nullopt;
    return count;
}

// What the updater reads from the main program's settings file. A missing or damaged file sets
// nothing: no service URL, and the built-in download bounds.
struct UpdaterSettings {
    std::string serviceUrl;
    std::optional<std::uint64_t> downloadSeconds;
    std::optional<std::uint64_t> downloadBytes;
};

UpdaterSettings ReadSettings(const fs::path& appData)
{
    UpdaterSettings settings;
    std::ifstream file(appData / "Kestrune" / kSettingsFile, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        return settings;
    Json::Value root;
    if (!ParseJson(line, root))
        return settings;
    const Json::Value* section = FindMember(root, kServiceSection);
    if (!section)
        return settings;
    const Json::Value* value = FindMember(*section, kServiceKey);
    if (value && value->isString()) {
        settings.serviceUrl = value->asString();
        while (!settings.serviceUrl.empty() && settings.serviceUrl.back() == '/')
            settings.serviceUrl.pop_back();
    }
    settings.downloadSeconds = ReadCount(FindMember(*section, kDownloadSecondsKey));
    settings.downloadBytes = ReadCount(FindMember(*section, kDownloadBytesKey));
    return settings;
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

bool IsLoopbackHost(std::string host)
{
    if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0)
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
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

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// Where the bytes of one transfer go: into text, or else into file. Only the answer at the end of
// the redirects is kept; what a redirect answer carried is dropped by Restart.
struct Receiver {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t sizeLimit = 0;
    std::uint64_t received = 0;
    bool overLimit = false;
    bool writeFailed = false;

    bool Restart()
    {
        received = 0;
        if (text) {
            text->clear();
            return true;
        }
        return std::fflush(file) == 0 && ftruncate(fileno(file), 0) == 0 &&
               std::fseek(file, 0, SEEK_SET) == 0;
    }
};

size_t Receive(char* bytes, size_t size, size_t count, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    const size_t total = size * count;
    if (receiver->received + total > receiver->sizeLimit) {
        receiver->overLimit = true;
        return 0;
    }
    receiver->received += total;
    if (receiver->text) {
        receiver->text->append(bytes, total);
        return total;
    }
    const size_t written = std::fwrite(bytes, 1, total, receiver->file);
    receiver->writeFailed = written != total;
    return written;
}

// GET of url into receiver within timeLimit, redirects included. Redirects are followed here,
// not by libcurl, so that each address is checked before any name lookup or connection: one that
// IsPermittedURL refuses ends the transfer. On failure, failure tells why.
bool Fetch(const std::string& url, const CUpdater::TransferLimits& limits,
           std::chrono::milliseconds timeLimit, const char* agent, Receiver& receiver, std::string& failure)
{
    InitCurlOnce();
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        failure = curl_easy_strerror(CURLE_FAILED_INIT);
        return false;
    }
    CURL* h = curl.get();
    CurlList addresses;
    for (const std::string& entry : limits.fixedAddresses) {
        curl_slist* longer = curl_slist_append(addresses.get(), entry.c_str());
        if (!longer) {
            failure = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
            return false;
        }
        addresses.release();
        addresses.reset(longer);
    }
    curl_easy_setopt(h, CURLOPT_RESOLVE, addresses.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(
                         receiver.sizeLimit, std::numeric_limits<curl_off_t>::max())));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (agent)
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);

    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    std::string next = url;
    for (long redirects = 0;; ++redirects) {
        if (!CUpdater::IsPermittedURL(next)) {
            failure = "refused " + LoggableUrl(next) + ": only https, or plain http to a loopback host";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
            return false;
        }
        curl_easy_setopt(h, CURLOPT_URL, next.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        const CURLcode result = curl_easy_perform(h);
        if (result != CURLE_OK) {
            if (receiver.overLimit || result == CURLE_FILESIZE_EXCEEDED)
                failure = "larger than " + std::to_string(receiver.sizeLimit) + " bytes";
            else
                failure = curl_easy_strerror(receiver.writeFailed ? CURLE_WRITE_ERROR : result);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status / 100 != 3)
            return true;
        const char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!location) {
            failure = "redirect without a location";
            return false;
        }
        if (redirects == limits.maxRedirects) {
            failure = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
            return false;
        }
        next = location;
        if (!receiver.Restart()) {
            failure = curl_easy_strerror(CURLE_WRITE_ERROR);
            return false;
        }
    }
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

enum class EndResult { Gone, OtherProgram, Ended, Failed };

// Ends pid through a process handle when it runs exactly the program installed (a canonical
// path). A process id alone may name anything by the time it is used; the handle, opened before
// the check, stays bound to the process that was checked.
EndResult EndInstalledProcess(pid_t pid, const fs::path& installed)
{
    const std::string pidText = std::to_string(pid);
    const int pidfd = OpenProcessHandle(pid);
    if (pidfd < 0) {
        if (errno == ESRCH)
            return EndResult::Gone;
        WriteLog("CloseKestrune Error: pidfd_open ", pidText);
        return EndResult::Failed;
    }
    std::error_code ec;
    const fs::path running = fs::read_symlink("/proc/" + pidText + "/exe", ec);
    pollfd exited = {pidfd, POLLIN, 0};
    // Still running after the link was read: the link was this process's.
    if (poll(&exited, 1, 0) == 1) {
        close(pidfd);
        return EndResult::Gone;
    }
    if (ec || running != installed) {
        close(pidfd);
        return EndResult::OtherProgram;
    }
    bool ended = KillByHandle(pidfd) || errno == ESRCH;
    if (ended) {
        int ready;
        while ((ready = poll(&exited, 1, kCloseWaitMs)) < 0 && errno == EINTR) {
        }
        ended = ready == 1;
    }
    close(pidfd);
    if (!ended) {
        WriteLog("CloseKestrune Error: still running ", pidText);
        return EndResult::Failed;
    }
    WriteLog("CloseKestrune: ended ", pidText);
    return EndResult::Ended;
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
    return ReadSettings(appData).serviceUrl;
}

bool CUpdater::GetUpdateInfo(std::wstring& error)
{
    error.clear();
    m_nBitness = SystemBitness();

    std::wstring appData;
    const UpdaterSettings settings =
        GetAppDataPath(appData) ? ReadSettings(WideToPath(appData)) : UpdaterSettings();
    const std::string& base = settings.serviceUrl;
    if (settings.downloadSeconds)
        m_limits.downloadTimeLimit = std::chrono::seconds(
            std::min<std::uint64_t>(*settings.downloadSeconds, std::numeric_limits<std::int32_t>::max()));
    if (settings.downloadBytes)
        m_limits.downloadSizeLimit = *settings.downloadBytes;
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
    std::string bytes;
    Receiver receiver;
    receiver.text = &bytes;
    receiver.sizeLimit = kMaxReplyBytes;
    std::string failure;
    if (!Fetch(address, m_limits, m_limits.queryTimeLimit, "GetURL", receiver, failure)) {
        WriteLog("GetURL Error: ", LoggableUrl(address) + " " + failure);
        return false;
    }
    reply = Utf8ToWide(bytes);
    return true;
}

bool CUpdater::InitWorkFolders()
{
    // A plain name, the one the main program looks for: segments that would leave the Zip folder
    // are refused.
    if (!UpdateArchiveName(m_strURL, m_strFileName)) {
        WriteLog("InitWorkFolders Error: no archive name in ", LoggableUrl(WideToUtf8(m_strURL)));
        return false;
    }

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
    // that a cut transfer never looks like a downloaded archive. Its name is short: the archive's
    // own may already be as long as a name can be.
    const fs::path archive = WideToPath(GetArchivePath());
    std::string partialName = (WideToPath(m_strZipDir) / ".download-XXXXXX").string();
    const int fd = mkostemp(partialName.data(), O_CLOEXEC);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    const fs::path partial = partialName;
    if (!file) {
        WriteLog("DownloadArchive Error: cannot create ", partial.string());
        if (fd >= 0) {
            close(fd);
            unlink(partialName.c_str());
        }
        return false;
    }

    // Over the time or size bound the partial file goes, and an earlier archive stays.
    Receiver receiver;
    receiver.file = file;
    receiver.sizeLimit = m_limits.downloadSizeLimit;
    std::string failure;
    const bool fetched =
        Fetch(WideToUtf8(m_strURL), m_limits, m_limits.downloadTimeLimit, nullptr, receiver, failure);
    WriteLog("DownloadThread END, ret:", fetched ? curl_easy_strerror(CURLE_OK) : failure);
    const bool written = std::fclose(file) == 0;
    if (!written)
        WriteLog("DownloadArchive Error: cannot write ", partial.string());

    std::error_code ec;
    if (!fetched || !written) {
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
    std::error_code ec;
    const fs::path installed = fs::weakly_canonical(WideToPath(m_strInstallPath) / kMainProgram, ec);
    if (ec) {
        WriteLog("CloseKestrune Error: ", WideToUtf8(m_strInstallPath) + " " + ec.message());
        return false;
    }
    if (m_nKestrunePid > 0) {
        const std::string pidText = std::to_string(m_nKestrunePid);
        const EndResult result = EndInstalledProcess(m_nKestrunePid, installed);
        if (result == EndResult::OtherProgram)
            WriteLog("CloseKestrune Error: ", pidText + " does not run " + installed.string());
        if (result == EndResult::OtherProgram || result == EndResult::Failed)
            return false;
        if (result == EndResult::Gone)
            WriteLog("CloseKestrune: not running ", pidText);
        m_bKestruneClosed = result == EndResult::Ended;
        WriteLog("CloseKestrune OK");
        return true;
    }

    // Without a process id every process of this user that runs exactly the installed program is
    // ended: the same program in another folder, and anything of another user, stays.
    WriteLog("CloseKestrune: no process id given, ending ", installed.string());
    bool closed = true;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        struct stat owner {};
        if (error != std::errc() || last != name.data() + name.size() || pid <= 0 || pid == getpid() ||
            stat(it->path().c_str(), &owner) != 0 || owner.st_uid != geteuid())
            continue;
        const EndResult result = EndInstalledProcess(pid, installed);
        if (result == EndResult::Ended)
            m_bKestruneClosed = true;
        else if (result == EndResult::Failed)
            closed = false;
    }
    if (ec) {
        WriteLog("CloseKestrune Error: /proc ", ec.message());
        return false;
    }
    if (closed)
        WriteLog("CloseKestrune OK");
    return closed;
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

bool CUpdater::RestoreFiles()
{
    const fs::path install = WideToPath(m_strInstallPath);
    const fs::path staging = install / kStagingFolder;
    const fs::path previous = install / kPreviousFolder;
    std::error_code ec;
    fs::create_directory(staging, ec);
    std::string failure;
    bool restored = !ec && MoveEntries(install, staging, {kStagingFolder, kPreviousFolder}, failure);
    if (restored && !MoveEntries(previous, install, {}, failure)) {
        restored = false;
        std::string backFailure;
        if (!MoveEntries(staging, install, {}, backFailure))
            WriteLog("RestoreFiles Error: new files not put back: ", backFailure);
    }
    if (!restored) {
        WriteLog("RestoreFiles Error: ", ec ? staging.string() + " " + ec.message() : failure);
        return false;
    }
    fs::remove_all(staging, ec);
    fs::remove(previous, ec);
    WriteLog("RestoreFiles OK ", install.string());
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
    Status("Start kestrune...");
    // The old files stay until the new program has started: one that cannot start is replaced
    // by them again, and the user gets the program they had.
    if (!StartKestrune(true)) {
        Status("Update error");
        WriteLog("Update Error: the new program did not start, restoring the old one");
        // Old files that could not be put back stay where they are, for the user to recover.
        if (RestoreFiles()) {
            StartKestrune(false);
            DeleteUpdateFiles();
        }
        return false;
    }
    DeleteUpdateFiles();
    return true;
}

CUpdater::~CUpdater()
{
    if (m_nLockFd >= 0)
        close(m_nLockFd);
}

bool CUpdater::IsPermittedURL(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool permitted = false;
    if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string_view kind = scheme;
        permitted = kind == "https" || (kind == "http" && IsLoopbackHost(host));
    }
    curl_free(scheme);
    curl_free(host);
    return permitted;
}

CUpdater::RunLock CUpdater::LockRun()
{
    if (m_nLockFd >= 0)
        return RunLock::Held;
    std::wstring appData;
    if (!GetAppDataPath(appData))
        return RunLock::Failed;
    const fs::path folder = WideToPath(appData) / "Kestrune" / "Update";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Close-on-exec: the programs the updater starts must not keep the lock after it ended.
    const int fd = open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return RunLock::Failed;
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? RunLock::Busy : RunLock::Failed;
    }
    m_nLockFd = fd;
    return RunLock::Held;
}

void CUpdater::HoldRunLock()
{
    switch (LockRun()) {
    case RunLock::Held:
        return;
    case RunLock::Busy:
        // The running updater owns the copy of the program, the archive and the installation:
        // this one leaves everything as it is, its own file included.
        WriteLog("already running");
        std::fflush(nullptr);
        _exit(0);
    case RunLock::Failed:
        WriteLog("Lock Error: Update/.lock");
        QuitUpdate();
    }
}

void CUpdater::BeginDownload()
{
    HoldRunLock();
    if (!RunDownload())
        QuitUpdate();
    EndProcess();
}

void CUpdater::BeginUpdate()
{
    HoldRunLock();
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
