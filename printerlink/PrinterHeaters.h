#pragma once

// The printer's heaters and temperature sensors, selected by HeaterType. Each returns 1 on
// success and 0 on failure, also for a type that the function does not serve; a failed read
// leaves its out-parameter unchanged.

// Sets the target temperature in degrees Celsius of nozzle 1 or 2 or the platform.
int SetTemperature(int nType, int nDegrees);
// *pDegrees := the temperature of nozzle 1 or 2, the platform or the extra sensor.
int GetTemperature(int nType, float* pDegrees);
// Turns the heater of nozzle 1 or 2 or the platform on (nonzero) or off.
int SetHeaterStatus(int nType, int nOn);
// *pOn := the heater's state as the printer holds it (nonzero on).
int GetHeaterStatus(int nType, int* pOn);
// Sets the platform heater: levels below 4 as they are, larger values halved.
int PlatformHeat(int nLevel);
