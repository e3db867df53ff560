/*
 * Assembles command lists for axis moves, ROM programs and the end of a job. Sequences are first
 * made as plain values and then appended as heap copies that the list's holder owns. FreeProgCmds
 * therefore has to release them, and MoveProgCmds passes that ownership on to another list.
 */
#include "slicer/ProgCmdList.h"

#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"

namespace {

constexpr int kJobEndRecords = 3;

float AxisPosition(double d)
{
    // The comparison is exact, so callers must pass kUntouchedAxis itself and not a computed value
    // near it.
    return d == kUntouchedAxis ? 0.0f : static_cast<float>(d);
}

float AxisSpeed(double d, float fSpeed)
{
    return d == kUntouchedAxis ? 0.0f : fSpeed;
}

} // namespace

void AppendProgCmd(ProgCmdList& records, const ProgCmd& cmd)
{
    records.AddTail(new ProgCmd(cmd));
}

void FreeProgCmds(ProgCmdList& records)
{
    while (!records.IsEmpty())
        delete records.RemoveHead();
}

void MoveProgCmds(ProgCmdList& from, ProgCmdList& to)
{
    if (to.IsEmpty()) {
        to.Swap(from);
        return;
    }
    to.AddTail(&from);
    // Both lists hold the same pointers at this moment; emptying the source leaves each record
    // with one owner.
    from.RemoveAll();
}

std::array<ProgCmd, 2> TravelMove(double x, double y, double z, double e, double dXYSpeed)
{
    // Unlike in PlainMove, the speeds of x, y and z go out negated, and e keeps its speed even
    // when it is kUntouchedAxis.
    const auto fXY = static_cast<float>(-dXYSpeed);
    return {ProgCmd::Move(AxisSpeed(x, fXY), AxisPosition(x), AxisSpeed(y, fXY), AxisPosition(y)),
            ProgCmd::Move(AxisSpeed(z, -kAxisMoveSpeed), AxisPosition(z), kAxisMoveSpeed, AxisPosition(e))};
}

void AppendTravelMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed)
{
    for (const ProgCmd& record : TravelMove(x, y, z, e, dXYSpeed))
        AppendProgCmd(records, record);
}

std::array<ProgCmd, 2> PlainMove(double x, double y, double z, double e, double dXYSpeed)
{
    const auto fXY = static_cast<float>(dXYSpeed);
    // One record carries two axes, so x and y come first and z and e follow in the second.
    return {ProgCmd::Move(AxisSpeed(x, fXY), AxisPosition(x), AxisSpeed(y, fXY), AxisPosition(y)),
            ProgCmd::Move(AxisSpeed(z, kAxisMoveSpeed), AxisPosition(z), AxisSpeed(e, kAxisMoveSpeed),
                          AxisPosition(e))};
}

void AppendPlainMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed)
{
    for (const ProgCmd& record : PlainMove(x, y, z, e, dXYSpeed))
        AppendProgCmd(records, record);
}

std::vector<ProgCmd> RomProgramRecords(int nProgram, const ProgCmd* pRom, bool bBlockTransfer)
{
    std::vector<ProgCmd> program;
    // Without block transfer a single record names the program. With it the program's records are
    // copied in, up to the first type that is not positive, which is left out; a null pRom then
    // gives no records.
    if (!bBlockTransfer)
        program.push_back(ProgCmd::RunRom(nProgram));
    else if (pRom)
        for (int i = 0; i < kRomProgramRecords && pRom[i].nType > 0; ++i)
            program.push_back(pRom[i]);
    return program;
}

void AppendRomProgram(ProgCmdList& records, int nProgram, const ProgCmd* pRom, bool bBlockTransfer)
{
    for (const ProgCmd& record : RomProgramRecords(nProgram, pRom, bBlockTransfer))
        AppendProgCmd(records, record);
}

std::vector<ProgCmd> JobTailRecords(const ProgCmd* pJobEndRom, bool bBlockTransfer)
{
    // The heater variable is set to 0 before the ROM program, and the end records come last.
    // Without block transfer this makes 1 + 1 + 3 = 5 records.
    std::vector<ProgCmd> tail{ProgCmd::SetVar(SV_HEATER_PLATFORM, 0)};
    const std::vector<ProgCmd> program = RomProgramRecords(ROM_JOB_END, pJobEndRom, bBlockTransfer);
    tail.insert(tail.end(), program.begin(), program.end());
    tail.insert(tail.end(), kJobEndRecords, ProgCmd::End());
    return tail;
}

void AppendJobTail(ProgCmdList& records, const ProgCmd* pJobEndRom, bool bBlockTransfer)
{
    for (const ProgCmd& record : JobTailRecords(pJobEndRom, bBlockTransfer))
        AppendProgCmd(records, record);
}
