#pragma once

// How the simulated printer takes whole jobs, where the printer protocol leaves the firmware free
// (see SimReplyFormats.h for the single commands). CSimJobStore carries it out.
//
// Program buffer:
// - Program data ('/') is read as groups: '/', a record count, that many 20-byte records and,
//   when more follows, 2 spare bytes before the next group's '/' (every group starts with the
//   command's first byte, so data that new firmware gets shifted is read the same way). A
//   command of one group is the form of firmware above 320; older firmware sends groups of
//   three. Records beyond the buffer's room (SimJobConfig::nProgramRoom) are dropped and counted
//   as overflow.
// - CMD_FREE_SLOTS answers the room minus the records buffered, or 0 while a busy fault lasts.
// - CMD_CLEAR empties the buffer.
//
// Recording into an SD slot (streaming):
// - CMD_SD_PROGRAM slot, 1 starts recording into that slot, which is emptied first; before every
//   command the printer then takes up to SimJobConfig::nDrainPerCommand records from the head of
//   the buffer and appends them to the slot (kDrainAll: every record buffered). Recorded records
//   are not executed.
// - CMD_ROM '0' + n of a program the printer has, while recording, appends the program's records
//   (those set with SetRomProgramRecords, up to the first of type zero or below) to the buffer,
//   so they are recorded in order; nothing is loaded for CMD_START.
// - Once a drained PC_END has reached the slot and the buffer is empty, the printer status
//   (variable 16) becomes 1; until then it stays what the host set (19 while it sends).
//
// Pages (block transfer):
// - CMD_COMMIT slot, 14, int32 offset stores every record buffered since the last commit (a
//   page) into the slot from record offset x kRecordsPerOffsetUnit on, overwriting what was
//   there, empties the buffer and adds 1 to variable kHandshakeVariable at once. The byte 14 is
//   not interpreted.
//
// Running a slot:
// - CMD_SD_PROGRAM slot, 0 ends recording and selects the slot to run. CMD_START with no ROM
//   program loaded runs the selected slot from its first record: PC_SET_VAR records set their
//   variable, every record run is logged, and the run ends at the first PC_END (or the slot's
//   end) with the printer status 1 and the system state (variable 0) 3, idle.
// - Stepping mode (CSimJobStore::SetStepping, off by default): CMD_START with no ROM program
//   loaded starts the selected slot as a running program, status 2 and variable 0 = 2, which
//   runs its records only as the test steps it (CPrinterSimCore::RunRecords, RunToEnd) and ends
//   as above. CMD_PAUSE pauses it: nothing runs, variable 0 reads 3 (a paused, motionless
//   printer is idle), the program is kept. CMD_STOP ends a running program (status 1, variable
//   0 = 3) and keeps a paused one, which CMD_START resumes (status 2, variable 0 = 2) and
//   CMD_CLEAR drops.
// - Writing variable 55 (the SD program in use) as 0 ends recording: the printer's own buffer
//   is the program buffer again.
// - CPrinterSimCore::KeepRomBusy(n, k): after ROM program n has run, the next k reads of
//   variable 0 answer 2 (running).
// - Outside stepping mode, with SimJobConfig::nRunPerCommand (kRunAll: the whole run at
//   CMD_START) the run steps by itself: CMD_START runs that many records and every later command,
//   before it is handled, that many more, so the host sees the job's layer and percent variables
//   move as it polls. CMD_PAUSE and CMD_STOP act on such a run as in stepping mode.
// - Job-information blocks are SD blocks 100 + slot (CMD_SD_WRITE, CMD_SD_READ), kept as sent.
//
// Faults (each counted down by the commands it applies to):
// - ReportNoRoom(n): the next n CMD_FREE_SLOTS answer 0 (a busy printer).
// - ShortenPageCounts(n): in the next n blocks of kPagesPerBlock commits the first commit stores
//   its page but does not count it (the block reports 49).
// - FailHandshakeResets(n): the next n writes of variable kHandshakeVariable get no reply and
//   change nothing.
// - An unplug during a block is a fault of the USB side (CSimUsbBackend::UnplugAfterCommands,
//   UnplugAfterPages).

#include <cstdint>
#include <limits>

namespace SimJobFormats {

inline constexpr int kDrainAll = std::numeric_limits<int>::max();
inline constexpr int kRunAll = std::numeric_limits<int>::max();
// Record types the printer acts on: PC_END ends a run, PC_SET_VAR (int32 index, int32 value)
// sets a system variable.
inline constexpr std::int32_t kEndRecordType = 1;
inline constexpr std::int32_t kSetVarRecordType = 6;
// A page of 350 records advances the commit offset by 14.
inline constexpr int kRecordsPerOffsetUnit = 25;
inline constexpr int kHandshakeVariable = 193;
inline constexpr int kSystemStateVariable = 0;
inline constexpr int kStatusVariable = 16;
inline constexpr std::int32_t kSystemIdle = 3;
inline constexpr std::int32_t kSystemRunning = 2;
inline constexpr int kSdProgramVariable = 55;
inline constexpr std::int32_t kStatusReady = 1;
inline constexpr std::int32_t kStatusPrinting = 2;
inline constexpr std::uint8_t kProgramGroupSpareBytes = 2;
inline constexpr int kMaxRomRecords = 64;
inline constexpr int kPagesPerBlock = 50;

} // namespace SimJobFormats
