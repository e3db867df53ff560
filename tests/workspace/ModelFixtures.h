#pragma once

#include "geometry/CSTLModel.h"
#include "tests/updater/TempFolder.h"
#include "workspace/ThreeDMODEL.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

// The twelve outward-facing triangles of the box from min to max added to mesh.
inline void AddBox(CSTLModel& mesh, const std::array<double, 3>& min, const std::array<double, 3>& max)
{
    const std::array<double, 3> v[8] = {{min[0], min[1], min[2]}, {max[0], min[1], min[2]},
                                        {max[0], max[1], min[2]}, {min[0], max[1], min[2]},
                                        {min[0], min[1], max[2]}, {max[0], min[1], max[2]},
                                        {max[0], max[1], max[2]}, {min[0], max[1], max[2]}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces) {
        tagFACET facet(CPoint3D(v[f[0]][0], v[f[0]][1], v[f[0]][2]),
                       CPoint3D(v[f[1]][0], v[f[1]][1], v[f[1]][2]),
                       CPoint3D(v[f[2]][0], v[f[2]][1], v[f[2]][2]));
        mesh.AddFacet(facet);
    }
}

// The cube from (0, 0, 0) to (1, 1, 1).
inline void AddUnitCube(CSTLModel& mesh)
{
    AddBox(mesh, {0, 0, 0}, {1, 1, 1});
}

// The box from min to max written as binary STL through the kernel's writer.
inline void WriteBox(const std::string& path, const std::array<double, 3>& min,
                     const std::array<double, 3>& max)
{
    CSTLModel box;
    AddBox(box, min, max);
    ASSERT_EQ(box.SaveSTLFile(path.c_str(), 2), 1) << path;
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
