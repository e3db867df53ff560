#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace printing_test {

using Commands = std::vector<std::vector<std::uint8_t>>;

// One axis move as the printer received it (CMD_JOG: a distance, CMD_JOG_TO: a position).
struct Move {
    int nAxis;
    float fSpeed;
    float fValue;

    bool operator==(const Move&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Move& move);

// The moves of this command byte among the commands, in order.
std::vector<Move> Moves(const Commands& commands, std::uint8_t nCommand);
int CountCommands(const Commands& commands, std::uint8_t nCommand);
// Stops of this one axis (CMD_STOP_MOTOR).
int CountAxisStops(const Commands& commands, int nAxis);
// Reads (CMD_GET_VAR) and writes (CMD_SET_VAR) of one system variable.
int CountVariableReads(const Commands& commands, int nIndex);
int CountVariableWrites(const Commands& commands, int nIndex);

} // namespace printing_test
