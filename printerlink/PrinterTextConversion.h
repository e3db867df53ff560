#pragma once

// In-place conversions between the system's 8-bit text (UTF-8) and UTF-16LE text, as the
// printer's name fields hold it. The buffer of nSize bytes is cleared first, so the result is
// NUL-terminated when space remains. The text is read up to its terminator, never beyond the
// buffer. Returns 1 when the whole text fits, 0 otherwise (as much as fits, in whole
// characters, is kept) and for text that is not valid in its encoding.

// NUL-terminated UTF-8 text to UTF-16LE.
int MBToUC(char* pBuffer, int nSize);
// NUL-terminated UTF-16LE text to UTF-8.
int UCToMB(char* pBuffer, int nSize);
