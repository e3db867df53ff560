#include "geometry/KS_CPtrArray.h"

template class KS_CArray<void*, void*>;
