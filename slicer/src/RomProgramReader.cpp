#include "slicer/RomProgramReader.h"

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"

#include <cstdint>
#include <cstring>

namespace {

// 'L', kRecordRequestBase + n, index asks for one record of ROM program n.
constexpr int kRecordRequestBase = 80;
constexpr int kReplyCapacity = 64;
constexpr std::int32_t kTerminatorType = -1;

ProgCmd Terminator()
{
    ProgCmd cmd = ProgCmd::Zeroed();
    cmd.nType = kTerminatorType;
    return cmd;
}

} // namespace

int GetRomProg(int n, ProgCmd* pOut)
{
    if (!pOut)
        return 0;
    if (n < 0 || n > kMaxRomProgram) {
        pOut[0] = Terminator();
        return 0;
    }
    for (int i = 0; i < kRomProgramRecords; ++i) {
        const unsigned char command[3] = {CMD_ROM, static_cast<unsigned char>(kRecordRequestBase + n),
                                          static_cast<unsigned char>(i)};
        unsigned char reply[kReplyCapacity] = {};
        int nLength = kReplyCapacity;
        // A short reply would leave stale bytes in the record, and the job would run them. The
        // record's size is passed on: over Wi-Fi a record of type 6 begins with the byte that
        // also ends a reply.
        if (GetPrinterResponse(command, reply, sizeof command, &nLength, sizeof(ProgCmd)) != 1 ||
            nLength < static_cast<int>(sizeof(ProgCmd))) {
            pOut[i] = Terminator();
            return i;
        }
        std::memcpy(&pOut[i], reply, sizeof(ProgCmd));
        if (pOut[i].nType <= 0) {
            pOut[i].nType = kTerminatorType;
            return i;
        }
    }
    return kRomProgramRecords;
}
