/*
 * Owns the surfaces it points to: clearing or destroying the array deletes them.
 */
#include "geometry/CSurfaceArray.h"

#include "geometry/CFeatureSurface.h"

CSurfaceArray::~CSurfaceArray()
{
    RemoveAllSurface();
}

void CSurfaceArray::RemoveAllSurface()
{
    for (int i = 0; i < GetSize(); ++i)
        delete GetAt(i);
    RemoveAll();
}
