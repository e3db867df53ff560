/*
 * Loads a text file into a capped table of lines, then matches those lines against the caller's
 * keys and writes the numbers that follow into the caller's floats.
 */
#include "workspace/KeyedValueFile.h"

#include "Interface/PageCommandSupport.h"
#include "base/FileUtils.h"

#include <fstream>

bool KeyedValueFile::Load(const std::filesystem::path& path)
{
    m_lines.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    // The size is tested first, so a full table stops the loop without reading another line.
    while (m_lines.size() < kMaxLines && std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    // Reaching the end of the file does not set bad(); only a real read error discards the lines.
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
            // Value lines are consumed without being compared to the keys. A four-value key on the
            // last line gets four zeros, and index, now past the end, stops the outer loop.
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
    return LeadingDouble(text);
}

std::vector<std::filesystem::path> KeyedValueFile::Places(const char* name)
{
    std::vector<std::filesystem::path> places{name};
    const std::wstring programFolder = GetAppDirPath();
    if (!programFolder.empty())
        places.push_back(WidePath(programFolder) / name);
    return places;
}
