#pragma once

#include "geometry/CLayer.h"

// Joins the open root loops of pLayer across gaps whose squared length is below dLimitSquared;
// the rule, including its fixed order for equal distances, is the one of
// CSTLSlicer::JoinOpenChains. The nearest end of every loop is found through a k-d tree of the
// loop ends, and the pairings are taken from a heap ordered by that rule, so the work grows as
// n log n in the number of open loops rather than with every pair of them.
void JoinOpenLoops(CLayer* pLayer, double dLimitSquared);
