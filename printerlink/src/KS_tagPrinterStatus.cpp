/*
 * Converts a printer status to and from its byte image, one field after another. Both methods
 * depend on the same field order, so a field that is added or moved in one has to change in the
 * other as well.
 */
#include "printerlink/KS_tagPrinterStatus.h"

#include "printerlink/ByteOrder.h"

// The widths named here add up to 63 bytes, which the image must provide: 10 up to nRemain, 13 up
// to the motor states, 16 for the positions and 24 for the rest.
void KS_tagPrinterStatus::LoadImage(const std::uint8_t* image)
{
    le::Reader r(image);
    nSystemStatus = r.Next<std::uint8_t>();
    nPrinterStatus = r.Next<std::uint8_t>();
    nCurLayer = r.Next<std::int16_t>();
    nCurHeight = r.Next<std::int16_t>();
    nRemain = r.Next<std::int32_t>();
    for (int i = 0; i < 4; ++i)
        nTemperature[i] = r.Next<std::int16_t>();
    nHeaterBits = r.Next<std::uint8_t>();
    for (int i = 0; i < 4; ++i)
        nMotorStatus[i] = r.Next<std::uint8_t>();
    for (int i = 0; i < 4; ++i)
        fMotorPos[i] = r.Next<float>();
    nExtra1 = r.Next<std::int32_t>();
    nExtra2 = r.Next<std::int32_t>();
    nOutPorts = r.Next<std::int32_t>();
    nInPorts = r.Next<std::int32_t>();
    for (int i = 0; i < 2; ++i)
        nReserved[i] = r.Next<std::int32_t>();
}

// The widths follow from the member types here, whereas LoadImage names them itself, so changing a
// member's type must be matched there.
void KS_tagPrinterStatus::StoreImage(std::uint8_t* image) const
{
    le::Writer w(image);
    w.Next(nSystemStatus);
    w.Next(nPrinterStatus);
    w.Next(nCurLayer);
    w.Next(nCurHeight);
    w.Next(nRemain);
    for (int i = 0; i < 4; ++i)
        w.Next(nTemperature[i]);
    w.Next(nHeaterBits);
    for (int i = 0; i < 4; ++i)
        w.Next(nMotorStatus[i]);
    for (int i = 0; i < 4; ++i)
        w.Next(fMotorPos[i]);
    w.Next(nExtra1);
    w.Next(nExtra2);
    w.Next(nOutPorts);
    w.Next(nInPorts);
    for (int i = 0; i < 2; ++i)
        w.Next(nReserved[i]);
}
