#include "geometry/KS_CArray.h"

template class KS_CArray<CFacet*, CFacet*>;
template class KS_CArray<CFeatureSurface*, CFeatureSurface*>;
