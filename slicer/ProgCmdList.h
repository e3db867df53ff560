#pragma once

#include "geometry/KS_CList.h"
#include "slicer/ProgCmd.h"

#include <array>
#include <vector>

// The records of a job on their way to the printer: each is allocated singly on the heap, and
// whoever removes one from the list (to send it, or to discard the list) deletes it.
using ProgCmdList = KS_CList<ProgCmd*, ProgCmd*>;

// A PC_MOVE argument that leaves its axis untouched: the axis goes out with speed 0 and
// position 0.
inline constexpr double kUntouchedAxis = -1e10;
// The speed of Z and the extruder in every move pair.
inline constexpr float kAxisMoveSpeed = 10000.0f;

// Appends a heap copy of cmd.
void AppendProgCmd(ProgCmdList& records, const ProgCmd& cmd);
// Deletes every record and empties the list.
void FreeProgCmds(ProgCmdList& records);
// Moves every record of from to the end of to (their ownership with them).
void MoveProgCmds(ProgCmdList& from, ProgCmdList& to);

// A travel: X and Y at -dXYSpeed, Z at -10000, the extruder always at +10000 (position 0 when
// e is kUntouchedAxis); any of x, y, z may be kUntouchedAxis.
std::array<ProgCmd, 2> TravelMove(double x, double y, double z, double e, double dXYSpeed);
void AppendTravelMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed);
// A plain move: X and Y at +dXYSpeed, Z and the extruder at +10000; any axis may be
// kUntouchedAxis.
std::array<ProgCmd, 2> PlainMove(double x, double y, double z, double e, double dXYSpeed);
void AppendPlainMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed);

// Runs ROM program nProgram at this point of the job. With block transfer (the job goes to the
// SD card block by block) the printer cannot run its own copy, so the records of pRom (as read
// by GetRomProg, kRomProgramRecords of them) are inlined in order up to the first record whose
// type is zero or negative; otherwise one PC_RUN_ROM {nProgram} is appended.
std::vector<ProgCmd> RomProgramRecords(int nProgram, const ProgCmd* pRom, bool bBlockTransfer);
void AppendRomProgram(ProgCmdList& records, int nProgram, const ProgCmd* pRom, bool bBlockTransfer);

// The closing records of every job: platform heater off, the job-end program (ROM 5, inlined from
// pJobEndRom under block transfer) and three PC_END.
std::vector<ProgCmd> JobTailRecords(const ProgCmd* pJobEndRom, bool bBlockTransfer);
void AppendJobTail(ProgCmdList& records, const ProgCmd* pJobEndRom, bool bBlockTransfer);
