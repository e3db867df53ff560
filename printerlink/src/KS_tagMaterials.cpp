/*
 * Holds the default material table and writes a table as a byte image: the count, then every array
 * entry, including those beyond the count.
 */
#include "printerlink/KS_tagMaterials.h"

#include "printerlink/ByteOrder.h"

KS_tagMaterials g_MaterialDefs = {
    3, {{0, 135, 45, "ABS"}, {1, 105, 25, "PLA"}, {2, 137, 45, "ABS+"}, {}, {}, {}, {}}};

void KS_tagMaterials::StoreImage(std::uint8_t* image) const
{
    le::Writer w(image);
    w.Next(nCount);
    for (const KS_tagMaterial& e : entries) {
        w.Next(e.nID);
        w.Next(e.nNozzleTempHalf);
        w.Next(e.nPlatformTempHalf);
        w.Array(e.szName);
    }
}
