// A relief is built from a picture the engine has opened: the picture's decode is the reference.
// Targets: the build at grid 500 x 500 costs at most half the decode of the same picture, and the
// build at 1000 x 1000 at most 4.5 times the one at 500 x 500 (four times the samples). The
// picture is a generated 3000 x 2000 PNG (a gradient under fixed noise), written before any
// timing starts.
//
// Run: build/bin/bench_Relief --benchmark_counters_tabular=true
#include "platform/lumivex/CLumivex.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The generated picture, written on first use and removed at the end of the run.
class GeneratedPicture {
public:
    ~GeneratedPicture()
    {
        if (!m_strPath.empty()) {
            std::remove(m_strPath.c_str());
            rmdir(m_strFolder.c_str());
        }
    }
    const std::string& Path()
    {
        if (m_strPath.empty()) {
            char folder[] = "/tmp/kestrune-bench-XXXXXX";
            m_strFolder = mkdtemp(folder) ? folder : "/tmp";
            m_strPath = m_strFolder + "/relief.png";
            cv::Mat picture(2000, 3000, CV_8UC3);
            for (int x = 0; x < picture.cols; ++x)
                picture.col(x).setTo(cv::Scalar::all(x * 200.0 / picture.cols));
            cv::Mat noise(picture.size(), CV_8UC3);
            cv::RNG(72).fill(noise, cv::RNG::UNIFORM, 0, 55);
            picture += noise;
            if (!cv::imwrite(m_strPath, picture))
                m_strPath.clear();
        }
        return m_strPath;
    }

private:
    std::string m_strFolder;
    std::string m_strPath;
};

GeneratedPicture g_picture;

void OpenImage(benchmark::State& state)
{
    CLumivex engine;
    for (auto _ : state) {
        engine.OpenImage(g_picture.Path().c_str(), 0);
        if (!engine.Preprocess())
            state.SkipWithError("the generated picture did not open");
    }
}
BENCHMARK(OpenImage)->Unit(benchmark::kMillisecond);

// One build at grid state.range(0) squared, into a fresh triangle list as the first build of a
// picture has.
void Build(benchmark::State& state)
{
    CLumivex engine;
    engine.OpenImage(g_picture.Path().c_str(), 0);
    engine.m_nGridWidth = static_cast<int>(state.range(0));
    engine.m_nGridHeight = static_cast<int>(state.range(0));
    std::size_t triangles = 0;
    for (auto _ : state) {
        std::vector<Surface> out;
        if (!engine.GetImageInformation() || !engine.CaculateHeight() || !engine.PointsProcess(out))
            state.SkipWithError("the build failed");
        triangles = out.size();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(Build)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
