/*
 * Reads flag and value pairs into a CUpdaterCommandLine. The argc/argv form drops the program name
 * and passes the rest to the vector form, where a repeated flag keeps its last value.
 */
#include "updater/CUpdaterCommandLine.h"

#include "updater/UpdaterUtils.h"

#include <charconv>

namespace {

pid_t ParsePid(const std::string& text)
{
    pid_t pid = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, pid);
    // The whole text must be one positive number that fits pid_t: "12x", "-5", an empty text and
    // an overflow all give 0.
    if (error != std::errc() || stop != end || pid <= 0)
        return 0;
    return pid;
}

} // namespace

CUpdaterCommandLine CUpdaterCommandLine::Parse(const std::vector<std::string>& arguments)
{
    CUpdaterCommandLine line;
    // The bound is i + 1 so that an empty list does not wrap around; a flag in last place has no
    // value and is ignored.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string& value = arguments[i + 1];
        if (argument == "/mode")
            line.m_strMode = Utf8ToWide(value);
        else if (argument == "/path")
            line.m_strInstallPath = Utf8ToWide(value);
        else if (argument == "/pid")
            line.m_nKestrunePid = ParsePid(value);
    }
    return line;
}

CUpdaterCommandLine CUpdaterCommandLine::Parse(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return Parse(arguments);
}
