/*
 * Splits parameter strings, starts programs detached from this process, and answers questions
 * about the system from text files and /proc. RunAsAdmin passes its parameters through
 * SplitCommandLine and hands the pieces straight to execv, so no shell interprets them. The
 * functions share no state. A launch reports nothing back, while the two queries turn unreadable
 * input into a fallback text or false.
 */
#include "base/SystemUtils.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The value of one os-release assignment: quotes removed, backslash escapes resolved.
std::string ReleaseValue(const std::string& raw)
{
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Only the character that opened a quotation closes it, so "it's" in double quotes keeps
        // its apostrophe.
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
            // Single quotes keep backslashes literal. Elsewhere the next character is taken as it
            // stands, and a backslash at the very end is kept.
            value += raw[++i];
        } else {
            value += c;
        }
    }
    return value;
}

std::wstring Lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

} // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& parameters)
{
    std::vector<std::wstring> arguments;
    std::wstring current;
    // Set by an opening quote too, so "" yields an empty argument while plain blanks yield none.
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size();) {
        const wchar_t c = parameters[i];
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (inArgument)
                arguments.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // argument.
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == L'\\') {
            std::size_t count = 0;
            while (i < parameters.size() && parameters[i] == L'\\') {
                ++count;
                ++i;
            }
            // Backslashes escape only in front of a quote, where each pair becomes one. Three and
            // a quote give one backslash and a literal quote; two and a quote give one backslash,
            // and the next pass treats the quote as a delimiter.
            if (i < parameters.size() && parameters[i] == L'"') {
                current.append(count / 2, L'\\');
                if (count % 2 == 1) {
                    current += L'"';
                    ++i;
                }
            } else {
                current.append(count, L'\\');
            }
        } else if (c == L'"') {
            // Inside quotes a doubled quote is one literal quote and the quotation goes on: "a""b"
            // gives a"b.
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == L'"') {
                current += L'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current += c;
            ++i;
        }
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

void RunAsAdmin(const std::wstring& program, const std::wstring& parameters)
{
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed in a threaded program.
    std::vector<std::string> texts{ToUtf8(program)};
    for (const std::wstring& argument : SplitCommandLine(parameters))
        texts.push_back(ToUtf8(argument));
    // These pointers lead into the strings of texts, which must not change or grow until execv has
    // run.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The intermediate child starts the program and ends at once, so the program is adopted by
    // init and never left as a zombie of this process.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            ::setsid();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (child > 0) {
        // A signal can interrupt the wait, and giving up then would leave the intermediate child
        // unreaped.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void GetOSName(std::wstring& out, const std::string& osRelease)
{
    std::ifstream file(osRelease);
    std::string prettyName;
    std::string name;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            prettyName = ReleaseValue(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            name = ReleaseValue(line.substr(5));
    }
    // A file that cannot be opened yields no lines, so both names stay empty and the fixed text is
    // used.
    const std::string& chosen = prettyName.empty() ? name : prettyName;
    out = chosen.empty() ? std::wstring(L"unknown OperatingSystem.") : FromUtf8(chosen);
}

bool IsProcessRunning(const std::wstring& name)
{
    const std::wstring wanted = Lowered(name);
    std::error_code error;
    for (fs::directory_iterator it("/proc", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string pid = it->path().filename().native();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const fs::path exe = WithoutDeletedMark(fs::read_symlink(it->path() / "exe", linkError));
        // The link is unreadable for kernel threads, processes that have just ended and those this
        // user may not inspect; they are passed over.
        if (linkError)
            continue;
        if (Lowered(PathText(exe.filename())) == wanted)
            return true;
    }
    return false;
}
