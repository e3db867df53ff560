// kestrune-page-cipher [--settings FILE] encipher|decipher SOURCE TARGET
//
// Enciphers SOURCE into the layout the page-file scheme serves (content, one marker byte, '0'
// bytes up to whole 16-byte blocks, each block under AES-256), or deciphers such a file back to
// its content. SOURCE is a file, written as TARGET, or a folder, whose regular files are written
// under the same relative paths below TARGET (folders are made as needed). Each target file
// appears under its name only when complete. The key is Global/"PageKey" of the settings file
// FILE when given, else the program's built-in key.
//
// Exit status: 0 done, 1 a file failed (the rest are still done), 2 wrong arguments.

#include "app/PageFiles.h"
#include "base/FileUtils.h"
#include "base/SettingsFile.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool ReadFile(const fs::path& path, std::string& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Writes bytes as the regular file path through a temporary file renamed over it. Anything else
// already standing at path (a link, a device, a folder) is left alone and the write fails: the
// rename would replace it.
bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code error;
    const fs::file_status existing = fs::symlink_status(path, error);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        return false;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
    return !error;
}

bool ConvertFile(const fs::path& source, const fs::path& target, bool encipher, const std::string& key)
{
    std::string bytes;
    if (!ReadFile(source, bytes)) {
        std::cerr << "kestrune-page-cipher: cannot read " << source << "\n";
        return false;
    }
    if (encipher) {
        bytes = PadPageContent(bytes);
        EncipherPageBlocks(bytes, key);
    } else if (DecipherPageBlocks(bytes, key)) {
        TrimPageFill(bytes);
    } else {
        std::cerr << "kestrune-page-cipher: " << source << " is not a whole number of 16-byte blocks\n";
        return false;
    }
    if (!WriteFile(target, bytes)) {
        std::cerr << "kestrune-page-cipher: cannot write " << target << " as a regular file\n";
        return false;
    }
    return true;
}

int Usage()
{
    std::cerr << "usage: kestrune-page-cipher [--settings FILE] encipher|decipher SOURCE TARGET\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string key(kDefaultPageKey);
    if (args.size() >= 2 && args[0] == "--settings") {
        if (!fs::is_regular_file(args[1])) {
            std::cerr << "kestrune-page-cipher: no settings file " << args[1] << "\n";
            return 2;
        }
        std::string setting;
        ReadSettingsFileValue(PathText(args[1]), "Global", "PageKey", setting);
        key = UsablePageKey(setting);
        if (!setting.empty() && key != setting)
            std::cerr << "kestrune-page-cipher: PageKey of " << args[1]
                      << " is over 32 bytes or holds a zero byte; the built-in key is used\n";
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 3 || (args[0] != "encipher" && args[0] != "decipher"))
        return Usage();
    const bool encipher = args[0] == "encipher";
    const fs::path source = args[1];
    const fs::path target = args[2];

    std::error_code error;
    if (!fs::is_directory(source, error))
        return ConvertFile(source, target, encipher, key) ? 0 : 1;
    bool ok = true;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file())
            ok = ConvertFile(it->path(), target / it->path().lexically_relative(source), encipher, key) && ok;
    }
    if (error) {
        std::cerr << "kestrune-page-cipher: cannot list " << source << "\n";
        return 1;
    }
    return ok ? 0 : 1;
}
