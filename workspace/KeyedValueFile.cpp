#include "workspace/KeyedValueFile.h"

#include "base/FileUtils.h"

#include <charconv>
#include <fstream>

bool KeyedValueFile::Load(const std::filesystem::path& path)
{
    m_lines.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (m_lines.size() < kMaxLines && std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    if (file.bad()) {
        m_lines.clear();
        return false;
    }
    return true;
}

void KeyedValueFile::Apply(std::span<const Key> keys) const
{
    std::size_t index = 0;
    while (index < m_lines.size()) {
        const std::string& line = m_lines[index++];
        for (const Key& key : keys) {
            if (line != key.name)
                continue;
            for (std::size_t value = 0; value < key.count; ++value, ++index) {
                key.values[value] =
                    index < m_lines.size() ? static_cast<float>(ReadNumber(m_lines[index])) : 0.0f;
            }
            break;
        }
    }
}

double KeyedValueFile::ReadNumber(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
        ++start;
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto format = std::chars_format::general;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        format = std::chars_format::hex;
        first += 2;
    }
    // from_chars takes a minus sign of its own, which atof does not accept after the sign.
    if (first == last || *first == '-' || *first == '+')
        return 0.0;
    double value = 0.0;
    if (std::from_chars(first, last, value, format).ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

std::vector<std::filesystem::path> KeyedValueFile::Places(const char* name)
{
    std::vector<std::filesystem::path> places{name};
    const std::wstring programFolder = GetAppDirPath();
    if (!programFolder.empty())
        places.push_back(WidePath(programFolder) / name);
    return places;
}
