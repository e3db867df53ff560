/*
 * Defines the one job state that successive PrintModel runs share.
 */
#include "slicer/PrintJobState.h"

tagPrintJobState g_PrintJobState;
