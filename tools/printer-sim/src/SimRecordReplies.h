#pragma once

#include "tools/printer-sim/PrinterSimConfig.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// The simulated printer's record replies, laid out as SimReplyFormats.h describes them.
namespace SimRecordReplies {

using Reply = std::vector<std::uint8_t>;

// The replies of CMD_INFO 'w', in order.
std::vector<Reply> BuildUsbDescription(const PrinterSimConfig& config);
// The one reply of CMD_INFO 0.
Reply BuildWifiDescription(const PrinterSimConfig& config);
// The 63-byte status record of CMD_RECORD 1 from the printer's variables (absent ones read 0)
// and motor positions in steps.
Reply BuildStatusRecord(const std::map<int, std::int32_t>& variables,
                        const std::array<std::int32_t, 4>& steps, const std::array<float, 9>& geometry);

} // namespace SimRecordReplies
