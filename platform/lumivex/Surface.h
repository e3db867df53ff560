#pragma once

#include <cstddef>

// One relief triangle as the picture library hands it over: the normal, then the three corners,
// twelve single-precision floats with nothing between them.
struct Surface {
    float fNormal[3];
    float fCorner1[3];
    float fCorner2[3];
    float fCorner3[3];
};
static_assert(sizeof(Surface) == 48, "the picture library's triangle record is twelve floats");
static_assert(offsetof(Surface, fCorner1) == 12 && offsetof(Surface, fCorner3) == 36);
