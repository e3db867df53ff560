/*
 * Decodes a printer's announcement field by field in payload order, reading multi-byte values as
 * little-endian.
 */
#include "printing/tagPrinterAnnounce.h"

#include "printerlink/ByteOrder.h"

void tagPrinterAnnounce::Load(const std::uint8_t* in)
{
    le::Reader r(in);
    nSerialNumber = r.Next<std::uint32_t>();
    nKeyHigh = r.Next<std::uint32_t>();
    nSystemType = r.Next<std::int32_t>();
    byLock = r.Next<std::uint8_t>();
    byReserved1 = r.Next<std::uint8_t>();
    byHaveHost = r.Next<std::uint8_t>();
    byReserved2 = r.Next<std::uint8_t>();
    // Steps over payload bytes 16 to 31, so byReserved3 is read from offset 32.
    r.Skip(sizeof(addrPrinter));
    r.Array(byReserved3);
    for (char16_t& c : szPrinterName)
        c = static_cast<char16_t>(r.Next<std::uint16_t>());
    r.Array(byReserved4);
}
