#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Helpers shared by the application-shell tests.
namespace app_test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Points the application-data folder ($XDG_DATA_HOME) at a fresh temporary folder for the
// lifetime of this object.
class ScopedAppData {
public:
    ScopedAppData();
    ~ScopedAppData();
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

    const std::filesystem::path& Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// The checks of a scenario that runs in a fresh copy of the test program (RunInFreshProcess).
class Scenario {
public:
    // Prints what when condition is false; the scenario then fails.
    void Check(bool condition, const char* what);
    // Ends the process: 0 when every check held.
    [[noreturn]] void End();

private:
    bool m_ok = true;
};

// Runs body in a fresh copy of this program, started for it alone, and expects every check of
// body to hold. For what latches for the life of a process: the stop signal, the shutdown of
// process-wide objects, a driver's environment read when the display is first opened.
void RunInFreshProcess(const std::function<void(Scenario&)>& body);

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

} // namespace app_test
