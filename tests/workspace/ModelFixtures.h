#pragma once

#include "geometry/CSTLModel.h"
#include "tests/updater/TempFolder.h"
#include "workspace/ThreeDMODEL.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

// The twelve outward-facing triangles of the cube from (0, 0, 0) to (1, 1, 1) added to mesh.
inline void AddUnitCube(CSTLModel& mesh)
{
    using P = std::array<double, 3>;
    const P v[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces) {
        tagFACET facet(CPoint3D(v[f[0]][0], v[f[0]][1], v[f[0]][2]),
                       CPoint3D(v[f[1]][0], v[f[1]][1], v[f[1]][2]),
                       CPoint3D(v[f[2]][0], v[f[2]][1], v[f[2]][2]));
        mesh.AddFacet(facet);
    }
}

// The unit cube written through the kernel's writers: binary STL, or the compressed mesh form
// when bCompressed.
inline void WriteUnitCube(const std::string& path, bool bCompressed)
{
    CSTLModel cube;
    AddUnitCube(cube);
    const int nWritten =
        bCompressed ? cube.ExtractFacetForCSM(1, path.c_str(), 1) : cube.SaveSTLFile(path.c_str(), 2);
    ASSERT_EQ(nWritten, 1) << path;
}

struct ModelDeleter {
    void operator()(ThreeDMODEL* pModel) const { ThreeDMODEL::FreeModel(pModel); }
};
using ModelPtr = std::unique_ptr<ThreeDMODEL, ModelDeleter>;

inline ModelPtr NewModel(utils::win::WindowHandle hWnd = nullptr)
{
    return ModelPtr(ThreeDMODEL::NewModel(hWnd));
}

// A model holding the unit cube, its arrays and picking tree built.
inline ModelPtr UnitCubeModel()
{
    ModelPtr pModel = NewModel();
    AddUnitCube(*pModel);
    pModel->BuildDrawArrays();
    return pModel;
}

struct RayAnswer {
    std::int32_t nFacet;
    float fT;
};

inline RayAnswer CastRay(ThreeDMODEL& model, const std::array<float, 3>& origin,
                         const std::array<float, 3>& dir)
{
    RayAnswer answer{};
    answer.nFacet = model.RayHit(origin[0], origin[1], origin[2], dir[0], dir[1], dir[2], answer.fT);
    return answer;
}
