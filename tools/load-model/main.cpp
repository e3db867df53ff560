// Loads one model file (.stl or .qv3) as the 3D workspace does and prints the facet and vertex
// counts, the volume and the box, so that load time and memory can be measured on their own and
// two builds can be compared on the mesh they make.
//
// Usage: kestrune-load-model FILE
#include "geometry/CSTLModel.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    CSTLModel model;
    const bool bQv3 = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".qv3") == 0;
    const int nResult = bQv3 ? model.ReadCSMFile1(path.c_str(), 0) : model.ReadSTLFile(path.c_str(), 0);
    if (nResult != 1) {
        std::fprintf(stderr, "%s: not read\n", path.c_str());
        return 1;
    }
    const CBoundBox3D& box = model.m_VertexTree.box;
    std::printf("facets %d\nvertices %d\nsurfaces %d\nvolume %.9g\nbox %.9g %.9g %.9g %.9g %.9g %.9g\n",
                model.GetFacetsNum(), model.m_VertexTree.nCounter, model.GetCharacterFacetsNum(),
                model.CalVolume(), box.ptMin.x, box.ptMin.y, box.ptMin.z, box.ptMax.x, box.ptMax.y,
                box.ptMax.z);
    return 0;
}
