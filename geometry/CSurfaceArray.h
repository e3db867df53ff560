#pragma once

#include "geometry/KS_CArray.h"

class CFeatureSurface;

// The surfaces of a mesh. The array owns the surfaces it holds (the facets they list belong to
// the mesh): RemoveAllSurface and the destructor delete them.
class CSurfaceArray : public KS_CArray<CFeatureSurface*, CFeatureSurface*> {
public:
    CSurfaceArray() = default;
    CSurfaceArray(const CSurfaceArray&) = delete;
    CSurfaceArray& operator=(const CSurfaceArray&) = delete;
    virtual ~CSurfaceArray();

    // Deletes every surface and frees the storage.
    void RemoveAllSurface();
};
