// Picking in the 3D view, on an off-screen EGL context of 1440 x 900 (Mesa).
//
// ModelPick: GLDraw::PickModel at pointers over a UV sphere of 1,001,112 facets, one ray per pick
// through the model's picking tree. Reference: the same rays tested against every facet
// (BruteForceRay). Target: ModelPick >= 100 x faster than BruteForceRay.
//
// MarkPick: GLDraw::PickMark on the rotate mode's manipulator (its translucent sphere is the
// bulk of it) at the x ring. Reference: one DrawMark of the same manipulator at the same size in
// render mode, finished (MarkDraw). Target: MarkPick <= 2 x MarkDraw.
//
// Run: build/bin/bench_Picking
#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"
#include "platform/gl/EglOffscreenContext.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

EglOffscreenContext& Context()
{
    static EglOffscreenContext context(kWidth, kHeight);
    return context;
}

constexpr double kRadius = 50.0;

// The view 300 mm above the sphere's centre, looking down.
void LookAtSphere(GLDraw& view)
{
    view.m_nViewWidth = kWidth;
    view.m_nViewHeight = kHeight;
    view.m_dAspect = static_cast<double>(kWidth) / kHeight;
    view.m_fFovY = 15.0f;
    view.m_dCamDist = 950.0;
    view.m_dFarBase = 950.0;
    view.m_matModelView =
        glm::lookAt(glm::vec3(0.0f, 0.0f, 300.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

// A UV sphere of radius kRadius around the origin with 2 x n x (n - 1) facets.
void AddSphere(CSTLModel& mesh, int n)
{
    const auto corner = [n](int i, int j) {
        const double theta = std::numbers::pi * i / n;
        const double phi = 2 * std::numbers::pi * (i == 0 || i == n ? 0 : j % n) / n;
        return CPoint3D(kRadius * std::sin(theta) * std::cos(phi), kRadius * std::sin(theta) * std::sin(phi),
                        kRadius * std::cos(theta));
    };
    const auto add = [&](const CPoint3D& a, const CPoint3D& b, const CPoint3D& c) {
        tagFACET facet(a, b, c);
        mesh.AddFacet(facet);
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i != 0)
                add(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
            if (i != n - 1)
                add(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
        }
    }
}

// The sphere of 1,001,112 facets as the only model of the list.
ThreeDMODEL& SphereModel()
{
    static ThreeDMODEL* pModel = [] {
        ThreeDMODEL* pNew = ThreeDMODEL::NewModel(nullptr);
        AddSphere(*pNew, 708);
        pNew->BuildDrawArrays();
        pNew->UpdateBox();
        CModelProcess& process = *CModelProcess::Instance();
        const std::lock_guard lock(process.m_mutex);
        process.m_lstModels.push_back(pNew);
        return pNew;
    }();
    return *pModel;
}

// 25 pointers over the sphere, off its pole.
std::vector<glm::ivec2> Pointers(const GLDraw& view)
{
    std::vector<glm::ivec2> pointers;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            pointers.push_back(view.ProjectToWindow({i * 12.0 + 1.3, j * 12.0 + 0.7, kRadius}, 1.0));
    return pointers;
}

void ModelPick(benchmark::State& state)
{
    GLDraw& view = *GLDraw::Instance();
    SphereModel();
    LookAtSphere(view);
    const std::vector<glm::ivec2> pointers = Pointers(view);
    std::size_t k = 0;
    std::int32_t hits = 0;
    for (auto _ : state) {
        const glm::ivec2 at = pointers[k++ % pointers.size()];
        hits += view.PickModel(at.x, at.y, false);
    }
    if (hits != static_cast<std::int32_t>(state.iterations()))
        state.SkipWithError("a pick missed the sphere");
}
BENCHMARK(ModelPick)->Unit(benchmark::kMicrosecond);

// Nearest hit parameter of the ray against every facet (Moeller-Trumbore), infinity for none.
float NearestFacetHit(const std::vector<float>& corners, const glm::vec3& origin, const glm::vec3& dir)
{
    float nearest = std::numeric_limits<float>::infinity();
    for (std::size_t f = 0; f + 9 <= corners.size(); f += 9) {
        const glm::vec3 a(corners[f], corners[f + 1], corners[f + 2]);
        const glm::vec3 e1 = glm::vec3(corners[f + 3], corners[f + 4], corners[f + 5]) - a;
        const glm::vec3 e2 = glm::vec3(corners[f + 6], corners[f + 7], corners[f + 8]) - a;
        const glm::vec3 p = glm::cross(dir, e2);
        const float det = glm::dot(e1, p);
        if (det > -1e-12f && det < 1e-12f)
            continue;
        const glm::vec3 s = origin - a;
        const float u = glm::dot(s, p) / det;
        if (u < 0.0f || u > 1.0f)
            continue;
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(dir, q) / det;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float t = glm::dot(e2, q) / det;
        if (t > 0.0f && t < nearest)
            nearest = t;
    }
    return nearest;
}

void BruteForceRay(benchmark::State& state)
{
    GLDraw& view = *GLDraw::Instance();
    const ThreeDMODEL& model = SphereModel();
    LookAtSphere(view);
    std::vector<std::array<glm::vec3, 2>> rays;
    for (const glm::ivec2& at : Pointers(view)) {
        view.ComputePickRay(at.x, at.y);
        rays.push_back({glm::vec3(view.m_dPickRayStart[0], view.m_dPickRayStart[1], view.m_dPickRayStart[2]),
                        glm::vec3(view.m_fPickRayDir[0], view.m_fPickRayDir[1], view.m_fPickRayDir[2])});
    }
    std::size_t k = 0;
    for (auto _ : state) {
        const std::array<glm::vec3, 2>& ray = rays[k++ % rays.size()];
        benchmark::DoNotOptimize(NearestFacetHit(model.m_vecPositions, ray[0], ray[1]));
    }
}
BENCHMARK(BruteForceRay)->Unit(benchmark::kMicrosecond);

// The rotate mode's manipulator over one selected model, the view 950 mm above it.
GLDraw& RotateMarkView()
{
    Context().MakeCurrent();
    SphereModel().m_bSelected = 1;
    GLDraw& view = *GLDraw::Instance();
    view.m_nViewWidth = kWidth;
    view.m_nViewHeight = kHeight;
    view.m_dAspect = static_cast<double>(kWidth) / kHeight;
    view.m_dCamDist = 950.0;
    view.m_dFarBase = 950.0;
    view.m_matModelView = glm::lookAt(glm::vec3(0.0f, 0.0f, 950.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    view.m_pViewContext = &Context();
    view.m_nOperateMode = 0;
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    for (float& c : mark.m_fCenter)
        c = 0.0f;
    return view;
}

void MarkPick(benchmark::State& state)
{
    GLDraw& view = RotateMarkView();
    const double size = view.m_dCamDist / 1480.0 * view.m_fMarkScale;
    const glm::ivec2 ring = view.ProjectToWindow({0.0, 1.03 * size, 0.0}, 1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.PickMark(ring.x, ring.y));
}
BENCHMARK(MarkPick)->Unit(benchmark::kMillisecond);

void MarkDraw(benchmark::State& state)
{
    GLDraw& view = RotateMarkView();
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    const glm::dmat4 projection = glm::perspective(glm::radians(15.0), view.m_dAspect, 800.0, 2.0 * view.m_dFarBase);
    glLoadMatrixd(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    for (auto _ : state) {
        view.DrawMark(GL_RENDER);
        glFinish();
    }
}
BENCHMARK(MarkDraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
