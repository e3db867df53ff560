#pragma once

#include "slicer/LayoutParam.h"

// Places the parts of pParam on the plate: a genetic search for a placement order, a quarter
// turn per part and a strip width, each candidate packed bottom-left along a skyline; writes one
// placement per part into pParam->pPlacement. Always returns 1. Without parts (or without
// arrays) nothing is read or written.
//
// Random numbers come from the C library's rand(), which this function does not seed: a caller
// that wants repeatable layouts seeds it with srand() first.
int AutoLayout2D(LayoutParam* pParam);
