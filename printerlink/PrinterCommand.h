#pragma once

#include <cstdint>

// The first byte of every printer command. The comment after each name gives the rest of the
// request and what the printer answers. Every command except CMD_PROGRAM and CMD_COMMIT is
// answered by exactly one reply, which the exchange always reads (replies marked "ignored" are
// read and dropped by the callers).
enum PrinterCommand : std::uint8_t {
    CMD_CONNECT = 0x01,   // one zero byte; int32 firmware version
    CMD_SD_WRITE = '"',   // block byte, length byte (at most 60), data; byte: count written
    CMD_SD_READ = '#',    // block byte, length byte (at most 60); the block's bytes
    CMD_CARTRIDGE = '.',  // 0x80 and the cartridge fields (22 bytes in all); result byte
    CMD_PROGRAM = '/',    // record count byte, 20-byte program records; no reply
    CMD_CLEAR = 'C',      // nothing; ignored
    CMD_SYSFUNC = 'D',    // 0x04 (read the function mask) or 0x05 and an int32 mask; int32 mask
    CMD_FREE_SLOTS = 'F', // nothing; int32 number of records the printer can take
    CMD_INPORT = 'I',     // '0' + port; one ASCII digit
    CMD_JOG_TO = 'J',     // axis byte, float32 speed, float32 position; ignored
    CMD_ROM = 'L',        // '0' + n, or 80 + n and an index byte; int32 result, or one record
    CMD_JOB = 'N',        // "BA" (stopped layer) or "RE" (resume the stopped job); int32
    CMD_OUTPORT = 'O',    // '0' + port, '0' + value; ignored
    CMD_PAUSE = 'P',      // nothing; ignored
    CMD_INFO = 'R',       // 'w' over USB, 0 over Wi-Fi; the printer description
    CMD_STOP = 'S',       // nothing; ignored
    CMD_SET_VAR = 'V',    // index byte, int32 value; ignored
    CMD_START = 'X',      // nothing; ignored
    CMD_COMMIT = 'c',     // job slot byte, the byte 14, int32 page offset; no reply
    CMD_JOG = 'j',        // axis byte, float32 speed, float32 distance; ignored
    CMD_SD_PROGRAM = 'l', // slot byte, flag byte; ignored
    CMD_MOTOR_POS = 'p',  // '0' + axis; int32 steps ending one byte before the reply's end
    CMD_RECORD = 'r',     // 1 status (64-byte request), 2 cartridge (50-byte request), 3 print time
    CMD_STOP_MOTOR = 's', // '0' + axis, 0; ignored
    CMD_GET_VAR = 'v',    // index byte; int32 value
};

// The longest command the exchange sends, in bytes; also the size of one USB reply.
inline constexpr int kMaxCommandLength = 2048;

// Firmware above this version expects every command byte increased by kCommandShift on the wire,
// except CMD_CONNECT, which goes out unshifted so that any printer can be connected before its
// firmware version is known.
inline constexpr int kNewFirmwareVersion = 500;
inline constexpr std::uint8_t kCommandShift = 10;

// True for the commands that the printer answers with one reply.
constexpr bool CommandExpectsReply(std::uint8_t nCommand)
{
    return nCommand != CMD_PROGRAM && nCommand != CMD_COMMIT;
}
