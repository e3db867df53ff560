#include "base/ConfigStore.h"

#include "base/AppSemaphores.h"
#include "base/FileUtils.h"
#include "base/TextFile.h"
#include "base/TextUtils.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the store's lock for one call when it was obtained within the time-out.
class LockHold {
public:
    explicit LockHold(CSemaphore& lock) : m_lock(lock), m_held(lock.Wait(ConfigStore::kLockTimeout)) {}
    ~LockHold()
    {
        if (m_held)
            m_lock.Release();
    }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    bool Held() const { return m_held; }

private:
    CSemaphore& m_lock;
    const bool m_held;
};

// A C string ends at its first NUL byte; names are compared and stored up to there.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char* pName, std::string_view wanted)
{
    if (pName == nullptr)
        return false;
    std::size_t i = 0;
    for (; pName[i] != '\0'; ++i) {
        if (i == wanted.size() || AsciiLower(pName[i]) != AsciiLower(wanted[i]))
            return false;
    }
    return i == wanted.size();
}

cJSON* FindMember(const cJSON* pObject, std::string_view name)
{
    for (cJSON* p = pObject->child; p != nullptr; p = p->next) {
        if (SameName(p->string, name))
            return p;
    }
    return nullptr;
}

// Appends a member; the item is deleted when it cannot be added.
bool AppendMember(cJSON* pObject, std::string_view name, cJSON* pItem)
{
    if (pItem == nullptr)
        return false;
    if (!cJSON_AddItemToObject(pObject, std::string(name).c_str(), pItem)) {
        cJSON_Delete(pItem);
        return false;
    }
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Makes data written to path durable (the file itself, or a folder's entries).
bool SyncPath(const fs::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A new empty file of this save's own beside target (target + ".XXXXXX"); empty when none can be
// made.
fs::path OwnTemporaryFile(const fs::path& target)
{
    std::string name = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

// Holds an exclusive advisory lock on target + ".lock" for one save. A lock that cannot be had
// (a read-only folder, a file system without locks) does not stop the save: the own temporary
// file still keeps the file whole.
class SaveLock {
public:
    explicit SaveLock(const fs::path& target)
    {
        fs::path lock = target;
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SaveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int m_fd = -1;
};

bool SettingsFilePath(std::wstring& out, const wchar_t* name)
{
    out.clear();
    std::wstring folder;
    if (!GetAppDataPath(folder))
        return false;
    out = folder + L"/Kestrune/" + name;
    return true;
}

} // namespace

ConfigStore::ConfigStore() : ConfigStore(g_sem_config) {}

ConfigStore::ConfigStore(CSemaphore& lock) : m_pRoot(cJSON_CreateObject()), m_lock(lock)
{
    if (m_pRoot == nullptr)
        throw std::bad_alloc();
}

ConfigStore::~ConfigStore()
{
    cJSON_Delete(m_pRoot);
}

bool ConfigStore::Get(std::string& value, std::string_view section, std::string_view key)
{
    return Read(value, section, key) == ReadResult::Found;
}

ConfigStore::ReadResult ConfigStore::Read(std::string& value, std::string_view section, std::string_view key)
{
    value.clear();
    const LockHold hold(m_lock);
    if (!hold.Held())
        return ReadResult::Busy;
    const cJSON* pSection = FindMember(m_pRoot, UpToNul(section));
    if (!cJSON_IsObject(pSection))
        return ReadResult::Missing;
    const cJSON* pValue = FindMember(pSection, UpToNul(key));
    if (!cJSON_IsString(pValue) || pValue->valuestring == nullptr)
        return ReadResult::Missing;
    value = pValue->valuestring;
    return value.empty() ? ReadResult::Missing : ReadResult::Found;
}

bool ConfigStore::Set(std::string_view section, std::string_view key, std::string_view value)
{
    section = UpToNul(section);
    key = UpToNul(key);
    const LockHold hold(m_lock);
    if (!hold.Held())
        return false;
    cJSON* pSection = FindMember(m_pRoot, section);
    if (pSection != nullptr && !cJSON_IsObject(pSection)) {
        // A section that is not an object holds nothing the program can read; a fresh one takes
        // its place.
        cJSON_Delete(cJSON_DetachItemViaPointer(m_pRoot, pSection));
        pSection = nullptr;
    }
    if (pSection == nullptr) {
        pSection = cJSON_CreateObject();
        if (!AppendMember(m_pRoot, section, pSection))
            return false;
    }
    cJSON* pItem = cJSON_CreateString(std::string(UpToNul(value)).c_str());
    if (pItem == nullptr)
        return false;
    // Names compare without case, so every entry under the name goes: a file that holds it twice
    // would otherwise read back an older value than the one set.
    while (cJSON* pOld = FindMember(pSection, key))
        cJSON_Delete(cJSON_DetachItemViaPointer(pSection, pOld));
    return AppendMember(pSection, key, pItem);
}

std::string ConfigStore::Print() const
{
    const std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(m_pRoot), &cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

bool ConfigStore::Parse(std::string_view text)
{
    const char* pEnd = nullptr;
    cJSON* pParsed = cJSON_ParseWithLengthOpts(text.data(), text.size(), &pEnd, false);
    bool whole = cJSON_IsObject(pParsed);
    for (const char* p = pEnd; whole && p < text.data() + text.size(); ++p)
        whole = IsBlank(*p);
    if (!whole) {
        cJSON_Delete(pParsed);
        pParsed = cJSON_CreateObject();
        if (pParsed == nullptr)
            throw std::bad_alloc();
    }
    cJSON_Delete(m_pRoot);
    m_pRoot = pParsed;
    return whole;
}

bool ConfigStore::Load(const std::wstring& path)
{
    if (path.empty() || !IsFileExist(path))
        return false;
    std::vector<std::wstring> lines;
    if (!ReadTextLines(lines, path) || lines.empty())
        return false;
    // The reader hands out a long line in several pieces; only the last one ends with "\n".
    std::wstring first;
    for (const std::wstring& piece : lines) {
        first += piece;
        if (first.ends_with(L'\n'))
            break;
    }
    if (first.ends_with(L'\n'))
        first.pop_back();
    const bool parsed = Parse(ToUtf8(first));
    if (parsed)
        m_unreadFile.clear();
    else
        m_unreadFile = path;
    return parsed;
}

bool ConfigStore::Save(const std::wstring& path)
{
    if (path.empty())
        return false;
    const std::string text = Print();
    if (text.empty())
        return false;
    const fs::path target = WidePath(path);
    if (target.has_parent_path() && !CreateDirs(PathText(target.parent_path())))
        return false;

    std::error_code error;
    if (!m_unreadFile.empty()) {
        const fs::path unread = WidePath(m_unreadFile);
        if (fs::exists(unread, error)) {
            fs::path kept = unread;
            kept += ".bad";
            if (!fs::copy_file(unread, kept, fs::copy_options::overwrite_existing, error))
                return false;
        }
        m_unreadFile.clear();
    }

    // Another program may save the same file at the same moment (two logins sharing a home
    // folder): each save writes a temporary file of its own and the saves take turns on an
    // advisory lock beside the file, so the file is always one whole save.
    const SaveLock lock(target);
    const fs::path temporary = OwnTemporaryFile(target);
    if (temporary.empty())
        return false;
    if (!WriteTextFile(false, PathText(temporary), FromUtf8(text)) || !SyncPath(temporary, O_RDONLY)) {
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    SyncPath(target.has_parent_path() ? target.parent_path() : fs::path("."), O_RDONLY | O_DIRECTORY);
    return true;
}

bool GetConfigFilePath(std::wstring& out)
{
    return SettingsFilePath(out, L"printerconfig");
}

bool GetRecordFilePath(std::wstring& out)
{
    return SettingsFilePath(out, L"printinfo");
}

bool LoadConfigFile()
{
    std::wstring path;
    return GetConfigFilePath(path) && ConfigStore::Instance()->Load(path);
}

bool SaveConfigFile()
{
    std::wstring path;
    return GetConfigFilePath(path) && ConfigStore::Instance()->Save(path);
}

bool CanSaveConfigFile(std::wstring& reason)
{
    reason.clear();
    std::wstring path;
    if (!GetConfigFilePath(path)) {
        reason = L"there is no application-data folder";
        return false;
    }
    const fs::path target = WidePath(path);
    const fs::path folder = target.parent_path();
    errno = 0;
    fs::path probe;
    if (CreateDirs(PathText(folder)))
        probe = OwnTemporaryFile(target);
    if (probe.empty()) {
        reason = PathText(folder) + L": " + FromUtf8(std::strerror(errno != 0 ? errno : EACCES));
        return false;
    }
    std::error_code error;
    fs::remove(probe, error);
    return true;
}

bool GetConfigValue(std::string& value, std::string_view section, std::string_view key)
{
    return ConfigStore::Instance()->Get(value, section, key);
}

ConfigStore::ReadResult ReadConfigValue(std::string& value, std::string_view section, std::string_view key)
{
    return ConfigStore::Instance()->Read(value, section, key);
}

bool SetConfigValue(std::string_view section, std::string_view key, std::string_view value)
{
    return ConfigStore::Instance()->Set(section, key, value);
}
