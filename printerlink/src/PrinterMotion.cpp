#include "printerlink/PrinterMotion.h"

#include "PrinterExchange.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterSystemVars.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kAxisCount = 4;

// CMD_JOG and CMD_JOG_TO: axis byte, float32 speed, float32 distance or position.
int SendJog(std::uint8_t nCommand, int nAxis, double dValue, double dSpeed)
{
    std::uint8_t command[10] = {nCommand, static_cast<std::uint8_t>(nAxis)};
    WriteFloat32LE(command + 2, static_cast<float>(dSpeed));
    WriteFloat32LE(command + 6, static_cast<float>(dValue));
    return SendDroppingReply(command, sizeof command);
}

} // namespace

int MotorJog(int nAxis, double dDistance, double dSpeed)
{
    return SendJog(CMD_JOG, nAxis, dDistance, dSpeed);
}

int MotorJogTo(int nAxis, double dPosition, double dSpeed)
{
    return SendJog(CMD_JOG_TO, nAxis, dPosition, dSpeed);
}

int StopMotor(int nAxis)
{
    const std::uint8_t command[3] = {CMD_STOP_MOTOR, static_cast<std::uint8_t>('0' + nAxis), 0};
    return SendDroppingReply(command, sizeof command);
}

int StopAllMove()
{
    for (int nAxis = 0; nAxis < kAxisCount; ++nAxis)
        StopMotor(nAxis);
    const std::uint8_t command[1] = {CMD_STOP};
    return SendDroppingReply(command, sizeof command);
}

int GetMotorPos(int nAxis, const tag_KSPrint* pPrint, double* pPosition)
{
    if (nAxis < 0 || nAxis >= kAxisCount || !pPrint || !pPosition)
        return 0;
    const double dStepsPerUnit = pPrint->dStepsPerUnit[nAxis];
    // A record without the axis's scale would turn every position into infinity or NaN.
    if (!(dStepsPerUnit > 0.0) || !std::isfinite(dStepsPerUnit))
        return 0;

    // The precision switch and the read belong together: no other caller's command between.
    CLinkSequence sequence(CPrinterLink::Process());
    if (!sequence.IsHeld())
        return 0;
    SetZPrecision(1);
    std::int32_t nSteps = 0;
    const bool bRead = ReadPositionSteps(nAxis, nSteps);
    SetZPrecision(0);
    if (!bRead)
        return 0;
    *pPosition = nSteps / dStepsPerUnit;
    return 1;
}
