#pragma once

#include "geometry/CBoundBox2D.h"

// A rectangular grid of values over an XY rectangle with bilinear interpolation between them,
// used for bed levelling: the print driver fills it from the printer's measured nozzle heights
// and asks CalComp for the height offset at every printed point. Beyond the rectangle the
// values at the rim continue unchanged.
//
// Grid point (i, j), i along X and j along Y, lies at
//   x = dXMin + i * (dXMax - dXMin) / (nX - 1),  y = dYMin + j * (dYMax - dYMin) / (nY - 1)
// and its value is pValues[i * nY + j]. An axis with fewer than two points, or with a zero
// span, contributes no interpolation: the values along it are taken at index 0.
class C2DCompTable {
public:
    C2DCompTable() = default;
    // The grid owns its values; copying would share them, so it is not allowed.
    C2DCompTable(const C2DCompTable&) = delete;
    C2DCompTable& operator=(const C2DCompTable&) = delete;
    virtual ~C2DCompTable();

    // Stores the counts and the rectangle and allocates nX * nY values, all 0.0 until set.
    // Returns 0 (and leaves an empty grid) for negative counts or a product of 2^29 or more.
    int SetRowColandBox(int nX, int nY, double xMin, double xMax, double yMin, double yMax);
    // Stores the value of grid point (i, j); an index outside the grid is ignored.
    void SetPoint(double dValue, unsigned int i, unsigned int j);
    // The value of grid point (i, j); 0.0 for an index outside the grid.
    double GetPoint(unsigned int i, unsigned int j) const;
    // Kept for callers of the library's interface; it changes nothing.
    void SetPoints(double* pValues, unsigned int nCount1, unsigned int nCount2);
    // The interpolated value at (x, y); 0.0 when the grid has no values.
    double CalComp(double x, double y) const;

    int nX = 0;
    int nY = 0;
    double dXMin = 0.0;
    double dXMax = 100.0;
    double dYMin = 0.0;
    double dYMax = 100.0;
    CBoundBox2D box;
    double* pValues = nullptr;
};
