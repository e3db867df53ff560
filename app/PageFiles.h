#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The enciphered page files of the user interface and the key they are enciphered under.
//
// A page file is a sequence of 16-byte blocks, each enciphered on its own with AES-256 (no
// chaining, no initialisation vector). Before enciphering it holds the content, one marker byte
// that is not '0', and as many '0' bytes (possibly none) as fill the last block; serving removes
// the trailing run of '0' bytes and the byte before it. There is no header, length or checksum.
//
// The key only keeps the page files from being read as plain text beside the program. It is
// built into every copy of the program and the enciphering tool, so it is no secret: never reuse
// it, or anything derived from it, to protect anything.

// The built-in key, the default of the setting Global/"PageKey". The build enciphers the pages
// under it unless it is given a settings file.
inline constexpr std::string_view kDefaultPageKey = "Kestrune page files: not secret!";
inline constexpr std::size_t kPageKeyBytes = 32;
inline constexpr std::size_t kPageBlockBytes = 16;
static_assert(kDefaultPageKey.size() == kPageKeyBytes);

// The byte the enciphering tool puts between the content and the '0' fill.
inline constexpr char kPageMarker = '*';

// The key to use for a value of the setting: the value itself when it is 1 to 32 bytes without a
// zero byte, the built-in key when it is empty. Any other value is logged (never its bytes) and
// the built-in key used. A key shorter than 32 bytes is padded with zero bytes when it is used.
std::string UsablePageKey(std::string_view setting);

// The key of the setting Global/"PageKey" in the settings file at path, through UsablePageKey.
std::string ReadPageKey(const std::wstring& settingsPath);

// The key of the running program: Global/"PageKey" of the settings store, through UsablePageKey.
// Pages are requested once the store has loaded the settings at start.
std::string GetPageKey();

// Enciphers or deciphers data in place, block by block, under key (as UsablePageKey gives it).
// False, data unchanged, when its size is not a multiple of 16.
bool EncipherPageBlocks(std::string& data, std::string_view key);
bool DecipherPageBlocks(std::string& data, std::string_view key);

// Content as it is stored before enciphering: the content, kPageMarker, then '0' bytes up to a
// whole number of blocks.
std::string PadPageContent(std::string_view content);

// Removes the trailing run of '0' bytes and the byte before it; plain bytes that are empty or all
// '0' are left as they are.
void TrimPageFill(std::string& plain);

// The largest page file served: the pages are small, and a larger file is refused before it is
// read, so that it cannot fill the memory.
inline constexpr std::size_t kMaxPageFileBytes = 64 * 1024 * 1024;

// Reads the page file at path and deciphers and trims it into out. False, out untouched, when the
// path is not a regular file that opens and reads, when it is larger than kMaxPageFileBytes, and
// also when its size is not a whole number of blocks: such a file is damaged, and its last block
// would decipher to nothing meaningful.
bool DecryptResourceFile(const std::wstring& path, std::string& out, const std::string& key);

// The MIME type for the extension of path (compared with case: "page.HTML" has none): "text/html",
// "text/css", "image/png", "image/jpeg", "application/x-javascript", "image/gif",
// "application/pdf", or the empty text.
std::string GetMimeType(const std::wstring& path);
