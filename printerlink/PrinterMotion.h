#pragma once

#include "printerlink/tag_KSPrint.h"

// Moving the printer's axes: 0 X, 1 Y, 2 Z, 3 the extruder. Distances and positions are in mm,
// speeds in mm/s; both go to the printer as float32. Each returns 1 on success, 0 on failure.

// Moves the axis by dDistance.
int MotorJog(int nAxis, double dDistance, double dSpeed);
// Moves the axis to dPosition.
int MotorJogTo(int nAxis, double dPosition, double dSpeed);
// Stops the axis.
int StopMotor(int nAxis);
// Stops axes 0 to 3 one by one, then the printer's motion; returns the result of the last.
int StopAllMove();
// *pPosition := the axis's position in mm: its motor steps over the record's steps per unit
// of the axis. Fails (0, *pPosition unchanged) for an axis outside 0..3, a null record or
// position, steps per unit that are not above 0, or a short reply. The printer reports
// positions at full precision while they are read (SV_Z_PRECISION).
int GetMotorPos(int nAxis, const tag_KSPrint* pPrint, double* pPosition);
