/*
 * Converts the cartridge record to and from its 40-byte little-endian image, field by field. Both
 * methods must walk the fields in the same order, because position alone tells them apart.
 */
#include "printerlink/tagCartridgeInfo.h"

#include "printerlink/ByteOrder.h"

void tagCartridgeInfo::LoadImage(const std::uint8_t* image)
{
    le::Reader r(image);
    nCounter1 = r.Next<std::int32_t>();
    nCounter2 = r.Next<std::int32_t>();
    nMaterialType1 = r.Next<std::uint8_t>();
    // One type byte at offset 8 and seven skipped bytes bring the reader to nRemaining1 at 16.
    r.Skip(sizeof(nReserved9));
    nRemaining1 = r.Next<std::int32_t>();
    nUsed1 = r.Next<std::int32_t>();
    nMaterialType2 = r.Next<std::uint8_t>();
    r.Skip(sizeof(nReserved25));
    nRemaining2 = r.Next<std::int32_t>();
    nUsed2 = r.Next<std::int32_t>();
}

void tagCartridgeInfo::StoreImage(std::uint8_t* image) const
{
    le::Writer w(image);
    w.Next(nCounter1);
    w.Next(nCounter2);
    w.Next(nMaterialType1);
    w.Zeros(sizeof(nReserved9));
    w.Next(nRemaining1);
    w.Next(nUsed1);
    w.Next(nMaterialType2);
    w.Zeros(sizeof(nReserved25));
    w.Next(nRemaining2);
    w.Next(nUsed2);
}
