#pragma once

#include "printerlink/tag_KSPrint.h"
#include "slicer/ProgCmd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace motion_test {

// A box that grows with the points put into it.
struct Extent {
    double dMinX = std::numeric_limits<double>::infinity();
    double dMinY = std::numeric_limits<double>::infinity();
    double dMaxX = -std::numeric_limits<double>::infinity();
    double dMaxY = -std::numeric_limits<double>::infinity();

    void Add(double x, double y)
    {
        dMinX = std::min(dMinX, x);
        dMinY = std::min(dMinY, y);
        dMaxX = std::max(dMaxX, x);
        dMaxY = std::max(dMaxY, y);
    }
    bool Within(double x0, double y0, double x1, double y1) const
    {
        return dMinX >= x0 && dMaxX <= x1 && dMinY >= y0 && dMaxY <= y1;
    }
};

// Where a layer extruded: its lowest and highest height and the positions.
struct LayerMotion {
    double dLow = std::numeric_limits<double>::infinity();
    double dHigh = -std::numeric_limits<double>::infinity();
    Extent extruded;
};

// The motion a printer makes of a job's records, as far as the host fixes it.
struct Motion {
    // By layer number (system variable 10), where it extruded.
    std::map<int, LayerMotion> layers;
    // Every position the head reaches.
    Extent reached;
    // The largest jump (larger of the x and y distances) of a move that was not retracted.
    double dLargestUnretractedJump = 0.0;
    // Segments that push material while the extruder is retracted.
    int nRetractedExtrusions = 0;
    // Segments read, and the net extruder travel of all of them in millimetres.
    int nSegments = 0;
    double dExtrudedMm = 0.0;
};

// Whole steps moved by a segment's N periods of an increment that starts at V0 and changes by A
// each period, both in 1/512 steps and read back as the 16-bit fields they travel in: the sum of
// the increments, of which the planner's rounding leaves less than a step over.
inline double SegmentSteps(std::uint16_t nPeriods, std::uint16_t nV0, std::uint16_t nA)
{
    const std::int64_t n = nPeriods;
    const std::int64_t v0 = static_cast<std::int16_t>(nV0);
    const std::int64_t a = static_cast<std::int16_t>(nA);
    return static_cast<double>((n * v0 + a * n * (n - 1) / 2) / 512);
}

// Reads the records up to the first PC_END as the printer would run them: a move is a pair of
// PC_MOVE records (X and Y, then Z and E), an axis with speed 0 stays where it is, the extruder
// position of a move retracts (below 0) or primes (above 0); PC_SEGMENT moves X, Y and E by the
// integrated increments at the height of the last move, in the printer's steps per millimetre.
inline Motion ReadMotion(const std::vector<ProgCmd>& records, const tag_KSPrint& printer)
{
    Motion motion;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool bRetracted = false;
    bool bSecondHalf = false;
    int nLayer = 0;
    for (const ProgCmd& r : records) {
        if (r.nType == PC_END)
            break;
        if (r.nType != PC_MOVE) {
            bSecondHalf = false;
        }
        if (r.nType == PC_SET_VAR && r.ArgInt32(0) == 10) {
            nLayer = r.ArgInt32(1);
        } else if (r.nType == PC_MOVE && !bSecondHalf) {
            const double dX = r.ArgFloat(0) != 0.0f ? r.ArgFloat(1) : x;
            const double dY = r.ArgFloat(2) != 0.0f ? r.ArgFloat(3) : y;
            if (!bRetracted)
                motion.dLargestUnretractedJump =
                    std::max(motion.dLargestUnretractedJump, std::max(std::fabs(dX - x), std::fabs(dY - y)));
            x = dX;
            y = dY;
            motion.reached.Add(x, y);
            bSecondHalf = true;
        } else if (r.nType == PC_MOVE) {
            if (r.ArgFloat(0) != 0.0f)
                z = r.ArgFloat(1);
            if (r.ArgFloat(2) != 0.0f && r.ArgFloat(3) != 0.0f)
                bRetracted = r.ArgFloat(3) < 0.0f;
            bSecondHalf = false;
        } else if (r.nType == PC_SEGMENT) {
            const std::uint16_t n = r.ArgUInt16(0);
            x += SegmentSteps(n, r.ArgUInt16(2), r.ArgUInt16(5)) / printer.dStepsPerUnit[0];
            y += SegmentSteps(n, r.ArgUInt16(3), r.ArgUInt16(6)) / printer.dStepsPerUnit[1];
            const double dE = SegmentSteps(n, r.ArgUInt16(4), r.ArgUInt16(7)) / printer.dStepsPerUnit[3];
            ++motion.nSegments;
            motion.dExtrudedMm += dE;
            motion.reached.Add(x, y);
            if (dE > 0.0) {
                if (bRetracted)
                    ++motion.nRetractedExtrusions;
                LayerMotion& layer = motion.layers[nLayer];
                layer.dLow = std::min(layer.dLow, z);
                layer.dHigh = std::max(layer.dHigh, z);
                layer.extruded.Add(x, y);
            }
        }
    }
    return motion;
}

} // namespace motion_test
