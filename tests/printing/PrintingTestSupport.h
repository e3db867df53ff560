#pragma once

#include <filesystem>
#include <string>

namespace printing_test {

// Points the application-data folder ($XDG_DATA_HOME) at a fresh temporary folder, starts an
// empty log and an empty settings store; everything is removed again at the end.
class ScopedShellState {
public:
    ScopedShellState();
    ~ScopedShellState();
    ScopedShellState(const ScopedShellState&) = delete;
    ScopedShellState& operator=(const ScopedShellState&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The log's text so far (UTF-8, entries ending in "\r\r\n\r\r\n\r\n").
    std::string LogText() const;
    // Creates an empty file inside the folder and returns its path.
    std::filesystem::path MakeFile(const std::string& name) const;

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// How often needle occurs in text.
int CountOf(const std::string& text, const std::string& needle);

} // namespace printing_test
