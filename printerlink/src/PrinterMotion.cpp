#include "printerlink/PrinterMotion.h"

#include "PrinterExchange.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/SystemVarIndex.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kAxisCount = 4;
// SV_Z_PRECISION while positions are read.
constexpr int kFullPrecision = 999;
// The position reply: the int32 steps end this many bytes before the reply's end.
constexpr int kPositionTrailer = 1;
constexpr int kPositionReplyLength = 4 + kPositionTrailer;
constexpr int kPositionReplyCapacity = 64;

// CMD_JOG and CMD_JOG_TO: axis byte, float32 speed, float32 distance or position.
int SendJog(std::uint8_t nCommand, int nAxis, double dValue, double dSpeed)
{
    std::uint8_t command[10] = {nCommand, static_cast<std::uint8_t>(nAxis)};
    WriteFloat32LE(command + 2, static_cast<float>(dSpeed));
    WriteFloat32LE(command + 6, static_cast<float>(dValue));
    return SendDroppingReply(command, sizeof command);
}

bool ReadPositionSteps(int nAxis, std::int32_t& nSteps)
{
    const std::uint8_t command[2] = {CMD_MOTOR_POS, static_cast<std::uint8_t>('0' + nAxis)};
    std::uint8_t reply[kPositionReplyCapacity] = {};
    int nLength = sizeof reply;
    // The reply's last byte may be the Wi-Fi end marker: the four bytes before it are data.
    if (CPrinterLink::Process().SendCommand(command, reply, sizeof command, &nLength, 4) != 1)
        return false;
    if (nLength < kPositionReplyLength)
        return false;
    nSteps = ReadInt32LE(reply + nLength - 4 - kPositionTrailer);
    return true;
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
    SetSystemVar(SV_Z_PRECISION, kFullPrecision);
    std::int32_t nSteps = 0;
    const bool bRead = ReadPositionSteps(nAxis, nSteps);
    SetSystemVar(SV_Z_PRECISION, 0);
    if (!bRead)
        return 0;
    *pPosition = nSteps / dStepsPerUnit;
    return 1;
}
