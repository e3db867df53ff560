#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CPoint2D.h"

struct tag_KSPrint;

// The printer model whose build area holds two calibration areas side by side.
inline constexpr int kTwinCalibrationModel = 10105;

// The areas of the calibration prints, from the printer's build area: both are the area shrunk
// by 10 mm on every side; on the model kTwinCalibrationModel box1 keeps the low corner and box2
// the high one, each giving up 50 mm in x and 33 mm in y. A null record leaves both unchanged.
void CalCalibrateBoxAndDetectBox(const tag_KSPrint* pPrint, CBoundBox2D& box1, CBoundBox2D& box2);

// Where the nozzle height is measured: 3 mm left of the build area at half its depth; (1, -196)
// on the model kTwinCalibrationModel. A null record leaves the point unchanged.
void GetHeigthDetectPoint(const tag_KSPrint* pPrint, CPoint2D& point);
