/*
 * Picks moves out of the raw byte commands the simulated printer received and counts commands by
 * their leading bytes. Byte 0 is the command, so CountCommands() needs every entry to be
 * non-empty; the others check the length before reading further.
 */
#include "PrinterOperationsSupport.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"

#include <algorithm>

namespace printing_test {

namespace {

template <class Match> int CountIf(const Commands& commands, Match match)
{
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), match));
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Move& move)
{
    return out << "{axis " << move.nAxis << ", speed " << move.fSpeed << ", " << move.fValue << "}";
}

std::vector<Move> Moves(const Commands& commands, std::uint8_t nCommand)
{
    std::vector<Move> moves;
    // Layout: byte 1 is the axis, bytes 2 to 5 the speed, 6 to 9 the value, hence the minimum of
    // 10; shorter commands are skipped.
    for (const auto& command : commands)
        if (command.size() >= 10 && command[0] == nCommand)
            moves.push_back({command[1], ReadFloat32LE(&command[2]), ReadFloat32LE(&command[6])});
    return moves;
}

int CountCommands(const Commands& commands, std::uint8_t nCommand)
{
    return CountIf(commands, [nCommand](const auto& command) { return command[0] == nCommand; });
}

int CountAxisStops(const Commands& commands, int nAxis)
{
    // A stop names its axis as an ASCII digit, '2' for axis 2, where moves carry the plain number.
    return CountIf(commands, [nAxis](const auto& command) {
        return command.size() >= 2 && command[0] == CMD_STOP_MOTOR && command[1] == '0' + nAxis;
    });
}

int CountVariableReads(const Commands& commands, int nIndex)
{
    return CountIf(commands, [nIndex](const auto& command) {
        return command.size() >= 2 && command[0] == CMD_GET_VAR && command[1] == nIndex;
    });
}

int CountVariableWrites(const Commands& commands, int nIndex)
{
    return CountIf(commands, [nIndex](const auto& command) {
        return command.size() >= 2 && command[0] == CMD_SET_VAR && command[1] == nIndex;
    });
}

} // namespace printing_test
