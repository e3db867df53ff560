// The model file readers on any bytes: the input is read as an STL file (ASCII or binary, as
// its content decides) and as a compressed mesh of a .qv3 file, each into a fresh mesh.

#include "geometry/CSTLModel.h"
#include "support/FuzzFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const FuzzFile file(pData, nSize);
    {
        CSTLModel mesh;
        mesh.ReadSTLFile(file.Path().c_str());
    }
    {
        CSTLModel mesh;
        mesh.ReadCSMFile1(file.Path().c_str());
    }
    return 0;
}
