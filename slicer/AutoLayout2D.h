#pragma once

#include "slicer/LayoutParam.h"

// Places the parts of pParam on the plate: a genetic search for a placement order, a quarter
// turn per part and a strip width, each candidate packed bottom-left along a skyline; writes one
// placement per part into pParam->pPlacement. Returns 1; -1, with no placement written, when
// the cancel flag was set before a generation. The progress words count the generations. Without
// parts (or without arrays) nothing is read or written and 1 is returned.
//
// Random numbers come from the C library's rand(), which this function does not seed: a caller
// that wants repeatable layouts seeds it with srand() first.
int AutoLayout2D(LayoutParam* pParam);
