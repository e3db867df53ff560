#pragma once

#include <string>
#include <string_view>

// Reading single values straight from a settings file, for the moments before the settings store
// has loaded it (the scheme registration at start, the updater's service URL) and for tools that
// are handed a settings file of their own.
//
// The file ("Kestrune/printerconfig" in the application-data folder) holds one JSON object of
// sections, each an object of text values, on its first line, after an optional UTF-8 byte-order
// mark. Sections and keys are found without regard to the case of ASCII letters (the first match
// counts), as the store finds them.

// The settings file of the user; false, out unchanged, when there is no application-data folder.
bool GetSettingsFilePath(std::wstring& out);

// Clears value, then copies the text of section/key of the settings file at path into it. False
// when the file is missing or does not parse, or the section or key is missing or not a text.
bool ReadSettingsFileValue(const std::wstring& path, std::string_view section, std::string_view key,
                           std::string& value);
