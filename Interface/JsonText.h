#pragma once

#include <cjson/cJSON.h>

#include <string>

// Prints one cJSON item with cJSON's formatted printer (new lines, tab indentation) and keeps
// the printed text until the holder dies. A null item, or one cJSON cannot print, gives empty
// text.
class JsonText {
public:
    explicit JsonText(const cJSON* pItem);
    ~JsonText();
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    std::string str() const { return m_pText != nullptr ? std::string(m_pText) : std::string(); }

private:
    char* m_pText = nullptr;
};
