/*
 * Checks the two calibration boxes and the height measuring point that are derived from a printer
 * record's X and Y limits, with model 10105 treated apart from the other numbers. Both functions
 * write their results through reference parameters and leave them untouched for a null record.
 */
#include "slicer/CalibrationBoxes.h"

#include "printerlink/tag_KSPrint.h"

#include <gtest/gtest.h>

namespace {

tag_KSPrint Printer(int nModel, double x0, double x1, double y0, double y1)
{
    tag_KSPrint print;
    print.nSystemType = nModel;
    print.dXMin = x0;
    print.dXMax = x1;
    print.dYMin = y0;
    print.dYMax = y1;
    return print;
}

} // namespace

TEST(CalibrationBoxes, AreasShrinkByTenAndSplitOnTheTwinModel)
{
    struct Case {
        int nModel;
        double x0, x1, y0, y1;
        double b1[4]; // box1 min x, min y, max x, max y
        double b2[4];
    };
    // Shrinking -140..0 by 10 on each side gives -130..-10. On model 10105 the first box ends 50
    // short of that in X (-60) and 33 short in Y (97), and the second starts 50 and 33 further in
    // (-80, 43), so the two overlap in the middle.
    const Case cases[] = {
        {10100, -140, 0, 0, 140, {-130, 10, -10, 130}, {-130, 10, -10, 130}},
        {10105, -140, 0, 0, 140, {-130, 10, -60, 97}, {-80, 43, -10, 130}},
        {0, 0, 200, -100, 100, {10, -90, 190, 90}, {10, -90, 190, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nModel);
        const tag_KSPrint print = Printer(c.nModel, c.x0, c.x1, c.y0, c.y1);
        CBoundBox2D box1, box2;
        CalCalibrateBoxAndDetectBox(&print, box1, box2);
        EXPECT_EQ(box1.ptMin.x, c.b1[0]);
        EXPECT_EQ(box1.ptMin.y, c.b1[1]);
        EXPECT_EQ(box1.ptMax.x, c.b1[2]);
        EXPECT_EQ(box1.ptMax.y, c.b1[3]);
        EXPECT_EQ(box2.ptMin.x, c.b2[0]);
        EXPECT_EQ(box2.ptMin.y, c.b2[1]);
        EXPECT_EQ(box2.ptMax.x, c.b2[2]);
        EXPECT_EQ(box2.ptMax.y, c.b2[3]);
    }
}

TEST(CalibrationBoxes, HeightIsMeasuredLeftOfTheAreaOrAtTheTwinModelsPoint)
{
    struct Case {
        int nModel;
        double x, y;
    };
    // -143 is 3 left of the lower X limit and 70 is the middle of 0..140. Model 7 gives the same
    // point as 10100.
    for (const Case& c : {Case{10100, -143, 70}, Case{10105, 1, -196}, Case{7, -143, 70}}) {
        SCOPED_TRACE(c.nModel);
        const tag_KSPrint print = Printer(c.nModel, -140, 0, 0, 140);
        // A preset that matches no expected value, so a point left unwritten fails.
        CPoint2D point(99, 99);
        GetHeigthDetectPoint(&print, point);
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
    }
}

TEST(CalibrationBoxes, NullRecordLeavesTheResultsAlone)
{
    CBoundBox2D box1(CPoint2D(1, 2), CPoint2D(3, 4)), box2(CPoint2D(5, 6), CPoint2D(7, 8));
    CalCalibrateBoxAndDetectBox(nullptr, box1, box2);
    EXPECT_EQ(box1.ptMax.y, 4);
    EXPECT_EQ(box2.ptMin.x, 5);
    CPoint2D point(9, 9);
    GetHeigthDetectPoint(nullptr, point);
    EXPECT_EQ(point.x, 9);
}
