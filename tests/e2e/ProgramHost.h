#pragma once

#include "ProgramDriver.h"
#include "tests/support/GtkTestSupport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Runs the whole program in the test's process, as a user meets it: ProgramMain on the test's
// main thread (which becomes the program's UI thread) on the test command's X display, and the
// user's steps on a driver thread of their own. The program gets XDG folders of its own under a
// temporary root, made by the host and removed with it, and the display to itself: the host holds
// the screen lock of the tests that use the screen for its whole life.
// ctest runs each test in a process of its own, as the program runs in use. Several runs in one
// process (the test program started by hand) work for these tests, but GLib keeps the XDG
// folders it read in the first run, so a later run's folders hold only what the program itself
// writes there.
class ProgramHost {
public:
    // The bound of the program's end once the steps are over.
    static constexpr std::chrono::seconds kEndLimit{90};

    // Sets the process's environment for the program: XDG folders and HOME under the root.
    ProgramHost();
    ~ProgramHost();
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;

    // False when there is no display to run on (the test is then skipped).
    static bool HasDisplay();

    const std::filesystem::path& Root() const { return m_root; }
    // The program's application-data folder, its settings file and its log.
    std::filesystem::path DataFolder() const;
    std::filesystem::path SettingsFile() const;
    std::string LogText() const;

    // Runs the program with the arguments after the program name, and steps on the driver thread
    // meanwhile; answers ProgramMain's result. When the steps return (also by a failed
    // assertion) while the program still runs, the host closes its main window as the caption's
    // close does. A program that has not ended kEndLimit later ends the test process with a
    // message, rather than hanging the suite.
    int Run(const std::function<void(ProgramDriver&)>& steps, const std::vector<std::string>& arguments = {});

private:
    const gtktest::ScreenLock m_screen;
    std::filesystem::path m_root;
};

// Whether text holds part, letters compared without regard to case (ASCII): the log's "not
// implemented" in whatever case a writer used.
bool ContainsIgnoringCase(std::string text, std::string part);

// What a whole run that the caption's close ended must show: exit code 0, a clean shutdown, the
// settings file written at closedAt or later, and a log with entries but none "not implemented".
void ExpectCleanEnd(const ProgramHost& host, int code, std::filesystem::file_time_type closedAt);
