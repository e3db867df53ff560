#pragma once

#include "slicer/ProgCmd.h"

// The highest ROM program number the printer addresses.
inline constexpr int kMaxRomProgram = 31;

// Reads ROM program n (0..kMaxRomProgram) of the connected printer into pOut, which must hold
// kRomProgramRecords records, one exchange per record. Stops at the first record whose type is
// zero or negative, at a failed exchange, or at a reply shorter than a record; that record of
// pOut then becomes a zeroed record of type -1 (a record of type zero or below keeps its
// arguments). Returns the number of valid records (0..64); when all 64 are valid no terminator
// is written. A null pOut or a program number out of range reads nothing and returns 0 (with
// pOut, its first record becomes the terminator).
int GetRomProg(int n, ProgCmd* pOut);
