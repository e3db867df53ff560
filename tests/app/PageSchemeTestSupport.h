#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Helpers of the page-file scheme tests.
namespace app_test {

// A fresh folder inside scheme2/ of the test program's own folder (the build's program folder,
// where the scheme looks for page files), removed with everything in it at the end.
class ScopedBuiltPageFolder {
public:
    ScopedBuiltPageFolder();
    ~ScopedBuiltPageFolder();
    ScopedBuiltPageFolder(const ScopedBuiltPageFolder&) = delete;
    ScopedBuiltPageFolder& operator=(const ScopedBuiltPageFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The URL of a file of the folder.
    std::string Url(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// content as a page file: padded and enciphered with the program's built-in key.
std::string PageFile(std::string_view content);

// Runs the page-file tool of the build with arguments; its exit status (-1 when it did not run).
int RunPageCipher(const std::vector<std::string>& arguments);

} // namespace app_test
