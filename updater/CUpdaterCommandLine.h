#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The updater's command line.
//
// "/mode" ("update" or "download"), "/path" (the installation folder) and "/pid" (the process id
// of the running main program, the one process update mode may end) are each recognised by an
// exact, case-sensitive comparison of a whole argument; the value is the next argument. Other
// arguments are ignored, and a value is itself also examined as a switch ("/mode /path X" sets
// the mode to "/path" and the path to "X"). A switch that is the last argument has no value and
// is ignored. A repeated switch keeps its last value.
class CUpdaterCommandLine {
public:
    // arguments are the program's arguments without the program name, as the main program
    // passes them (UTF-8).
    static CUpdaterCommandLine Parse(const std::vector<std::string>& arguments);
    static CUpdaterCommandLine Parse(int argc, const char* const* argv);

    std::wstring m_strMode;
    std::wstring m_strInstallPath;
    // 0 when "/pid" was missing or its value is not a whole positive number that fits a pid_t:
    // then no process may be ended.
    pid_t m_nKestrunePid = 0;
};
