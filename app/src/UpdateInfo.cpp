/*
 * Asks the configured server for the current version and starts a separate updater to download or
 * install it. GetUpdateInfo stores a complete reply under m_recordMutex, and the other methods
 * work on a copy from Current, so the record cannot change under them. An archive counts as
 * downloaded only when its MD5 matches the record. The user's refusal is kept in the settings and
 * silences later checks that do not come from the page.
 */
#include "app/UpdateInfo.h"

#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/NetUtils.h"
#include "base/SystemUtils.h"
#include "base/TextUtils.h"
#include "platform/update/UpdateArchiveName.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kSection = "Global";
constexpr std::string_view kServiceKey = "ServiceURL";
constexpr std::string_view kModeKey = "AutoUpdate";
constexpr const wchar_t* kUpdaterName = L"Varnholt";

// "64" on a 64-bit kernel, whatever this program's own build; the updater asks the same way.
const char* SystemBitness()
{
    utsname names{};
    if (uname(&names) != 0)
        return sizeof(void*) == 8 ? "64" : "32";
    const std::string_view machine = names.machine;
    // Names such as x86_64 and aarch64 contain 64, i686 does not; s390x is 64-bit without saying
    // so.
    return machine.find("64") != std::string_view::npos || machine == "s390x" ? "64" : "32";
}

// text in double quotes such that SplitCommandLine gives it back unchanged: a quote becomes \"
// and backslashes that come before a quote (also the closing one) are doubled.
std::wstring Quoted(const std::wstring& text)
{
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they must be doubled. One
    // backslash before a quote gives 1 * 2 + 1 = 3 and then the quote; one before a letter stays
    // one.
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += c;
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Doubled so that the last one does not escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Starting programs, looking for processes and finding the program folder go through these
// functions, so the other constructor can replace them.
UpdateInfo::Environment SystemEnvironment()
{
    UpdateInfo::Environment environment;
    environment.startProgram = RunAsAdmin;
    environment.isProcessRunning = IsProcessRunning;
    environment.programFolder = [](std::wstring& folder) { return GetModuleFolder(folder); };
    return environment;
}

bool ArchiveMatches(const UpdateInfo::Record& record, const std::wstring& archive)
{
    // A missing archive counts as no match and is not hashed.
    return IsFileExist(archive) && Check_MD5(archive, record.md5);
}

} // namespace

UpdateInfo::UpdateInfo() : UpdateInfo(SystemEnvironment()) {}

UpdateInfo::UpdateInfo(Environment environment) : m_environment(std::move(environment)) {}

// True only when a full record was stored. On any failure the previous record stays as it was.
bool UpdateInfo::GetUpdateInfo()
{
    std::string base;
    if (!GetConfigValue(base, kSection, kServiceKey) || base.empty())
        return false;
    const std::wstring url = FromUtf8(base + "/update/?os=linux" + SystemBitness());
    std::wstring reply;
    if (!SendRequestToServer(url.c_str(), reply))
        return false;

    std::wstring status;
    GetJsonString(status, reply, L"Status");
    if (status != L"success")
        return false;
    // Filled aside, so a reply that lacks a field cannot leave m_record half changed.
    Record record;
    if (!GetJsonString(record.version, reply, L"version") || !GetJsonString(record.md5, reply, L"MD5") ||
        !GetJsonString(record.url, reply, L"URL") || !UpdateArchiveName(record.url, record.archiveName))
        return false;

    // Taken only for the exchange, so Current never waits for the network.
    const std::lock_guard<std::mutex> lock(m_recordMutex);
    m_record = std::move(record);
    return true;
}

UpdateInfo::Record UpdateInfo::Current() const
{
    const std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_record;
}

// Empty unless the archive for the server's version is already on disk and matches. It does not
// compare that version with the program's own.
std::wstring UpdateInfo::GetNewVersion()
{
    std::wstring appData;
    if (!GetUpdateInfo() || !GetAppDataPath(appData))
        return {};
    const Record record = Current();
    return ArchiveMatches(record, appData + L"/Kestrune/Zip/" + record.archiveName) ? record.version
                                                                                    : std::wstring();
}

void UpdateInfo::BeginUpdate(bool fromPage)
{
    // Held until the return, also while the question is open, so a second call waits and then asks
    // the server again.
    const std::lock_guard<std::mutex> serial(m_beginMutex);
    const std::wstring own = GetOwnVersion();
    if (!GetUpdateInfo())
        return;
    const Record record = Current();
    // Any difference counts as new, even a lower number, because the versions are compared as
    // text.
    if (own == record.version || m_environment.isProcessRunning(kUpdaterName))
        return;

    std::wstring appData;
    if (!GetAppDataPath(appData)) {
        ShowMessageBox(kMessageBoxOk, TranslateText(L"ERROR: Templete directory get error"),
                       TranslateText(L"ERROR"));
        return;
    }
    const std::wstring copyFolder = appData + L"/Kestrune/Update";
    std::wstring programFolder;
    // Done before the archive is looked at, since downloading and installing both start the
    // updater from this copy.
    if (!CreateDirs(copyFolder) || !m_environment.programFolder(programFolder) ||
        !CopyFileOrFolder(programFolder + L"/update/*", copyFolder))
        return;
    const std::wstring updater = copyFolder + L"/" + kUpdaterName;

    // Without a matching archive the download starts without a question; the user is asked in a
    // later call that finds the archive.
    if (!ArchiveMatches(record, appData + L"/Kestrune/Zip/" + record.archiveName)) {
        StartUpdater(updater, L"/mode \"download\"");
        return;
    }
    if (!fromPage && GetUpdateMode() != 0)
        return;
    const std::wstring question = TranslateText(L"Found a new version") + L" [" + record.version + L"] " +
                                  TranslateText(L",upgrade now?");
    switch (ShowMessageBox(kMessageBoxYesNo, question, TranslateText(L"Update"))) {
    case 0:
        // Quoted because the folder may contain spaces, which would split the argument.
        StartUpdater(updater, L"/mode \"update\" /path " + Quoted(programFolder) + L" /pid " +
                                  FromUtf8(std::to_string(::getpid())));
        break;
    case 1:
        // Only the user's own No silences the start-up check; a box that could not be shown
        // asks again next time.
        if (!fromPage)
            SetUpdateMode(1);
        break;
    default:
        break;
    }
}

void UpdateInfo::StartUpdater(const std::wstring& updater, const std::wstring& parameters)
{
    WriteLog(L"Start updater ", parameters);
    m_environment.startProgram(updater, parameters);
}

// The parts are joined with dots, so 1, 2, 3 and 4 give 1.2.3.4. BeginUpdate needs the server to
// write its version in the same form.
std::wstring GetOwnVersion()
{
    return FromUtf8(std::to_string(KESTRUNE_VERSION_MAJOR) + "." + std::to_string(KESTRUNE_VERSION_MINOR) +
                    "." + std::to_string(KESTRUNE_VERSION_PATCH) + "." +
                    std::to_string(KESTRUNE_VERSION_TWEAK));
}

// Reads a leading number and ignores what follows: " -12abc" gives -12. A missing key, blank text
// or text without a number gives 0, which lets BeginUpdate ask.
int GetUpdateMode()
{
    std::string value;
    if (!GetConfigValue(value, kSection, kModeKey))
        return 0;
    std::size_t start = value.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos)
        return 0;
    bool negative = false;
    // The sign is taken by hand, since from_chars accepts none for an unsigned type. A second sign
    // therefore gives 0.
    if (value[start] == '+' || value[start] == '-') {
        negative = value[start] == '-';
        ++start;
    }
    unsigned long long digits = 0;
    const char* first = value.data() + start;
    // On overflow digits keeps its 0, so the error has to be tested besides the value.
    const auto [end, error] = std::from_chars(first, value.data() + value.size(), digits);
    if (end == first)
        return 0;
    // A number too large for an int still says "not 0".
    if (error == std::errc::result_out_of_range || digits > static_cast<unsigned long long>(INT_MAX))
        return negative ? INT_MIN : INT_MAX;
    const int number = static_cast<int>(digits);
    // Cannot overflow, as digits is at most INT_MAX here.
    return negative ? -number : number;
}

void SetUpdateMode(int mode)
{
    SetConfigValue(kSection, kModeKey, std::to_string(mode));
}
