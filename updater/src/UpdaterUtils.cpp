/*
 * Converts text between UTF-8 and wide form and builds the updater's file, hash, folder and
 * process helpers on that. Paths arrive as wide strings and become UTF-8 where a system or library
 * call needs them. The std::filesystem operations that touch the disk take an error_code, so their
 * failures come back as return values. Module name, module folder and self-removal share one
 * lookup of the running executable.
 */
#include "updater/UpdaterUtils.h"

#include "updater/CUpdaterLog.h"

#include <glib.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Utf8ToWide reads gunichar values through a wchar_t pointer, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(gunichar), "wide text is UTF-32 on Linux");

constexpr wchar_t kReplacement = 0xFFFD;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

// Drops a trailing "/*.*", "/*" (or the same after "\") that names the contents of a folder.
fs::path FolderOfPattern(const std::wstring& pattern)
{
    std::wstring folder = pattern;
    for (std::wstring_view suffix : {L"*.*", L"*"}) {
        if (folder.size() > suffix.size() && folder.ends_with(suffix)) {
            wchar_t before = folder[folder.size() - suffix.size() - 1];
            if (before == L'/' || before == L'\\') {
                folder.resize(folder.size() - suffix.size());
                break;
            }
        }
    }
    return WideToPath(folder);
}

bool ReadExecutablePath(fs::path& path)
{
    std::error_code error;
    // The kernel supplies this link, so the result depends neither on argv[0] nor on the working
    // folder.
    path = fs::read_symlink("/proc/self/exe", error);
    return !error && !path.empty();
}

std::string MessageLanguage()
{
    // The first variable that is set and not empty decides.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

// Keys are compared letter for letter, so their spelling must stay in step with the callers'.
struct TextRow {
    const wchar_t* key;
    const wchar_t* english;
    const wchar_t* chinese;
};

// The texts the updater shows to the user (message boxes); status lines are not translated.
constexpr std::array<TextRow, 3> kTextTable = {{
    {L"Varnholt", L"Varnholt", L"Varnholt"},
    {L"ERROR: Templete directory get error", L"ERROR: The working folder could not be found",
     L"错误：无法获取临时目录"},
    {L"Kestrune update", L"Kestrune update", L"Kestrune 更新"},
}};

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    // Malformed bytes are replaced first, because the fast conversion below does not check its
    // input.
    std::unique_ptr<gchar, GFreeDeleter> valid(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    glong count = 0;
    std::unique_ptr<gunichar, GFreeDeleter> wide(g_utf8_to_ucs4_fast(valid.get(), -1, &count));
    return std::wstring(reinterpret_cast<const wchar_t*>(wide.get()), static_cast<size_t>(count));
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        gunichar code = static_cast<gunichar>(c);
        // A value that is no valid code point, such as a lone surrogate, becomes U+FFFD instead of
        // malformed UTF-8.
        if (!g_unichar_validate(code))
            code = kReplacement;
        std::array<gchar, 6> bytes{};
        gint length = g_unichar_to_utf8(code, bytes.data());
        result.append(bytes.data(), static_cast<size_t>(length));
    }
    return result;
}

fs::path WideToPath(std::wstring_view path)
{
    return fs::path(WideToUtf8(path));
}

std::wstring PathToWide(const fs::path& path)
{
    return Utf8ToWide(path.string());
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6.
        // A call interrupted by a signal is repeated; after another error, part of the data may
        // already be written.
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool IsFileExist(const std::wstring& path)
{
    std::error_code error;
    // A lookup that fails counts as not existing. Folders count as well as files.
    return !path.empty() && fs::exists(WideToPath(path), error);
}

// Hashes the file piece by piece and compares the digest with the expected hexadecimal text in
// either letter case. False means a mismatch as well as a file that could not be read.
bool Check_MD5(const std::wstring& expected, const std::wstring& path)
{
    const fs::path filePath = WideToPath(path);
    std::error_code error;
    if (!fs::is_regular_file(filePath, error))
        return false;
    std::ifstream file(filePath, std::ios::binary);
    if (!file)
        return false;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return false;
    std::array<char, 65536> buffer;
    while (file) {
        file.read(buffer.data(), buffer.size());
        // The last read usually comes up short and sets the fail state, yet its bytes still count:
        // 70000 bytes arrive as 65536 and then 4464.
        std::streamsize got = file.gcount();
        if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1)
            return false;
    }
    // The loop ends on a read error just as at the end of the file; a digest of half a file must
    // not be compared.
    if (file.bad())
        return false;

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return false;

    std::string actual;
    for (unsigned int i = 0; i < length; ++i) {
        // Room for two digits and the terminator; the value 10 gives "0A".
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02X", digest[i]);
        actual += hex.data();
    }
    std::string wanted = WideToUtf8(expected);
    // Checked first because the loop indexes both texts by one length. A blank around the expected
    // text is therefore a mismatch.
    if (wanted.size() != actual.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(wanted[i])) != actual[i])
            return false;
    }
    return true;
}

bool CopyDir(const std::wstring& source, const std::wstring& target)
{
    std::error_code error;
    fs::path from = FolderOfPattern(source);
    fs::path to = WideToPath(target);
    if (!fs::is_directory(from, error))
        return false;
    fs::create_directories(to, error);
    if (error)
        return false;
    // Copies what is inside the source folder, not the folder itself. Target files without a
    // counterpart stay, and after an error the part already copied remains.
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             error);
    return !error;
}

bool DeleteDir(const std::wstring& pattern)
{
    fs::path folder = FolderOfPattern(pattern);
    std::error_code error;
    if (folder.empty() || fs::weakly_canonical(folder, error) == folder.root_path()) {
        WriteLog("DeleteDir ERROR: ", std::to_string(EINVAL));
        return false;
    }
    if (fs::is_symlink(folder, error) || !fs::is_directory(folder, error)) {
        WriteLog("DeleteDir ERROR: ", std::to_string(ENOTDIR));
        return false;
    }
    // Empties the folder but keeps it. Links inside are removed, not what they point to. The first
    // failure ends the loop, and entries already removed stay removed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        fs::remove_all(it->path(), error);
        if (error)
            break;
    }
    if (error) {
        WriteLog("DeleteDir ERROR: ", std::to_string(error.value()));
        return false;
    }
    return true;
}

bool CreateDirs(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    fs::path path = WideToPath(folder);
    fs::create_directories(path, error);
    // The outcome decides: a folder that was already there is a success, a file in its place is
    // not.
    return fs::is_directory(path, error);
}

bool SelfDelete()
{
    fs::path self;
    if (!ReadExecutablePath(self))
        return false;
    // Only the copy that the main program made for this run is the updater's to remove; the
    // installed program, run by hand, stays where it is.
    std::wstring appData;
    std::error_code error;
    // The executable's path has its links resolved, so the Update folder is made canonical before
    // the two are compared. If it does not exist, error is set and the executable is kept.
    const fs::path updateFolder = GetAppDataPath(appData)
                                      ? fs::canonical(WideToPath(appData) / "Kestrune" / "Update", error)
                                      : fs::path();
    if (!error && !updateFolder.empty() && self.parent_path() == updateFolder) {
        // Linux keeps the running image usable after its name is gone, so the file can be unlinked
        // now.
        if (::unlink(self.c_str()) != 0)
            return false;
    } else {
        WriteLog("SelfDelete: not the copy in the Update folder, kept ", self.string());
    }
    // _exit skips destructors and exit handlers and flushes no stdio streams, hence the flush. The
    // process ends here even when the file was kept; the function returns only on failure.
    std::fflush(nullptr);
    ::_exit(0);
}

pid_t RunProgram(const std::wstring& path, const std::vector<std::wstring>& arguments)
{
    std::string program = WideToUtf8(path);
    if (program.empty())
        return -1;
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program);
    for (const std::wstring& argument : arguments)
        texts.push_back(WideToUtf8(argument));
    // These pointers lead into the strings of texts, which must not change or move until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::string folder = fs::path(program).parent_path().string();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A session of its own separates the child from the updater's terminal and process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. Nothing here waits for the child.
    return result == 0 ? pid : -1;
}

bool GetAppDataPath(std::wstring& folder)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored and HOME is used: /home/u gives /home/u/.local/share. If neither
    // is absolute, folder stays unchanged.
    if (dataHome != nullptr && dataHome[0] == '/') {
        folder = Utf8ToWide(dataHome);
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        folder = PathToWide(fs::path(home) / ".local" / "share");
        return true;
    }
    return false;
}

bool GetModuleName(std::wstring& name, std::wstring& extension)
{
    fs::path self;
    if (!ReadExecutablePath(self))
        return false;
    name = PathToWide(self.stem());
    std::string dotted = self.extension().string();
    // extension() includes the dot: "app.bin" gives "app" and "bin". The empty case is kept apart
    // because substr(1) would throw on it.
    extension = Utf8ToWide(dotted.empty() ? dotted : dotted.substr(1));
    return true;
}

bool GetModuleDir(std::wstring& folder, bool fullPath)
{
    fs::path self;
    if (!ReadExecutablePath(self))
        return false;
    folder = PathToWide(fullPath ? self : self.parent_path());
    return true;
}

std::wstring TranslateText(const std::wstring& key)
{
    // Only the start counts: "zh_CN.UTF-8" selects Chinese, a list such as "en:zh" English. An
    // unknown key gives an empty text.
    bool chinese = MessageLanguage().starts_with("zh");
    for (const TextRow& row : kTextTable) {
        if (key == row.key)
            return chinese ? row.chinese : row.english;
    }
    return {};
}
