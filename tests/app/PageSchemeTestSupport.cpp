/*
 * Puts enciphered page files where the kestrune scheme finds them, and runs the cipher tool that
 * lies beside the test program. A test makes a ScopedBuiltPageFolder, writes the bytes from
 * PageFile into it and loads them by the address from Url.
 */
#include "PageSchemeTestSupport.h"

#include "app/PageFiles.h"
#include "base/FileUtils.h"

#include <glib.h>

#include <sys/wait.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace app_test {

namespace {

fs::path ProgramFolder()
{
    std::wstring folder;
    GetModuleFolder(folder);
    return WidePath(folder);
}

} // namespace

ScopedBuiltPageFolder::ScopedBuiltPageFolder()
{
    const fs::path pages = ProgramFolder() / "scheme2";
    fs::create_directories(pages);
    std::string pattern = (pages / "test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change.
    m_path = ::mkdtemp(pattern.data());
}

ScopedBuiltPageFolder::~ScopedBuiltPageFolder()
{
    // With an error code remove_all reports a failure without throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

std::string ScopedBuiltPageFolder::Url(const std::string& name) const
{
    return "kestrune://crypte/scheme2/" + m_path.filename().string() + "/" + name;
}

int RunPageCipher(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{(ProgramFolder() / "kestrune-page-cipher").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of command, which must not change until the program has
    // run.
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                      &status, nullptr))
        return -1;
    return g_spawn_check_wait_status(status, nullptr) ? 0 : WEXITSTATUS(status);
}

std::string PageFile(std::string_view content)
{
    std::string bytes = PadPageContent(content);
    EncipherPageBlocks(bytes, kDefaultPageKey);
    return bytes;
}

} // namespace app_test
