#pragma once

#include <cstddef>

// One print profile of the printer description: a name and thirty values. The values the
// system reads are, by index: 0 profile flag (above 100 the readers multiply value 17 by 10),
// 1 layer thickness in mm, 2 line width in mm, 3 shell count, 4 fill spacing in mm, 7 support
// spacing in mm, 10..12 print speed of contours, fills and supports in mm/s, 13 travel speed,
// 14..16 extrusion multipliers of contours, fills and supports, 17 extrusion per mm of path,
// 18 retraction length, 19 extrusion of raft base lines, 21..23 accelerations in mm/s^2.
// Values 5, 6, 8, 9 and 20 travel with the profile for the parameter pages; 24..29 are 0.
struct tagPrintSet {
    static constexpr int kValueCount = 30;

    char szName[64] = {};
    double dValue[kValueCount] = {};
};

static_assert(sizeof(tagPrintSet) == 304);
static_assert(offsetof(tagPrintSet, dValue) == 64);
