/*
 * Sorts the command line into an update flag and a list of model files, then adds both to the
 * shared print configuration. Other arguments are dropped.
 */
#include "app/StartupArguments.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"

StartupArguments StartupArguments::Parse(const std::vector<std::wstring>& arguments)
{
    StartupArguments result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"-updated") {
            // The flag counts only with an argument after it, which the next pass still examines
            // itself.
            if (i + 1 < arguments.size())
                result.bUpdateDone = true;
        } else if (IsModelFile(arguments[i])) {
            result.vecModelFiles.push_back(arguments[i]);
        }
    }
    return result;
}

StartupArguments StartupArguments::Parse(int argc, const char* const* argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr)
            arguments.push_back(FromUtf8(argv[i]));
    }
    return Parse(arguments);
}

void StartupArguments::Apply() const
{
    CPrintConfig* config = CPrintConfig::Instance();
    // Only ever set here, so a value of true survives.
    if (bUpdateDone)
        config->m_bUpdateDone = true;
    config->m_vecDragFiles.insert(config->m_vecDragFiles.end(), vecModelFiles.begin(), vecModelFiles.end());
}
