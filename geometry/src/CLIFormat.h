#pragma once

// Shared pieces of the CLI layer file readers and writers: keys, command numbers, the COC
// constants and generator, the stream a file is read through in file form, line reading with
// file positions, locale-independent numbers and little-endian records.

#include <sys/stat.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

// Binary CLI records are copied to and from memory as they stand.
static_assert(std::endian::native == std::endian::little, "CLI records need a little-endian host");

namespace cli {

inline constexpr int MODE_ASCII = 1;
inline constexpr int MODE_BINARY = 2;
inline constexpr int MODE_COC = 3;

// Keys are looked for in this many leading characters of a line.
inline constexpr std::size_t KEY_SPAN = 20;
// Header lines are kept up to this many characters (the rest of a longer line is skipped).
inline constexpr std::size_t HEADER_LINE_KEEP = 10239;

// Binary commands: the standard's long forms (written and read) and short forms (read only).
inline constexpr std::uint16_t CMD_LAYER_LONG = 127;
inline constexpr std::uint16_t CMD_LAYER_SHORT = 128;
inline constexpr std::uint16_t CMD_POLYLINE_SHORT = 129;
inline constexpr std::uint16_t CMD_POLYLINE_LONG = 130;
inline constexpr std::uint16_t CMD_HATCHES_SHORT = 131;
inline constexpr std::uint16_t CMD_HATCHES_LONG = 132;

// COC records start with the word r * COC_KINDS + kind, r a fresh draw below COC_RANGE that is
// also added to every coordinate. A small range keeps r from eating into the precision of the
// single-precision coordinates it is added to.
inline constexpr unsigned COC_RANGE = 53;
inline constexpr unsigned COC_KINDS = 7;
static_assert(COC_KINDS > 3 && (COC_RANGE - 1) * COC_KINDS + 3 < 65536, "a COC word must fit 16 bits");
inline constexpr unsigned COC_LAYER = 1;
inline constexpr unsigned COC_POLYLINE = 2;
inline constexpr unsigned COC_HATCHES = 3;

// The generator of the COC draws: one per thread, so that writing a file neither disturbs nor
// races with the standard generator of other code. SaveCLIFile seeds it for each file.
std::minstd_rand& CocGenerator();
// The next draw below COC_RANGE.
unsigned CocDraw();

// Opens a regular file for the layer readers, which seek back and forth in it: the stream reads
// with pread at a position of its own, so a seek stays in the process, and the file's status is
// taken once here. The file must not change while it is open. Null when szPath cannot be opened
// or is no regular file; fclose closes it.
std::FILE* OpenRead(const char* szPath);
// The status of the file fp has open: for a stream of OpenRead as it was at the opening, else
// asked of the system. false when it is not known.
bool FileStatus(std::FILE* fp, struct stat& st);

// File position and length of an open file (-1 when unknown).
std::int64_t Tell(std::FILE* fp);
bool Seek(std::FILE* fp, std::int64_t nOffset);
std::int64_t FileLength(std::FILE* fp);
// Bytes from the file's position to its end; 0 when unknown.
std::int64_t Remaining(std::FILE* fp);

// Reads one line of any length up to a line feed (not stored; a carriage return before it is
// dropped), keeping at most nKeep characters; false at the end of the file when nothing is left.
bool ReadLine(std::FILE* fp, std::string& line, std::size_t nKeep = std::string::npos);
// The leading KEY_SPAN characters of a line in upper case, where keys are looked for.
std::string KeySpan(std::string_view line);

// Takes the next value off the front of the text: values are separated by blanks and commas.
bool NextValue(std::string_view& text, std::string_view& value);
// A whole value as a finite number, independently of the process locale.
bool ParseReal(std::string_view value, double& result);
bool ParseInt(std::string_view value, int& result);
// The text after the first "/" of a line; false when there is none.
bool AfterSlash(std::string_view line, std::string_view& rest);

// Numbers as text, independently of the process locale: fixed with nDecimals, or an integer.
void AppendFixed(std::string& out, double value, int nDecimals);
void AppendInt(std::string& out, long long value);

template <typename T> void Put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T> bool Get(std::FILE* fp, T& value)
{
    return std::fread(&value, sizeof(T), 1, fp) == 1;
}

// Writes the bytes; false when they could not all be written.
bool Write(std::FILE* fp, const std::string& bytes);

} // namespace cli
