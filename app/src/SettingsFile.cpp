/*
 * Reads a single text setting straight from the settings file, without the config store. The
 * file's first line holds a JSON object of sections, and both section and key are looked up by
 * name. GetSettingsFilePath gives the usual place of that file.
 */
#include "app/SettingsFile.h"

#include "app/FileUtils.h"

#include <cjson/cJSON.h>

#include <fstream>
#include <memory>

namespace {

// Folds only the letters A to Z, independent of the locale; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Accepts null, so lookups can be nested: a missing section simply gives a missing key. With
// duplicate names the first one wins.
const cJSON* FindMember(const cJSON* object, std::string_view name)
{
    if (!cJSON_IsObject(object))
        return nullptr;
    for (const cJSON* item = object->child; item != nullptr; item = item->next) {
        if (item->string != nullptr && SameName(item->string, name))
            return item;
    }
    return nullptr;
}

} // namespace

bool GetSettingsFilePath(std::wstring& out)
{
    std::wstring appData;
    if (!GetAppDataPath(appData))
        return false;
    out = appData + L"/Kestrune/printerconfig";
    return true;
}

bool ReadSettingsFileValue(const std::wstring& path, std::string_view section, std::string_view key,
                           std::string& value)
{
    value.clear();
    std::ifstream file(WidePath(path), std::ios::binary);
    std::string line;
    // Only this line is parsed, so the JSON must not be spread over several lines.
    if (!file || !std::getline(file, line))
        return false;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.starts_with(kByteOrderMark))
        line.erase(0, kByteOrderMark.size());
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
        cJSON_ParseWithLength(line.data(), line.size()), cJSON_Delete);
    const cJSON* item = FindMember(FindMember(root.get(), section), key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr)
        return false;
    value = item->valuestring;
    return true;
}
