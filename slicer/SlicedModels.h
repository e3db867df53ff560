#pragma once

#include "geometry/KS_CList.h"

class CLayerModel;

// The engine's sliced-model list: one CLayerModel per successful slicing call, bottom layer
// first, owned by the list. Slicing fills it, the print-job driver reads it, and both empty it
// where their rules say. The list and the append flag are shared by every caller without a
// lock: slicing, releasing and printing never run at the same time (the main program calls
// them one after the other from its slicing and sending threads).
extern KS_CList<void*, void*> g_SlicedModels;

// The mode of the previous slicing call: 1 when it appended to the list, 0 otherwise.
extern int g_bAppendSlice;

// Deletes every layer model of the list and empties it. A caller that starts a new job calls
// this first: after a job stopped while slicing, the next slicing call that is not an append
// call keeps the models the stopped job left.
void ReleaseAllSlicedModels();
