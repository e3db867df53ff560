#pragma once

// Every choice the simulated printer makes where the printer protocol leaves the firmware free,
// in one place. The protocol fixes the command bytes, the request layouts and the replies that
// the host reads (an int32 firmware version for CMD_CONNECT, an int32 for CMD_GET_VAR, the
// count byte of CMD_SD_WRITE, ...); what follows is only what it leaves open.
//
// - Replies that the host reads and drops ("ignored": CMD_CLEAR, CMD_JOG_TO, CMD_OUTPORT,
//   CMD_PAUSE, CMD_STOP, CMD_SET_VAR, CMD_START, CMD_JOG, CMD_SD_PROGRAM, CMD_STOP_MOTOR) are
//   the one byte kAcknowledgement.
// - An unknown command byte, or a request too short for its command, gets no reply at all (the
//   host's read then times out), and changes nothing.
// - Core replies carry no transport framing: a Wi-Fi side appends its own final 0x06 (see the
//   Wi-Fi side below).
// - CMD_MOTOR_POS answers the int32 position in steps followed by the one byte
//   kMotorPosTrailer (the host reads the int32 that ends one byte before the reply's end).
// - CMD_ROM '0' + n answers int32 1 for a ROM program the printer has (kRomPrograms), else 0;
//   80 + n (kRomRecordRequest + n) with an index answers one 20-byte record: record `index` of
//   the program's records set by a test (SetRomProgramRecords), else int32 type 0 and 16 zero
//   bytes.
// - CMD_JOB "BA" answers the stopped layer (0 = none); "RE" answers 1 when there was a
//   stopped job (which is then resumed and forgotten), else 0.
// - Program data, CMD_FREE_SLOTS, CMD_COMMIT, CMD_SD_PROGRAM, and CMD_START without a loaded ROM
//   program (whole jobs): SimJobFormats.h. CMD_FREE_SLOTS answers kProgramCapacity minus the
//   records buffered unless a test configures another room.
// - CMD_SD_READ of a block never written answers zero bytes of the asked length; a length above
//   60 gets no reply. CMD_SD_WRITE with a length above 60 answers count 0 and stores nothing.
// - CMD_INPORT answers '0' or '1': for port kProbePort the height probe (below), for every other
//   port bit `port` of variable 87.
// - The height probe (PrinterSimConfig::probe): X, Y and the nozzle height are the motor steps of
//   axes 0, 1 and 2 over kStepsPerUnit, the height negated. Within kSwitchReach mm of the switch
//   point in X and in Y the probe is the nozzle-height switch: '1' at rest, '0' once the height is
//   at or above the switch height. Anywhere else it is over the plate and touches while the
//   height is at or above the plate's surface under X and Y: '1' touching, '0' at rest; on model
//   code kInvertedProbeModel '0' touching and '1' at rest, and it senses the plate only while
//   output port kProbeEnablePort is 1 (bit 17 of variable 86).
// - The switch point, unless configured, is where the host measures the nozzle height on the
//   model (DefaultSwitchPoint).
// - SetPositionReadsFail: CMD_MOTOR_POS gets no reply. SetMotionHeld: CMD_JOG and CMD_JOG_TO
//   are acknowledged and move nothing (a printer whose motion is stuck).
// - CMD_OUTPORT sets or clears bit `port` of variable 86.
// - CMD_JOG and CMD_JOG_TO move the axis at once, to the nearest whole motor step; CMD_START
//   runs the buffered program at once (variable 0 stays 3, idle).
// - CMD_RECORD 3 answers the int32 total print time in seconds (0 for a new printer).
// - Initial system variables: kInitialVariables; all others read 0.
// - CMD_ROM '0' + n loads program n, CMD_CLEAR unloads it, and CMD_START runs the loaded
//   program at once: program 0 (initialise) sets variable 16 to 1 (ready); every program run is
//   recorded.
// - A heater that is on (variables 20, 21, 22) holds its sensor (variables 6, 7, 8, float) at
//   its target (variables 57, 58, 59, whole degrees); one turned off keeps its last temperature.
// - CMD_CARTRIDGE answers the result byte kCartridgeAccepted; its fields are kept as sent.
// - CMD_RECORD 1 answers the 63-byte status record built from the variables as the host builds
//   it over USB; the axis positions are the motor steps over the configured steps per unit, and
//   the two reserved int32 are -1.
// - CMD_RECORD 2 answers the 40-byte cartridge record, kInitialCartridge until a test sets
//   another.
// - CMD_INFO 'w' (over USB) answers a sequence of replies: kAcknowledgement; the 28-byte
//   identity; the model name as text without NUL; the 56-byte geometry (nine floats, 16 zero
//   bytes, int32 profile count at 52); per profile its name as text, its values 0 to 14 and its
//   values 15 to 29 as floats; kAcknowledgement. A name text is never an empty reply: an empty
//   name is sent as one NUL byte. Every configured profile is sent, even more than ten.
// - CMD_INFO 0 (over Wi-Fi) answers one reply of kWifiInfoSize bytes: identity, model name in
//   64 bytes (cut to 63), geometry at 92, profile count at 144 (all configured profiles, even
//   more than fit), and ten profile slots of 136 bytes from 148 (name cut to 15 bytes and NUL,
//   30 floats); unused slots are zero. Another request byte gets no reply.
// - Identity: float info version, int32 model code, int32 nozzle count (the configured count;
//   USB hosts derive theirs from the nozzle type), int32 hardware version, float second info
//   version, int32 serial number, int32 nozzle type.
//
// Wi-Fi module (requests 0x80 to 0x87; only while the firmware shifts no command bytes, since
// above 500 the printer takes 0x80 for the shifted CMD_GET_VAR and answers it as one):
// - Every reply is the request's code, a status byte, then data. The status byte is 0 except
//   in the answers to the join (kModuleJoined) and to the access-mode write
//   (kModuleModeAccepted).
// - 0x80 scan: 3 bytes, byte 2 the number of networks seen (at most 255) or a scripted count.
// - 0x81 entry i: 2 + 42 bytes: kModuleEntrySignal, kModuleEntryChannel, two zero bytes, the
//   32-byte name (no terminator when it is 32 long), then the BSSID 02:00:00:00:00:i. An index
//   beyond the networks seen gets no reply.
// - 0x82 join block: 3 bytes, byte 2 kModuleBlockAccepted, or 1 when set to refuse.
// - 0x83 join: 2 bytes when the name is a network seen and the password its own; otherwise no
//   reply (the host's wait runs out), or, when set to answer failed joins, 2 bytes with status 0.
// - 0x84 connection status: 2 + 58 bytes, the status record of the host's pages: while joined
//   the module's address, netmask and gateway at 0, 4 and 8 and its DNS server at 16 (each a
//   32-bit little-endian number whose most significant byte is the first octet:
//   kModuleAddress, kModuleNetmask, kModuleGateway, kModuleDns), the network's name in the 32
//   bytes from 26 (no terminator when it is 32 long); all zeros while none is joined.
// - 0x86 access-mode write: 2 bytes; the 25-byte record is kept. 0x87 access-mode read: 2 + 25
//   bytes, the record kept (zeros at first).
// - A stray reply, when one is asked for, is kModuleStrayCode and a zero byte (no request uses
//   that code).
// - A request shorter than its code needs, or any other code from 0x80 to 0x8F, gets no reply.
//
// The Wi-Fi side (CSimWifiServer):
// - It stands in for the connection a printer makes back to the host: a test connects to it on
//   127.0.0.1 and hands that socket to the link.
// - A frame whose first two bytes are not F0 F0 closes the connection (the stream can no longer
//   be followed); frames of other types than program data and command are read and ignored.
// - Program-data frames (0x2010) are counted in variable kWifiPacketsVariable and their
//   command (the payload without its int32 packet counter) goes to the core; program data that
//   new firmware receives shifted comes in command frames and is not counted.
// - Every reply goes out followed by kAcknowledgement, except replies whose own format ends
//   with it (EndsWithAcknowledgement): a second one would stay in the stream and end the next
//   reply early.
// - Faults (each once, in the order given, on the next replies): a reply dropped, split into two
//   writes, or the connection closed in its place; each may wait for the n-th next
//   command of a given code (a command without a reply, such as a page commit, arms it for the
//   next reply).
//
// Discovery and connect service (CSimDiscoveryResponder), UDP on 127.0.0.1:
// - A discovery request (0x1001, 18 bytes) gets one announcement (0x4001, 128 bytes: serial,
//   key high, type, lock at 12, has-host at 14, the name in UTF-16LE at 64, all else zero),
//   sent to the address of the listener the request carries and to the UDP port it carries.
// - A connect request (0x1002, 76 bytes) is recorded (host identifier, host name). A password
//   other than the printer's (8 bytes, zero-padded) gets a state reply (0x4002, the u16 code)
//   kStatePasswordError at that address and port; a configured refusal gets its code there; a
//   silent printer sends nothing; otherwise the printer connects by TCP to the listener the
//   request carries and the Wi-Fi side serves that connection in place of its current one.
// - Requests of other types or lengths, malformed frames, and requests that carry an address
//   outside 127.0.0.0/8 get nothing.
// - Knobs: announce only from the k-th discovery request on; kJunkByte bytes before every
//   frame; answers sent from a second socket of another port (which takes requests too);
//   connections back to the host opened from another loopback address.
//
// Job stepping (CSimJobStepper, attached to a core; the program kestrune-printer-sim uses one),
// once a started slot has run:
// - The job's layers are the highest value its records set into variable 10 (current layer). It
//   is at layer 1 at once; paced, it moves one layer on per layer time (30 s divided by the
//   program's pace); stepped by hand, one layer per step. The step after the last layer ends it.
// - While it runs: variable 0 is 2 (running), 16 KS_PRINTING, 10 the layer stepped to, 76 the
//   percent of layers done, 77 the remaining time in whole minutes (layers left times the layer
//   time). CMD_PAUSE holds the stepping and CMD_START resumes it, setting these again (the core
//   runs the slot anew on every start); CMD_STOP, and the end of the last layer, leave 0 at 3
//   (idle), 16 at 1 (ready) and 77 at 0. A start after that prints the selected slot again.

#include "printerlink/PrinterCommand.h"
#include "printerlink/tagCartridgeInfo.h"
#include "tools/printer-sim/PrinterSimConfig.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace SimReplyFormats {

inline constexpr std::uint8_t kAcknowledgement = 0x06;
inline constexpr std::uint8_t kMotorPosTrailer = 0x06;
inline constexpr std::int32_t kProgramCapacity = 20000;
inline constexpr int kProgramRecordSize = 20;
inline constexpr std::uint8_t kRomRecordRequest = 80;
inline constexpr int kMaxSdBlockLength = 60;

inline constexpr std::uint8_t kCartridgeAccepted = 1;

inline constexpr std::uint8_t kModuleJoined = 1;
inline constexpr std::uint8_t kModuleModeAccepted = 1;
inline constexpr std::uint8_t kModuleBlockAccepted = 0;
inline constexpr std::uint8_t kModuleEntrySignal = 60;
inline constexpr std::uint8_t kModuleEntryChannel = 6;
inline constexpr std::uint8_t kModuleStrayCode = 0x85;
// Octets in dotted order.
inline constexpr std::array<std::uint8_t, 4> kModuleAddress = {192, 168, 1, 23};
inline constexpr std::array<std::uint8_t, 4> kModuleNetmask = {255, 255, 255, 0};
inline constexpr std::array<std::uint8_t, 4> kModuleGateway = {192, 168, 1, 1};
inline constexpr std::array<std::uint8_t, 4> kModuleDns = {8, 8, 8, 8};
inline constexpr int kWifiInfoSize = 1508;
inline constexpr int kWifiPacketsVariable = 192;

inline constexpr std::uint16_t kDiscoverType = 0x1001;
inline constexpr std::uint16_t kConnectType = 0x1002;
inline constexpr std::uint16_t kAnnounceType = 0x4001;
inline constexpr std::uint16_t kStateType = 0x4002;
inline constexpr std::size_t kDiscoverPayloadSize = 18;
inline constexpr std::size_t kConnectPayloadSize = 76;
inline constexpr std::size_t kConnectHostIdOffset = 18;
inline constexpr std::size_t kConnectHostNameOffset = 34;
inline constexpr std::size_t kConnectHostNameSize = 32;
inline constexpr std::size_t kConnectPasswordOffset = 66;
inline constexpr std::size_t kConnectPasswordSize = 8;
inline constexpr std::size_t kAnnouncePayloadSize = 128;
inline constexpr std::size_t kAnnounceNameOffset = 64;
inline constexpr std::uint16_t kStatePasswordError = 272;
inline constexpr std::uint8_t kJunkByte = 0x5A;

// Nozzle 1 holds PLA with 800 g left of a 1 kg cartridge, nozzle 2 ABS with 500 g left.
inline constexpr tagCartridgeInfo kInitialCartridge = [] {
    tagCartridgeInfo c;
    c.nCounter1 = 200000;
    c.nCounter2 = 0;
    c.nMaterialType1 = 1;
    c.nRemaining1 = 800000;
    c.nUsed1 = 200000;
    c.nMaterialType2 = 0;
    c.nRemaining2 = 500000;
    c.nUsed2 = 0;
    return c;
}();

// Commands whose reply (unshifted command byte) ends with the printer's acknowledgement.
constexpr bool EndsWithAcknowledgement(std::uint8_t nCommand)
{
    switch (nCommand) {
    case CMD_CLEAR:
    case CMD_JOG_TO:
    case CMD_OUTPORT:
    case CMD_PAUSE:
    case CMD_STOP:
    case CMD_SET_VAR:
    case CMD_START:
    case CMD_JOG:
    case CMD_SD_PROGRAM:
    case CMD_STOP_MOTOR:
    case CMD_MOTOR_POS:
        return true;
    default:
        return false;
    }
}

inline constexpr int kProbePort = 7;
inline constexpr int kProbeEnablePort = 17;
inline constexpr std::int32_t kInvertedProbeModel = 10105;
inline constexpr double kSwitchReach = 1.0;

// Where the nozzle-height switch sits unless configured: (-123, 61) on model code 10112,
// (1, -196) on 10004 and 10105, else 3 mm left of the build area, halfway along Y.
inline std::array<double, 2> DefaultSwitchPoint(const PrinterSimConfig& config)
{
    switch (config.nModelCode) {
    case 10112:
        return {-123.0, 61.0};
    case 10004:
    case 10105:
        return {1.0, -196.0};
    default:
        return {config.geometry[0] - 3.0,
                (config.geometry[2] + static_cast<double>(config.geometry[3])) / 2.0};
    }
}

inline constexpr std::array<int, 11> kRomPrograms = {0, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13};

// Motor steps per mm of X, Y, Z and the extruder, as the default printer description.
inline constexpr std::array<double, 4> kStepsPerUnit = {644.0, 644.0, 644.0, 40.0};

// {index, value}: variable 0 idle (3), 16 ready (1), 75 timer of 50000000 ticks per second,
// 42/43/54 nozzle-change, travel and retract times in ms.
inline constexpr std::array<std::pair<int, std::int32_t>, 6> kInitialVariables = {{
    {0, 3},
    {16, 1},
    {75, 50000000},
    {42, 2000},
    {43, 300},
    {54, 150},
}};

} // namespace SimReplyFormats
