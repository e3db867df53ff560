#pragma once

#include <string>

// Splits the last segment of a URL's path (or of a file path when isUrl is false) at its last
// dot: name before it, extension after it (empty when the segment has no dot). For a URL only the
// path counts: the scheme and host ("https://host") are not a segment, and the query ("?...")
// and fragment ("#...") are not part of one. Gives false, the outputs unchanged, for an empty
// text and for a last segment that is empty, "." or "..", or that holds a NUL character, so that
// the result can name a file directly inside a folder and nothing else.
bool SplitUrlFileName(const std::wstring& url, std::wstring& name, std::wstring& extension, bool isUrl);

// The file name under which the update archive of a download URL is kept in the download
// folder: name + "." + extension as SplitUrlFileName gives them for the URL ("pkg." for a URL
// ending in "pkg"). The update launcher and the updater both name the archive through this, so
// the launcher finds what the updater downloaded. False, fileName unchanged, when the URL names
// no file.
bool UpdateArchiveName(const std::wstring& url, std::wstring& fileName);
