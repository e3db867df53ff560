#pragma once

#include <string>
#include <string_view>

// One value read straight from a settings file, for the moments before the process-wide settings
// store has loaded it (the scheme registration at start) and for tools that are handed a
// settings file of their own. The file is read as the store reads it (ConfigStore::Load), names
// found as the store finds them.

// Clears value, then copies the text of section/key of the settings file at path into it. False
// when the file is missing or does not parse, or the value is missing, not a text or empty.
bool ReadSettingsFileValue(const std::wstring& path, std::string_view section, std::string_view key,
                           std::string& value);
