#pragma once

// Selects a heater, or the sensor of one, in the heater and temperature functions.
enum HeaterType : int {
    HEATER_NOZZLE1 = 1,
    HEATER_NOZZLE2 = 2,
    HEATER_PLATFORM = 11,
    HEATER_PLATFORM_ALT = 12, // the platform as well
    HEATER_EXTRA_SENSOR = 21, // a sensor without heater: its temperature can only be read
};
