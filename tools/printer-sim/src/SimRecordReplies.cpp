/*
 * Serialises the printer's configuration and its live variables into byte records. The USB
 * description is a sequence of separate replies, while the WiFi description places the same kinds
 * of data at fixed offsets in one zero-filled buffer. Both go through the same identity and
 * geometry writers, so a change there alters both formats. The status record is computed from the
 * variable map, the motor steps and the geometry. The small writers rely on the caller to pass a
 * large enough buffer.
 */
#include "SimRecordReplies.h"

#include "printerlink/ByteOrder.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace SimRecordReplies {

namespace {

constexpr std::size_t kIdentitySize = 28;
constexpr std::size_t kGeometrySize = 56;
constexpr std::size_t kWifiModelAt = 28;
constexpr std::size_t kWifiModelSize = 64;
// Each block starts where the one before ends: 28 + 64 = 92, then 92 + 56 = 148. Resizing one
// means moving all that follow.
constexpr std::size_t kWifiGeometryAt = 92;
constexpr std::size_t kWifiProfilesAt = 148;
// A 16-byte name and 30 four-byte floats: 16 + 120 = 136.
constexpr std::size_t kWifiProfileSize = 136;
constexpr std::size_t kWifiProfileNameSize = 16;
constexpr std::size_t kWifiProfileSlots = 10;
constexpr std::size_t kStatusSize = 63;

// Stores the low 16 bits, low byte first: -2 becomes FE FF, and 70000 wraps to 4464.
void PutInt16(std::uint8_t* p, std::int32_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

std::int32_t ProfileCount(const PrinterSimConfig& config)
{
    return static_cast<std::int32_t>(config.profiles.size());
}

void PutIdentity(std::uint8_t* p, const PrinterSimConfig& config)
{
    WriteFloat32LE(p, config.fInfoVersion);
    WriteInt32LE(p + 4, config.nModelCode);
    WriteInt32LE(p + 8, config.nNozzleCount);
    WriteInt32LE(p + 12, config.nHardwareVersion);
    WriteFloat32LE(p + 16, config.fInfoVersion2);
    WriteInt32LE(p + 20, config.nSerialNumber);
    WriteInt32LE(p + 24, config.nNozzleType);
}

// Nine floats, 16 zero bytes, the profile count.
void PutGeometry(std::uint8_t* p, const PrinterSimConfig& config)
{
    for (std::size_t i = 0; i < config.geometry.size(); ++i)
        WriteFloat32LE(p + 4 * i, config.geometry[i]);
    // The floats end at byte 36 and bytes 36 to 51 are not written here, so the buffer must arrive
    // zeroed.
    WriteInt32LE(p + 52, ProfileCount(config));
}

// Sends the text without a terminator; an empty text becomes one zero byte, so the reply always
// has content.
Reply TextReply(const std::string& text)
{
    if (text.empty())
        return Reply{0};
    return Reply(text.begin(), text.end());
}

Reply FloatsReply(const float* values, std::size_t count)
{
    Reply reply(4 * count);
    for (std::size_t i = 0; i < count; ++i)
        WriteFloat32LE(reply.data() + 4 * i, values[i]);
    return reply;
}

std::int32_t Variable(const std::map<int, std::int32_t>& variables, int nIndex)
{
    const auto it = variables.find(nIndex);
    return it == variables.end() ? 0 : it->second;
}

// The map keeps floats as raw 32-bit patterns, so the bits are reinterpreted, not converted:
// 0x3F800000 gives 1.0, and an absent variable gives 0.0.
float FloatVariable(const std::map<int, std::int32_t>& variables, int nIndex)
{
    return std::bit_cast<float>(Variable(variables, nIndex));
}

} // namespace

std::vector<Reply> BuildUsbDescription(const PrinterSimConfig& config)
{
    std::vector<Reply> replies;
    replies.push_back(Reply{SimReplyFormats::kAcknowledgement});
    Reply identity(kIdentitySize);
    PutIdentity(identity.data(), config);
    replies.push_back(std::move(identity));
    replies.push_back(TextReply(config.strModelName));
    Reply geometry(kGeometrySize);
    PutGeometry(geometry.data(), config);
    replies.push_back(std::move(geometry));
    for (const SimProfile& profile : config.profiles) {
        replies.push_back(TextReply(profile.strName));
        // Each profile adds three replies, its values split into two of 60 bytes; two profiles
        // make 5 + 2 * 3 = 11 replies in all.
        replies.push_back(FloatsReply(profile.values.data(), 15));
        replies.push_back(FloatsReply(profile.values.data() + 15, 15));
    }
    replies.push_back(Reply{SimReplyFormats::kAcknowledgement});
    return replies;
}

Reply BuildWifiDescription(const PrinterSimConfig& config)
{
    Reply reply(SimReplyFormats::kWifiInfoSize, 0);
    PutIdentity(reply.data(), config);
    // Copying at most 63 of the 64 bytes leaves a terminating zero from the fill.
    std::memcpy(reply.data() + kWifiModelAt, config.strModelName.data(),
                std::min(config.strModelName.size(), kWifiModelSize - 1));
    PutGeometry(reply.data() + kWifiGeometryAt, config);
    // Unused slots stay zero, and profiles after the tenth are not written.
    for (std::size_t i = 0; i < std::min(config.profiles.size(), kWifiProfileSlots); ++i) {
        std::uint8_t* p = reply.data() + kWifiProfilesAt + kWifiProfileSize * i;
        const SimProfile& profile = config.profiles[i];
        std::memcpy(p, profile.strName.data(), std::min(profile.strName.size(), kWifiProfileNameSize - 1));
        const Reply values = FloatsReply(profile.values.data(), profile.values.size());
        std::copy(values.begin(), values.end(), p + kWifiProfileNameSize);
    }
    return reply;
}

Reply BuildStatusRecord(const std::map<int, std::int32_t>& variables,
                        const std::array<std::int32_t, 4>& steps, const std::array<float, 9>& geometry)
{
    auto var = [&](int nIndex) { return Variable(variables, nIndex); };
    Reply reply(kStatusSize, 0);
    std::uint8_t* p = reply.data();
    p[0] = static_cast<std::uint8_t>(var(0));
    p[1] = static_cast<std::uint8_t>(var(16));
    PutInt16(p + 2, var(10));
    // Sent in tenths, cut toward zero: 21.57 becomes 215.
    PutInt16(p + 4, static_cast<std::int32_t>(FloatVariable(variables, 11) * 10.0f));
    // Joins two variables, 77 counting 256s: 2 and 5 give 517. Unsigned arithmetic makes large
    // values wrap.
    WriteInt32LE(p + 6, static_cast<std::int32_t>(static_cast<std::uint32_t>(var(77)) * 256u +
                                                  static_cast<std::uint32_t>(var(76))));
    for (int i = 0; i < 4; ++i)
        PutInt16(p + 10 + 2 * i, static_cast<std::int32_t>(FloatVariable(variables, 6 + i) * 50.0f));
    p[18] = static_cast<std::uint8_t>((var(20) ? 1 : 0) | (var(21) ? 2 : 0) | (var(22) ? 4 : 0));
    // One byte per index: the low three bits hold a number, the next three are flags, and the top
    // two take the last variable. Values 3, flag 8 and 2 give 3 + 8 + 128 = 139.
    for (int i = 0; i < 4; ++i)
        p[19 + i] =
            static_cast<std::uint8_t>((var(2 + i) & 7) + (var(24 + i) ? 8 : 0) + (var(38 + i) ? 16 : 0) +
                                      (var(34 + i) ? 32 : 0) + 64 * var(30 + i));
    // Geometry entries 5 to 8 are the divisors: 8000 steps at 400 give 20.0.
    for (int i = 0; i < 4; ++i)
        WriteFloat32LE(p + 23 + 4 * i,
                       static_cast<float>(steps[static_cast<std::size_t>(i)] /
                                          static_cast<double>(geometry[5 + static_cast<std::size_t>(i)])));
    WriteInt32LE(p + 39, var(94));
    WriteInt32LE(p + 43, var(95));
    WriteInt32LE(p + 47, var(86));
    WriteInt32LE(p + 51, var(87));
    WriteInt32LE(p + 55, -1);
    WriteInt32LE(p + 59, -1);
    return reply;
}

} // namespace SimRecordReplies
