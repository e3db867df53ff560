/*
 * Builds fixed-size printer commands and reads their arguments back. The factories start from a
 * zeroed record and copy a typed argument struct over its raw bytes; the readers copy bytes out
 * again without looking at nType, so the caller has to know which layout applies.
 */
#include "slicer/ProgCmd.h"

namespace {

// PC_LAYER_SETUP always carries these three values.
constexpr std::int32_t kLayerSetupValues[3] = {18, 1, 61};

template <typename Args> ProgCmd WithArgs(ProgCmdType nType, const Args& args)
{
    // Each argument struct must fill abArgs exactly, so the copy neither overruns it nor leaves
    // part of it unset.
    static_assert(sizeof(Args) == sizeof(ProgCmd::abArgs));
    ProgCmd cmd = ProgCmd::Zeroed();
    cmd.nType = nType;
    std::memcpy(cmd.abArgs, &args, sizeof args);
    return cmd;
}

ProgCmd WithValues(ProgCmdType nType, std::int32_t n0, std::int32_t n1 = 0, std::int32_t n2 = 0)
{
    return WithArgs(nType, ProgCmdValueArgs{{n0, n1, n2}, {}});
}

std::uint16_t Low16(int n)
{
    // Keeps the low 16 bits: -2 travels as 65534, and 65537 silently becomes 1.
    return static_cast<std::uint16_t>(n);
}

} // namespace

ProgCmd ProgCmd::Zeroed()
{
    ProgCmd cmd;
    // Clears padding bytes as well, which setting the members one by one would not guarantee.
    std::memset(&cmd, 0, sizeof cmd);
    return cmd;
}

ProgCmd ProgCmd::End()
{
    ProgCmd cmd = Zeroed();
    cmd.nType = PC_END;
    return cmd;
}

ProgCmd ProgCmd::Output(std::int32_t nPort, std::int32_t nValue)
{
    return WithArgs(PC_OUTPUT, ProgCmdOutputArgs{nPort, nValue, {}});
}

ProgCmd ProgCmd::Move(float fSpeedA, float fPositionA, float fSpeedB, float fPositionB)
{
    return WithArgs(PC_MOVE, ProgCmdMoveArgs{fSpeedA, fPositionA, fSpeedB, fPositionB});
}

ProgCmd ProgCmd::Segment(int nPeriods, int nPeriodTicks, int nV0x, int nV0y, int nV0e, int nAx, int nAy,
                         int nAe)
{
    return WithArgs(PC_SEGMENT,
                    ProgCmdSegmentArgs{Low16(nPeriods), Low16(nPeriodTicks), Low16(nV0x), Low16(nV0y),
                                       Low16(nV0e), Low16(nAx), Low16(nAy), Low16(nAe)});
}

ProgCmd ProgCmd::Param(std::int32_t nMilliseconds)
{
    return WithValues(PC_PARAM, nMilliseconds);
}

ProgCmd ProgCmd::SetVar(std::int32_t nIndex, std::int32_t nValue)
{
    return WithValues(PC_SET_VAR, nIndex, nValue);
}

ProgCmd ProgCmd::SetVarFloat(std::int32_t nIndex, float fValue)
{
    // The bits travel unchanged in an integer slot, so 1.0f is stored as 1065353216 and
    // ArgFloat(1) returns 1.0f.
    return WithValues(PC_SET_VAR, nIndex, std::bit_cast<std::int32_t>(fValue));
}

ProgCmd ProgCmd::LayerSetup()
{
    return WithValues(PC_LAYER_SETUP, kLayerSetupValues[0], kLayerSetupValues[1], kLayerSetupValues[2]);
}

ProgCmd ProgCmd::RunRom(std::int32_t nProgram)
{
    return WithValues(PC_RUN_ROM, nProgram);
}

std::int32_t ProgCmd::ArgInt32(int i) const
{
    std::int32_t nValue;
    // Here i counts 4-byte slots and is not checked. Copying bytes avoids alignment and aliasing
    // trouble.
    std::memcpy(&nValue, abArgs + 4 * i, sizeof nValue);
    return nValue;
}

float ProgCmd::ArgFloat(int i) const
{
    return std::bit_cast<float>(ArgInt32(i));
}

std::uint16_t ProgCmd::ArgUInt16(int i) const
{
    std::uint16_t nValue;
    // Here i counts 2-byte slots, so 3 reads bytes 6 and 7.
    std::memcpy(&nValue, abArgs + 2 * i, sizeof nValue);
    return nValue;
}
