// The older mesh readers on any bytes: the input is read as the plain indexed compressed mesh
// (which hands "CSM2.0" files on to the strip reader) and as 3MF model text, each into a fresh
// mesh.

#include "support/FuzzFile.h"
#include "tests/geometry/LegacyMeshFileAccess.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const FuzzFile file(pData, nSize);
    {
        CSTLModel mesh;
        LegacyMeshFileAccess::Read(mesh, file.Path());
    }
    {
        CSTLModel mesh;
        mesh.Read3DMFModel(file.Path().c_str());
    }
    return 0;
}
