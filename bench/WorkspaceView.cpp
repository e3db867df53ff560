// Frames of the main window: the 3D scene with the page over it, on an off-screen EGL context of
// 1440 x 900 (Mesa). Each frame uploads a full page, as a page repaint does, and orbits the
// camera a little. Scenes: empty, and generated sphere lattices of 100,000 and 1,000,000 facets,
// drawn through buffer objects or immediately. References: a bare lit draw of the same buffers,
// a bare full-page glTexSubImage2D, and that upload with the page quad over the whole view. Also
// the first buffer upload of a 1M model and a page change over the 1M scene (two frames, as the
// browser follows a change with a corrected paint).
// Each orbit step tells the view its scene changed, as the mouse does, so every composed frame
// draws the scene; a page change leaves the scene as it was and shows its kept image.
// Targets: 1M frame <= 2.5 x the bare draw and <= 12 x the 100k frame; immediate <= 2.5 x
// buffers; an empty frame <= 4 x the bare upload; a page change over 1M <= 2 x an empty frame.
//
// Run: build/bin/bench_WorkspaceView
#include "bench/SphereLattice.h"
#include "platform/gl/EglOffscreenContext.h"
#include "tests/support/WhitePageRenderer.h"
#include "workspace/CModelProcess.h"
#include "workspace/ClientOSRenderer.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

EglOffscreenContext& Context()
{
    static EglOffscreenContext context(kWidth, kHeight);
    return context;
}

const std::vector<std::uint8_t>& PagePixels()
{
    static const std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x20);
    return page;
}

// A lattice of latitudes x longitudes spheres read into a new model through a temporary file.
ThreeDMODEL* MakeModel(int latitudes, int longitudes)
{
    char folder[] = "/tmp/kestrune-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return nullptr;
    const std::string path = std::string(folder) + "/lattice.stl";
    ThreeDMODEL* pModel = nullptr;
    if (MakeSphereLattice(latitudes, longitudes)->SaveSTLFile(path.c_str(), 2) == 1) {
        pModel = ThreeDMODEL::NewModel(nullptr);
        pModel->ReadSTLFile(path.c_str(), 0);
        pModel->BuildDrawArrays();
        pModel->UpdateBox();
    }
    std::remove(path.c_str());
    rmdir(folder);
    return pModel;
}

// The scene of the given facet count (0, 100,000 or 1,000,000) as the only model of the list.
void UseScene(int facets, bool bBuffers)
{
    CModelProcess& process = *CModelProcess::Instance();
    const std::lock_guard lock(process.m_mutex);
    for (ThreeDMODEL* pModel : process.m_lstModels)
        ThreeDMODEL::FreeModel(pModel);
    process.m_lstModels.clear();
    process.m_bUseBuffers = bBuffers ? 1 : 0;
    if (facets == 0)
        return;
    ThreeDMODEL* pModel = facets == 100000 ? MakeModel(11, 50) : MakeModel(51, 100);
    if (pModel == nullptr)
        return;
    pModel->m_nId = process.NewModelId();
    process.m_lstModels.push_back(pModel);
    process.m_bModelLoaded = 1;
}

ClientOSRenderer& Renderer()
{
    static ClientOSRenderer* pRenderer = [] {
        Context();
        GLDraw::Instance()->m_pViewContext = &Context();
        auto* pNew = new ClientOSRenderer;
        pNew->SetupGL();
        return pNew;
    }();
    return *pRenderer;
}

void FullPageFrame()
{
    ClientOSRenderer& renderer = Renderer();
    renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, PagePixels().data(), kWidth, kHeight);
    renderer.DrawFrame();
}

void Orbit()
{
    GLDraw& view = *GLDraw::Instance();
    view.m_matOrbit = glm::rotate(view.m_matOrbit, glm::radians(2.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    view.SceneChanged();
}

// args: facets, buffers (1) or immediate (0).
void ComposedFrame(benchmark::State& state)
{
    Renderer();
    UseScene(static_cast<int>(state.range(0)), state.range(1) != 0);
    FullPageFrame();
    glFinish();
    for (auto _ : state) {
        Orbit();
        FullPageFrame();
        glFinish();
    }
    state.counters["facets"] = static_cast<double>(state.range(0));
}
BENCHMARK(ComposedFrame)
    ->Args({0, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);

void BareLitDraw(benchmark::State& state)
{
    Renderer();
    UseScene(static_cast<int>(state.range(0)), true);
    FullPageFrame();
    GLDraw& view = *GLDraw::Instance();
    ThreeDMODEL* pModel = CModelProcess::Instance()->m_lstModels.front();
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-60.0, 60.0, -40.0, 40.0, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    view.SetupLighting();
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pModel->DrawArrays();
        glFinish();
    }
    glDisable(GL_LIGHTING);
}
BENCHMARK(BareLitDraw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BarePageUpload(benchmark::State& state)
{
    Renderer();
    FullPageFrame();
    glBindTexture(GL_TEXTURE_2D, GLDraw::Instance()->m_aTextures[0]);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        PagePixels().data());
        glFinish();
    }
}
BENCHMARK(BarePageUpload)->Unit(benchmark::kMillisecond);

// The least any composed frame does with a full page: the upload and the page quad over the
// whole view, blended over the cleared view, nothing else drawn.
void BarePageQuad(benchmark::State& state)
{
    Renderer();
    static WhitePageRenderer page;
    for (auto _ : state) {
        page.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, PagePixels().data(), kWidth, kHeight);
        page.DrawFrame();
        glFinish();
    }
}
BENCHMARK(BarePageQuad)->Unit(benchmark::kMillisecond);

void FirstBufferUpload(benchmark::State& state)
{
    Renderer();
    UseScene(1000000, true);
    ThreeDMODEL* pModel = CModelProcess::Instance()->m_lstModels.front();
    for (auto _ : state) {
        pModel->CreateBuffers();
        glFinish();
        state.PauseTiming();
        pModel->DeleteBuffers();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstBufferUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

// A page change over the 1M scene: two frames with a full-page upload each, camera unchanged.
void PageChangeOver1M(benchmark::State& state)
{
    Renderer();
    UseScene(1000000, true);
    FullPageFrame();
    glFinish();
    for (auto _ : state) {
        FullPageFrame();
        FullPageFrame();
        glFinish();
    }
}
BENCHMARK(PageChangeOver1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
