#pragma once

#include <cstddef>

class CSTLModel;

// Makes room in the mesh's default surface for nMore facets that a reader is about to add.
//
// The facet array grows by at most 1024 elements at a time, so a million facets added one by one
// copy the whole array about a thousand times, which costs more than merging their vertices. A
// reader that has counted the facets of a file asks for the room once; the array's contents and
// growth step are not changed.
void ReserveFacets(CSTLModel& model, std::size_t nMore);
