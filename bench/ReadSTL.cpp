// Loading a model is the first thing a user waits for: a binary STL of 500k facets has to load in
// well under a second, limited by vertex merging rather than by reading the file. The programs
// read a generated closed torus of one million facets (and half a million) as binary and as ASCII
// STL and report facets per second and the peak resident memory of the read.
//
// Run: build/bin/bench_ReadSTL --benchmark_counters_tabular=true
#include "geometry/CSTLModel.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gperftools/malloc_extension_c.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Triangle {
    float corner[3][3];
};

// A closed torus of 2 * nAround * nTube facets (radii 50 and 20 mm) around (100, 100, 30).
std::vector<Triangle> Torus(int nFacets)
{
    const int nAround = 1000;
    const int nTube = nFacets / (2 * nAround);
    auto point = [&](int i, int j, float(&p)[3]) {
        const double u = 2 * M_PI * (i % nAround) / nAround;
        const double v = 2 * M_PI * (j % nTube) / nTube;
        p[0] = static_cast<float>(100 + (50 + 20 * std::cos(v)) * std::cos(u));
        p[1] = static_cast<float>(100 + (50 + 20 * std::cos(v)) * std::sin(u));
        p[2] = static_cast<float>(30 + 20 * std::sin(v));
    };
    std::vector<Triangle> facets;
    facets.reserve(static_cast<std::size_t>(2) * nAround * nTube);
    for (int i = 0; i < nAround; ++i)
        for (int j = 0; j < nTube; ++j) {
            Triangle a, b;
            point(i, j, a.corner[0]);
            point(i + 1, j, a.corner[1]);
            point(i + 1, j + 1, a.corner[2]);
            point(i, j, b.corner[0]);
            point(i + 1, j + 1, b.corner[1]);
            point(i, j + 1, b.corner[2]);
            facets.push_back(a);
            facets.push_back(b);
        }
    return facets;
}

void WriteBinary(const std::string& path, const std::vector<Triangle>& facets)
{
    std::ofstream out(path, std::ios::binary);
    char header[80] = "generated torus";
    out.write(header, sizeof(header));
    const std::uint32_t nCount = static_cast<std::uint32_t>(facets.size());
    out.write(reinterpret_cast<const char*>(&nCount), 4);
    for (const Triangle& t : facets) {
        const float normal[3] = {0, 0, 0};
        const std::uint16_t nAttribute = 0;
        out.write(reinterpret_cast<const char*>(normal), sizeof(normal));
        out.write(reinterpret_cast<const char*>(t.corner), sizeof(t.corner));
        out.write(reinterpret_cast<const char*>(&nAttribute), 2);
    }
}

void WriteAscii(const std::string& path, const std::vector<Triangle>& facets)
{
    std::ofstream out(path, std::ios::binary);
    out << "solid torus\n";
    char buf[64];
    auto number = [&](float f) {
        const auto r = std::to_chars(buf, buf + sizeof(buf), f, std::chars_format::scientific, 6);
        out.put(' ');
        out.write(buf, r.ptr - buf);
    };
    for (const Triangle& t : facets) {
        out << "  facet normal";
        number(0);
        number(0);
        number(0);
        out << "\n    outer loop\n";
        for (const auto& c : t.corner) {
            out << "      vertex";
            number(c[0]);
            number(c[1]);
            number(c[2]);
            out << '\n';
        }
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid torus\n";
}

// The generated files live in one temporary folder for the run.
class CFiles {
public:
    ~CFiles()
    {
        for (const auto& [key, path] : m_paths)
            std::remove(path.c_str());
        if (!m_strFolder.empty())
            rmdir(m_strFolder.c_str());
    }
    const std::string& Get(int nFacets, bool bBinary)
    {
        std::string& path = m_paths[{nFacets, bBinary}];
        if (path.empty()) {
            if (m_strFolder.empty()) {
                char folder[] = "/tmp/kestrune-bench-XXXXXX";
                m_strFolder = mkdtemp(folder) ? folder : "/tmp";
            }
            path = m_strFolder + "/torus" + std::to_string(nFacets) + (bBinary ? ".bin.stl" : ".txt.stl");
            const std::vector<Triangle> facets = Torus(nFacets);
            if (bBinary)
                WriteBinary(path, facets);
            else
                WriteAscii(path, facets);
        }
        return path;
    }

private:
    std::string m_strFolder;
    std::map<std::pair<int, bool>, std::string> m_paths;
};

CFiles g_files;

// Starts a new peak of resident memory (Linux: VmHWM is reset by writing 5 to clear_refs).
void ResetPeak()
{
    if (std::FILE* fp = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", fp);
        std::fclose(fp);
    }
}

// A memory figure of /proc/self/status in MB.
double StatusMB(const char* szKey)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(szKey), szKey) == 0)
            return std::atof(line.c_str() + std::strlen(szKey)) / 1024.0;
    return 0.0;
}

void ReadModel(benchmark::State& state, bool bBinary)
{
    const int nFacets = static_cast<int>(state.range(0));
    const std::string& path = g_files.Get(nFacets, bBinary);
    double dPeak = 0.0;
    double dBefore = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Hand the heap of the previous model back, so the peak below is this read's own.
        MallocExtension_ReleaseFreeMemory();
        dBefore = StatusMB("VmRSS:");
        ResetPeak();
        auto pModel = std::make_unique<CSTLModel>();
        state.ResumeTiming();
        if (pModel->ReadSTLFile(path.c_str(), 0) != 1 || pModel->GetFacetsNum() != nFacets)
            state.SkipWithError("the model did not read completely");
        state.PauseTiming();
        dPeak = StatusMB("VmHWM:");
        pModel.reset();
        state.ResumeTiming();
    }
    state.counters["facets_per_s"] =
        benchmark::Counter(static_cast<double>(nFacets) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = dPeak;
    state.counters["growth_MB"] = dPeak - dBefore;
}

void BM_ReadBinarySTL(benchmark::State& state)
{
    ReadModel(state, true);
}
void BM_ReadAsciiSTL(benchmark::State& state)
{
    ReadModel(state, false);
}

} // namespace

BENCHMARK(BM_ReadBinarySTL)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAsciiSTL)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
