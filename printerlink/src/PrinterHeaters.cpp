#include "printerlink/PrinterHeaters.h"

#include "PrinterExchange.h"
#include "printerlink/HeaterType.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/SystemVarIndex.h"

namespace {

constexpr int kNoVariable = -1;
// The extra sensor's temperature lies in bits 16..23 of its variable.
constexpr int kExtraSensorShift = 16;
// Platform levels from this on are sent halved.
constexpr int kPlatformHalvedFrom = 4;

int TargetVariable(int nType)
{
    switch (nType) {
    case HEATER_NOZZLE1:
        return SV_TARGET_TEMP_NOZZLE1;
    case HEATER_NOZZLE2:
        return SV_TARGET_TEMP_NOZZLE2;
    case HEATER_PLATFORM:
    case HEATER_PLATFORM_ALT:
        return SV_TARGET_TEMP_PLATFORM;
    default:
        return kNoVariable;
    }
}

int TemperatureVariable(int nType)
{
    switch (nType) {
    case HEATER_NOZZLE1:
        return SV_TEMPERATURE;
    case HEATER_NOZZLE2:
        return SV_TEMPERATURE + 1;
    case HEATER_PLATFORM:
    case HEATER_PLATFORM_ALT:
        return SV_TEMPERATURE + 2;
    default:
        return kNoVariable;
    }
}

int HeaterVariable(int nType)
{
    switch (nType) {
    case HEATER_NOZZLE1:
        return SV_HEATER_NOZZLE1;
    case HEATER_NOZZLE2:
        return SV_HEATER_NOZZLE2;
    case HEATER_PLATFORM:
    case HEATER_PLATFORM_ALT:
        return SV_HEATER_PLATFORM;
    default:
        return kNoVariable;
    }
}

} // namespace

int SetTemperature(int nType, int nDegrees)
{
    const int nIndex = TargetVariable(nType);
    return nIndex == kNoVariable ? 0 : SetSystemVar(nIndex, nDegrees);
}

int GetTemperature(int nType, float* pDegrees)
{
    if (!pDegrees)
        return 0;
    if (nType == HEATER_EXTRA_SENSOR) {
        int nValue = 0;
        if (!GetSystemVar(SV_EXTRA_SENSOR, nValue))
            return 0;
        *pDegrees = static_cast<float>((static_cast<unsigned>(nValue) >> kExtraSensorShift) & 0xFFu);
        return 1;
    }
    const int nIndex = TemperatureVariable(nType);
    if (nIndex == kNoVariable)
        return 0;
    return GetFloatVar(nIndex, *pDegrees) ? 1 : 0;
}

int SetHeaterStatus(int nType, int nOn)
{
    const int nIndex = HeaterVariable(nType);
    return nIndex == kNoVariable ? 0 : SetSystemVar(nIndex, nOn);
}

int GetHeaterStatus(int nType, int* pOn)
{
    const int nIndex = HeaterVariable(nType);
    if (nIndex == kNoVariable || !pOn)
        return 0;
    return GetSystemVar(nIndex, *pOn);
}

int PlatformHeat(int nLevel)
{
    return SetSystemVar(SV_HEATER_PLATFORM, nLevel < kPlatformHalvedFrom ? nLevel : nLevel / 2);
}
