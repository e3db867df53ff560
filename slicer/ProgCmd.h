#pragma once

#include "slicer/ProgCmdType.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// One 20-byte record of a printer program: the type and 16 bytes of arguments whose layout the
// type decides. It travels to the printer byte for byte (program data, SD blocks) and comes back
// the same way from ROM programs, so its image is little-endian with the offsets asserted below.
// Every constructor starts from a zeroed record: bytes a type leaves reserved are always zero.
struct ProgCmd {
    std::int32_t nType;
    std::uint8_t abArgs[16];

    // A zeroed record of type 0 (what ends a ROM program).
    static ProgCmd Zeroed();
    static ProgCmd End();
    static ProgCmd Output(std::int32_t nPort, std::int32_t nValue);
    // Half of a move: X (A) and Y (B), or Z (A) and the extruder (B).
    static ProgCmd Move(float fSpeedA, float fPositionA, float fSpeedB, float fPositionB);
    // Each value is cut to its low 16 bits.
    static ProgCmd Segment(int nPeriods, int nPeriodTicks, int nV0x, int nV0y, int nV0e, int nAx, int nAy,
                           int nAe);
    static ProgCmd Param(std::int32_t nMilliseconds);
    static ProgCmd SetVar(std::int32_t nIndex, std::int32_t nValue);
    // A variable that holds a float (the current height): the value's 32 bits.
    static ProgCmd SetVarFloat(std::int32_t nIndex, float fValue);
    static ProgCmd LayerSetup();
    static ProgCmd RunRom(std::int32_t nProgram);

    // Argument field i (0..3) read as a 32-bit integer or float, and field i (0..7) as uint16.
    std::int32_t ArgInt32(int i) const;
    float ArgFloat(int i) const;
    std::uint16_t ArgUInt16(int i) const;
};

// A ROM program read back from the printer fills at most this many records (1280 bytes).
inline constexpr int kRomProgramRecords = 64;

static_assert(std::endian::native == std::endian::little, "program records are little-endian images");
static_assert(std::is_standard_layout_v<ProgCmd> && std::is_trivially_copyable_v<ProgCmd>);
static_assert(sizeof(ProgCmd) == 20);
static_assert(offsetof(ProgCmd, nType) == 0);
static_assert(offsetof(ProgCmd, abArgs) == 4);

// The argument layouts, each copied into abArgs as it stands.
struct ProgCmdOutputArgs {
    std::int32_t nPort;
    std::int32_t nValue;
    std::uint8_t abReserved[8];
};
struct ProgCmdMoveArgs {
    float fSpeedA;
    float fPositionA;
    float fSpeedB;
    float fPositionB;
};
struct ProgCmdSegmentArgs {
    std::uint16_t nPeriods;
    std::uint16_t nPeriodTicks;
    std::uint16_t nV0x;
    std::uint16_t nV0y;
    std::uint16_t nV0e;
    std::uint16_t nAx;
    std::uint16_t nAy;
    std::uint16_t nAe;
};
// PC_PARAM, PC_SET_VAR, PC_LAYER_SETUP and PC_RUN_ROM: up to three int32 values.
struct ProgCmdValueArgs {
    std::int32_t nValue[3];
    std::uint8_t abReserved[4];
};

static_assert(sizeof(ProgCmdOutputArgs) == 16 && offsetof(ProgCmdOutputArgs, nPort) == 0 &&
              offsetof(ProgCmdOutputArgs, nValue) == 4);
static_assert(sizeof(ProgCmdMoveArgs) == 16 && offsetof(ProgCmdMoveArgs, fSpeedA) == 0 &&
              offsetof(ProgCmdMoveArgs, fPositionA) == 4 && offsetof(ProgCmdMoveArgs, fSpeedB) == 8 &&
              offsetof(ProgCmdMoveArgs, fPositionB) == 12);
static_assert(sizeof(ProgCmdSegmentArgs) == 16 && offsetof(ProgCmdSegmentArgs, nPeriods) == 0 &&
              offsetof(ProgCmdSegmentArgs, nPeriodTicks) == 2 && offsetof(ProgCmdSegmentArgs, nV0x) == 4 &&
              offsetof(ProgCmdSegmentArgs, nV0y) == 6 && offsetof(ProgCmdSegmentArgs, nV0e) == 8 &&
              offsetof(ProgCmdSegmentArgs, nAx) == 10 && offsetof(ProgCmdSegmentArgs, nAy) == 12 &&
              offsetof(ProgCmdSegmentArgs, nAe) == 14);
static_assert(sizeof(ProgCmdValueArgs) == 16 && offsetof(ProgCmdValueArgs, nValue) == 0);
