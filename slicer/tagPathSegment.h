#pragma once

#include "slicer/ProgCmd.h"

// One planned motion segment of whole timer periods. Increments are in 1/512 motor steps per
// period; the sum of V0 + k x A over k = 0 .. N-1 is 512 x the segment's step count, within the
// rounding of one division.
struct tagPathSegment {
    int N;  // number of timer periods (1..500)
    int P;  // timer ticks per period, a multiple of 50
    int dX; // exact step counts of X, Y and the extruder
    int dY;
    int dE;
    int V0x; // start increments
    int V0y;
    int V0e;
    int Ax; // change of the increment per period
    int Ay;
    int Ae;
};

// The PC_SEGMENT record of a segment (every field cut to 16 bits).
inline ProgCmd SegmentRecord(const tagPathSegment& s)
{
    return ProgCmd::Segment(s.N, s.P, s.V0x, s.V0y, s.V0e, s.Ax, s.Ay, s.Ae);
}
