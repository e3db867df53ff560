/*
 * Controls what the printer runs: the program buffer, the programs in its ROM, a stopped job and
 * programs on SD. Simple controls send one command byte and drop the reply, while loading a ROM
 * program and the job commands read back a number. Anything made of several commands holds a
 * CLinkSequence for its whole length and returns 0 when it cannot get it. The material and
 * initialise calls prepare the printer first and then go through LoadRunRomProg.
 */
#include "printerlink/PrinterPrograms.h"

#include "PrinterExchange.h"
#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterHeaters.h"
#include "printerlink/PrinterStatusCode.h"
#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"

#include <cstdint>

namespace {

// CMD_ROM with '0' + n loads program n; from 80 on the byte reads a record of a program
// instead, so n stays below 80 - '0'.
constexpr int kMaxRomProgram = 80 - '0' - 1;

int SendSingle(std::uint8_t nCommand)
{
    const std::uint8_t command[1] = {nCommand};
    return SendDroppingReply(command, sizeof command);
}

// The return value tells only whether an answer arrived; the answer itself is in nAnswer, so
// callers can tell a failed exchange from an answer of 0.
int SendJob(char cFirst, char cSecond, std::int32_t& nAnswer)
{
    const std::uint8_t command[3] = {CMD_JOB, static_cast<std::uint8_t>(cFirst),
                                     static_cast<std::uint8_t>(cSecond)};
    return SendForInt32(command, sizeof command, nAnswer) ? 1 : 0;
}

// The programs of the two nozzles are neighbours: nozzle 1 runs nProgramNozzle1 and nozzle 2 the
// number after it. LoadRunRomProg takes the sequence again while it is held here, so the nested
// hold has to succeed.
int RunMaterialProgram(int nNozzle, int nDegrees, int nProgramNozzle1)
{
    if (nNozzle != 1 && nNozzle != 2)
        return 0;
    CLinkSequence sequence(CPrinterLink::Process());
    if (!sequence.IsHeld())
        return 0;
    SetTemperature(nNozzle, nDegrees);
    return LoadRunRomProg(nProgramNozzle1 + nNozzle - 1);
}

} // namespace

int ClearProgramBuf()
{
    return SendSingle(CMD_CLEAR);
}

int StartResumeProgram()
{
    return SendSingle(CMD_START);
}

int PauseProgram()
{
    return SendSingle(CMD_PAUSE);
}

int StopProgram()
{
    return SendSingle(CMD_STOP);
}

int LoadRomProg(int n)
{
    // The highest number is 31, sent as '0' + 31 = 79, one below the first byte that would mean a
    // record read.
    if (n < 0 || n > kMaxRomProgram)
        return 0;
    const std::uint8_t command[2] = {CMD_ROM, static_cast<std::uint8_t>('0' + n)};
    std::int32_t nAnswer = 0;
    return SendForInt32(command, sizeof command, nAnswer) ? nAnswer : 0;
}

int LoadRunRomProg(int n)
{
    CLinkSequence sequence(CPrinterLink::Process());
    if (!sequence.IsHeld())
        return 0;
    // The buffer is emptied before loading so that the start command does not run what was left in
    // it. The result returned is that of the start command.
    ClearProgramBuf();
    LoadRomProg(n);
    return StartResumeProgram();
}

int InitialPrinter()
{
    CLinkSequence sequence(CPrinterLink::Process());
    if (!sequence.IsHeld())
        return 0;
    SetSystemVar(SV_PRINTER_STATUS, KS_INITIALISING);
    return LoadRunRomProg(ROM_INITIALISE);
}

int ExtrudeMaterial(int nNozzle, int nDegrees)
{
    return RunMaterialProgram(nNozzle, nDegrees, ROM_LOAD_MATERIAL1);
}

int WithdrawMaterial(int nNozzle, int nDegrees)
{
    return RunMaterialProgram(nNozzle, nDegrees, ROM_UNLOAD_MATERIAL1);
}

int GetStopLayer()
{
    // Failure is -1 here because 0 can be a layer number the printer answered.
    if (!HasJobCommands())
        return -1;
    std::int32_t nLayer = 0;
    return SendJob('B', 'A', nLayer) ? nLayer : -1;
}

int ResumeStopedJob()
{
    if (!HasJobCommands())
        return 0;
    std::int32_t nAnswer = 0;
    return SendJob('R', 'E', nAnswer) ? nAnswer : 0;
}

int ReadCMDFromSD()
{
    return SetSystemVar(SV_SD_RUN, 1);
}

int UseSDProgramBuf(int nSlot, int nFlag)
{
    // A negative slot sets both SD variables to 0. The second write is made even when the first
    // fails, and both must succeed for a result of 1.
    if (nSlot < 0) {
        CLinkSequence sequence(CPrinterLink::Process());
        if (!sequence.IsHeld())
            return 0;
        const int nProgram = SetSystemVar(SV_SD_PROGRAM, 0);
        const int nRun = SetSystemVar(SV_SD_RUN, 0);
        return nProgram && nRun ? 1 : 0;
    }
    // The slot travels in one byte, so 256 would arrive as slot 0.
    if (nSlot > 0xFF)
        return 0;
    const std::uint8_t command[3] = {CMD_SD_PROGRAM, static_cast<std::uint8_t>(nSlot),
                                     static_cast<std::uint8_t>(nFlag)};
    return SendDroppingReply(command, sizeof command);
}
