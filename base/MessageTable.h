#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The texts the program shows to the user itself (message boxes, popups in the page, questions
// while printing and updating), keyed by their English wording, in English, Chinese and Italian.
//
// The table has 80 rows of four texts (key, English, Chinese, Italian). All rows read empty until
// Init fills the first kFilledRowCount; the rest stay empty. After Init the table never changes, so any thread
// may read it.
class MessageTable {
public:
    struct Row {
        std::wstring_view key;
        std::wstring_view english;
        std::wstring_view chinese;
        std::wstring_view italian;
    };

    static constexpr std::size_t kRowCount = 80;
    static constexpr std::size_t kFilledRowCount = 71;

    // Fills the table; calls after the first change nothing. Any thread may call it.
    static void Init();
    // Row index (below kRowCount); four empty texts before Init and past the filled rows.
    static const Row& GetRow(std::size_t index);
    // The text of the first row whose key equals key exactly, in language ("zh" Chinese, "it"
    // Italian, anything else English); a row without a text in that language gives its English
    // text. The empty text when no row has the key.
    static std::wstring Translate(std::wstring_view key, std::string_view language);
};

// Fills the process-wide table (once, at start).
void InitMessageTable();

// key in the current user-interface language; the empty text for an unknown key. Any thread.
std::wstring TranslateText(const std::wstring& key);

// "en", "zh" and "it" as they are; any other text gives "en".
std::string NormalizeLanguage(std::string_view language);

// The language to start with: with fromSettings, Global/"Language" as stored (not normalised)
// when it can be read and is not empty; otherwise the one of the user's locale ($LC_ALL, else
// $LC_MESSAGES, else $LANG): "zh..." gives "zh", "it..." gives "it", anything else "en".
void GetLanguage(std::string& out, bool fromSettings);
// The language of a locale name as GetLanguage reads it.
std::string LanguageOfLocale(std::string_view locale);

// Makes NormalizeLanguage(language) the user-interface language and stores it under
// Global/"Language"; the language changes for this run even when it cannot be stored. Any
// thread may change or read the language at any time.
void SetLanguage(std::string_view language);
// The current user-interface language: "en" until SetLanguage, then "en", "zh" or "it".
std::string CurrentLanguage();
// The Windows language identifier of message boxes: 1033 (English), 2052 (Chinese) or 1040
// (Italian), following the user-interface language.
std::uint16_t MessageBoxLanguage();

// Message-box types callers use; the low four bits choose the buttons.
inline constexpr std::uint32_t kMessageBoxOk = 0;
inline constexpr std::uint32_t kMessageBoxOkCancel = 1;
inline constexpr std::uint32_t kMessageBoxYesNo = 4;

// Shows a modal box with text and caption through the shell's display, its buttons labelled in
// the user-interface language. Answers 0 for OK or Yes, 1 for No or Cancel, and 2 for anything
// else, also when the box cannot be shown: before the main window exists the text is logged and
// the answer is 2. A worker waits for the user's answer; on the thread that shows the dialogs the
// box is shown and 2 answered at once, as nobody may wait there (ShowMessageBoxAndWait).
int ShowMessageBox(std::uint32_t type, const std::wstring& text, const std::wstring& caption);
