#include "CLIFormat.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace cli {

std::minstd_rand& CocGenerator()
{
    thread_local std::minstd_rand generator;
    return generator;
}

unsigned CocDraw()
{
    return static_cast<unsigned>(CocGenerator()() % COC_RANGE);
}

std::int64_t Tell(std::FILE* fp)
{
    return static_cast<std::int64_t>(ftello(fp));
}

bool Seek(std::FILE* fp, std::int64_t nOffset)
{
    return nOffset >= 0 && fseeko(fp, static_cast<off_t>(nOffset), SEEK_SET) == 0;
}

std::int64_t FileLength(std::FILE* fp)
{
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t Remaining(std::FILE* fp)
{
    const std::int64_t nLength = FileLength(fp);
    const std::int64_t nPos = Tell(fp);
    if (nLength < 0 || nPos < 0 || nPos > nLength)
        return 0;
    return nLength - nPos;
}

bool ReadLine(std::FILE* fp, std::string& line, std::size_t nKeep)
{
    line.clear();
    int c = getc_unlocked(fp);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = getc_unlocked(fp))
        if (line.size() < nKeep)
            line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string KeySpan(std::string_view line)
{
    std::string key(line.substr(0, KEY_SPAN));
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool NextValue(std::string_view& text, std::string_view& value)
{
    std::size_t nBegin = 0;
    while (nBegin < text.size() && IsSeparator(text[nBegin]))
        ++nBegin;
    if (nBegin == text.size()) {
        text = {};
        return false;
    }
    std::size_t nEnd = nBegin;
    while (nEnd < text.size() && !IsSeparator(text[nEnd]))
        ++nEnd;
    value = text.substr(nBegin, nEnd - nBegin);
    text.remove_prefix(nEnd);
    return true;
}

bool ParseReal(std::string_view value, double& result)
{
    if (value.size() > 1 && value[0] == '+' && value[1] != '-' && value[1] != '+')
        value.remove_prefix(1);
    const char* pLast = value.data() + value.size();
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(value.data(), pLast, d);
    if (r.ec != std::errc() || r.ptr != pLast || !std::isfinite(d))
        return false;
    result = d;
    return true;
}

bool ParseInt(std::string_view value, int& result)
{
    if (value.size() > 1 && value[0] == '+' && value[1] != '-' && value[1] != '+')
        value.remove_prefix(1);
    const char* pLast = value.data() + value.size();
    int n = 0;
    const std::from_chars_result r = std::from_chars(value.data(), pLast, n);
    if (r.ec != std::errc() || r.ptr != pLast)
        return false;
    result = n;
    return true;
}

bool AfterSlash(std::string_view line, std::string_view& rest)
{
    const std::size_t nSlash = line.find('/');
    if (nSlash == std::string_view::npos)
        return false;
    rest = line.substr(nSlash + 1);
    return true;
}

void AppendFixed(std::string& out, double value, int nDecimals)
{
    // Room for the largest double in fixed notation.
    std::array<char, 400> buffer;
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                 std::chars_format::fixed, nDecimals);
    out.append(buffer.data(), r.ptr);
}

void AppendInt(std::string& out, long long value)
{
    std::array<char, 24> buffer;
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), r.ptr);
}

bool Write(std::FILE* fp, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
}

} // namespace cli
