// The decoders of the printer's SD-card blocks on any bytes: every block the input is long
// enough for is decoded into one record, which is then encoded again.

#include "printerlink/PrinterSDBlocks.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    tag_KSPrint record{};
    std::uint8_t encoded[PrinterSDBlocks::kMaxBlockSize];
    for (int block = PrinterSDBlocks::kNozzleHeight; block <= PrinterSDBlocks::kMaterialDefs; ++block) {
        if (PrinterSDBlocks::BlockSize(block) <= nSize) {
            PrinterSDBlocks::Decode(block, pData, record);
            PrinterSDBlocks::Encode(block, record, encoded);
        }
    }
    return 0;
}
