#pragma once

#include <cstdint>

// The record types of the printer's motion and control programs (ProgCmd::nType). A type of zero
// or below never occurs inside a job; in a ROM program read back from the printer it ends the
// program.
enum ProgCmdType : std::int32_t {
    PC_END = 1,         // end of the program; three of them close every job
    PC_OUTPUT = 2,      // int32 port, int32 value
    PC_MOVE = 3,        // float32 speed A, position A, speed B, position B
    PC_SEGMENT = 4,     // eight uint16: N, P, V0x, V0y, V0e, Ax, Ay, Ae
    PC_PARAM = 5,       // int32 milliseconds to wait
    PC_SET_VAR = 6,     // int32 system variable index, int32 value
    PC_LAYER_SETUP = 7, // int32 18, 1, 61
    PC_RUN_ROM = 10,    // int32 ROM program number
};
