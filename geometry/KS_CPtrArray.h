#pragma once

#include "geometry/KS_CArray.h"

// Growable array of untyped pointers, with the layout and rules of KS_CArray. It never deletes
// what its pointers point to.
class KS_CPtrArray : public KS_CArray<void*, void*> {};

extern template class KS_CArray<void*, void*>;
