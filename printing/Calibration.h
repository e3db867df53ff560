#pragma once

#include "geometry/CBoundBox2D.h"
#include "printerlink/tag_KSPrint.h"

#include <string>

// Calibration of the connected printer: the nozzle-height range, the two calibration boxes,
// probing a height at one point, the nozzle height and the 3 x 3 platform compensation grid.
//
// The printer measures heights with a probe on input port 7: the vertical axis (axis 2, whose
// positions are negative nozzle heights) is raised in 0.02 mm steps until the probe's reading
// changes. Every printer call goes through the gate (PrinterCtrl), one call at a time, so the
// status thread may reach the printer between them; every wait runs on the printing clock.
// The operations run to their end on the calling worker thread. Results that are stored go
// into CPrintConfig's printer record and are saved to the printer's SD card only once every
// move has finished: a height or grid computed before a failing move stays in the record,
// unsaved. Error texts are translated.

// True when dHeight lies within dNozzleMaxHeight - 15 to dNozzleMaxHeight + 3 of the printer
// record, both ends included; otherwise strError names the range.
bool CheckNozzleHeight(double dHeight, std::wstring& strError);

// The build area less 10 mm at every edge. Model code 10105 probes on two parts of it: box1
// gives up 40 mm of x and 35 mm of y at its maximum, box2 the same at its minimum; on every
// other model the boxes are equal. The print job lays its compensation grid over box1;
// RunCalibration probes over box2.
void CalcCalibrateBoxes(const tag_KSPrint* pPrinter, CBoundBox2D& box1, CBoundBox2D& box2);

// Brings the nozzle down to dNozzleMaxHeight - 50 when it is higher than that (leaving the
// printer page); does nothing when its height cannot be read.
void LowerNozzleFromTop();

// Probes the height at (dX, dY): moves to dMinHeight, then raises the nozzle until input port 7
// reads nTriggerLevel (0 or 1) and answers the height there, after moving back to dMinHeight.
// -1.0 when dMaxHeight is reached, the (dMaxHeight - dMinHeight) / 0.02 + 10 steps run out, a
// position cannot be read, a move does not finish within 20 s or the height is not more than
// 1 mm above dMinHeight. A step the printer refuses ends probing at the last height read (-1.0
// at the first step). With nCheckSensor non-zero, -2.0 without any move when input port 8 is set.
double DetectHeight(int nCheckSensor, int nTriggerLevel, double dMaxHeight, double dX, double dY,
                    double dMinHeight);

// Measures the nozzle height at the model's probe point with the nozzle-height switch, stores
// it in the record, parks the nozzle and saves the record to the printer. False with strError
// when the nozzle is hotter than 80 degrees, the sensor is not connected, the height is not
// above 0 or the park move does not finish.
bool AutoCalibrate_NozzleHeight(std::wstring& strError);

// Probes the 3 x 3 platform grid over the second calibration box, stores each point's height
// above the lowest in the record's dCompTable (3 i + j: point i along x, j along y) and saves
// the record to the printer; on model code 10105 the nozzle height is then measured too
// (AutoCalibrate_NozzleHeight) and decides the result. False with strError when the nozzle is
// hotter than 80 degrees, the probe is not at rest, a point is not found or a move does not
// finish.
bool RunCalibration(std::wstring& strError);
