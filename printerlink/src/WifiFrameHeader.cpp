/*
 * Builds the frames that carry commands over Wi-Fi and converts their header to and from bytes.
 * Both public builders let BuildFrame size the buffer and store the header, then copy the command
 * in behind it.
 */
#include "printerlink/WifiFrameHeader.h"

#include "printerlink/ByteOrder.h"

#include <algorithm>

void WifiFrameHeader::Store(std::uint8_t* out) const
{
    le::Writer w(out);
    w.Next(nMagic[0]);
    w.Next(nMagic[1]);
    w.Next(nZero);
    w.Next(nType);
    w.Next(nLength);
    w.Next(nReserved[0]);
    w.Next(nReserved[1]);
}

// Fills all fields even when it returns false; only the two magic bytes are checked, so type and
// length are left to the caller.
bool WifiFrameHeader::Load(const std::uint8_t* in)
{
    le::Reader r(in);
    nMagic[0] = r.Next<std::uint8_t>();
    nMagic[1] = r.Next<std::uint8_t>();
    nZero = r.Next<std::uint8_t>();
    nType = r.Next<std::uint16_t>();
    nLength = r.Next<std::uint16_t>();
    nReserved[0] = r.Next<std::uint8_t>();
    nReserved[1] = r.Next<std::uint8_t>();
    return nMagic[0] == kMagic && nMagic[1] == kMagic;
}

namespace {

// Replaces the old content of frame, so the command must not point into it. nLength counts the
// payload without the header and has 16 bits.
void BuildFrame(std::uint16_t type, std::size_t payload, std::vector<std::uint8_t>& frame)
{
    frame.assign(WifiFrameHeader::kSize + payload, 0);
    WifiFrameHeader header;
    header.nType = type;
    header.nLength = static_cast<std::uint16_t>(payload);
    header.Store(frame.data());
}

} // namespace

void BuildWifiCommandFrame(const std::uint8_t* command, std::size_t length, std::vector<std::uint8_t>& frame)
{
    // A short command is padded up to the minimum with the zeros from BuildFrame, and nLength
    // includes them.
    BuildFrame(WifiFrameHeader::kTypeCommand, std::max(length, WifiFrameHeader::kMinCommandPayload), frame);
    std::copy(command, command + length, frame.begin() + WifiFrameHeader::kSize);
}

void BuildWifiProgramFrame(const std::uint8_t* command, std::size_t length, std::int32_t nPacketCounter,
                           std::vector<std::uint8_t>& frame)
{
    BuildFrame(WifiFrameHeader::kTypeProgram, length + sizeof(nPacketCounter), frame);
    std::copy(command, command + length, frame.begin() + WifiFrameHeader::kSize);
    // The counter follows the command directly: 10 command bytes give a payload of 14, with the
    // counter in its last four.
    le::Put(frame.data() + WifiFrameHeader::kSize + length, nPacketCounter);
}
