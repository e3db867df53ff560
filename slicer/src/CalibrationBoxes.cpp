/*
 * Derives the calibration rectangles and the height detection point from the printer's travel
 * limits, with a null printer leaving the outputs untouched.
 */
#include "slicer/CalibrationBoxes.h"

#include "printerlink/tag_KSPrint.h"

void CalCalibrateBoxAndDetectBox(const tag_KSPrint* pPrint, CBoundBox2D& box1, CBoundBox2D& box2)
{
    if (pPrint == nullptr)
        return;
    box2.ptMin = CPoint2D(pPrint->dXMin + 10.0, pPrint->dYMin + 10.0);
    box2.ptMax = CPoint2D(pPrint->dXMax - 10.0, pPrint->dYMax - 10.0);
    box1.ptMin = box2.ptMin;
    box1.ptMax = box2.ptMax;
    // Both boxes start as one area and are cut from opposite corners: with x limits 0 and 200,
    // box1 spans 10 to 140 and box2 60 to 190.
    if (pPrint->nSystemType == kTwinCalibrationModel) {
        box1.ptMax.x -= 50.0;
        box1.ptMax.y -= 33.0;
        box2.ptMin.x += 50.0;
        box2.ptMin.y += 33.0;
    }
}

void GetHeigthDetectPoint(const tag_KSPrint* pPrint, CPoint2D& point)
{
    if (pPrint == nullptr)
        return;
    if (pPrint->nSystemType == kTwinCalibrationModel)
        point = CPoint2D(1.0, -196.0);
    else
        point = CPoint2D(pPrint->dXMin - 3.0, (pPrint->dYMin + pPrint->dYMax) / 2.0);
}
