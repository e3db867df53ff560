#pragma once

#include <string>
#include <vector>

// The program's command line as the start-up reads it. Each argument, the program path
// included, is examined in turn: exactly "-updated" (case-sensitive) with another argument after
// it marks a finished update (the next argument is still examined in its own turn); a model file
// ("STL" or "QV3" in any case) is queued to be opened once the page has loaded; anything else is
// ignored.
class StartupArguments {
public:
    bool bUpdateDone = false;
    std::vector<std::wstring> vecModelFiles;

    static StartupArguments Parse(const std::vector<std::wstring>& arguments);
    // The arguments of main, read as UTF-8.
    static StartupArguments Parse(int argc, const char* const* argv);

    // Hands the result to CPrintConfig: sets its update-finished flag (never clears it) and
    // appends the model files to its start-up model list.
    void Apply() const;
};
