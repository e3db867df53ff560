/*
 * Defines the single program-wide table of mouse block regions, indexed from zero.
 */
#include "app/MouseBlockRegions.h"

MouseBlockRegion g_MouseBlockRegions[kMouseBlockRegionCount];
