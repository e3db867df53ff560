/*
 * Maps a heater type to the three system variables behind it, so that each temperature or switch
 * call becomes one variable exchange. VariablesOf does the mapping for the setters and getters,
 * which return 0 for a type it does not know. The extra sensor is not in that mapping:
 * GetTemperature handles it before the lookup, and it can be neither set nor switched here.
 */
#include "printerlink/PrinterHeaters.h"

#include "PrinterExchange.h"
#include "printerlink/HeaterType.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/SystemVarIndex.h"

#include <optional>

namespace {

// The extra sensor's temperature lies in bits 16..23 of its variable.
constexpr int kExtraSensorShift = 16;
// Platform levels from this on are sent halved.
constexpr int kPlatformHalvedFrom = 4;

// The system variables of one heater: its target, its measured temperature and its switch.
struct HeaterVariables {
    int nTarget;
    int nTemperature;
    int nHeater;
};

std::optional<HeaterVariables> VariablesOf(int nType)
{
    switch (nType) {
    case HEATER_NOZZLE1:
        return HeaterVariables{SV_TARGET_TEMP_NOZZLE1, SV_TEMPERATURE, SV_HEATER_NOZZLE1};
    case HEATER_NOZZLE2:
        return HeaterVariables{SV_TARGET_TEMP_NOZZLE2, SV_TEMPERATURE + 1, SV_HEATER_NOZZLE2};
    case HEATER_PLATFORM:
    case HEATER_PLATFORM_ALT:
        return HeaterVariables{SV_TARGET_TEMP_PLATFORM, SV_TEMPERATURE + 2, SV_HEATER_PLATFORM};
    default:
        return std::nullopt;
    }
}

} // namespace

int SetTemperature(int nType, int nDegrees)
{
    const auto vars = VariablesOf(nType);
    return vars ? SetSystemVar(vars->nTarget, nDegrees) : 0;
}

int GetTemperature(int nType, float* pDegrees)
{
    if (!pDegrees)
        return 0;
    if (nType == HEATER_EXTRA_SENSOR) {
        int nValue = 0;
        // Only bits 16 to 23 count: a variable of 0x00370000 gives 0x37, which is 55 degrees. The
        // shift is done unsigned so that a negative value brings in no sign bits.
        if (!GetSystemVar(SV_EXTRA_SENSOR, nValue))
            return 0;
        *pDegrees = static_cast<float>((static_cast<unsigned>(nValue) >> kExtraSensorShift) & 0xFFu);
        return 1;
    }
    const auto vars = VariablesOf(nType);
    return vars && GetFloatVar(vars->nTemperature, *pDegrees) ? 1 : 0;
}

int SetHeaterStatus(int nType, int nOn)
{
    const auto vars = VariablesOf(nType);
    return vars ? SetSystemVar(vars->nHeater, nOn) : 0;
}

int GetHeaterStatus(int nType, int* pOn)
{
    const auto vars = VariablesOf(nType);
    return vars && pOn ? GetSystemVar(vars->nHeater, *pOn) : 0;
}

int PlatformHeat(int nLevel)
{
    // Level 3 is sent as 3, level 4 as 2 and level 7 as 3, because the integer division drops the
    // remainder.
    return SetSystemVar(SV_HEATER_PLATFORM, nLevel < kPlatformHalvedFrom ? nLevel : nLevel / 2);
}
