// Deciphering of page files as the page-file scheme serves them: 1 MB in memory, and the same
// read from a file with its fill trimmed. The goal is above 200 MB/s.
#include "app/PageFiles.h"
#include "base/FileUtils.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr std::size_t kPageBytes = 1024 * 1024;

std::string EncipheredPage()
{
    // One block short of 1 MiB, which leaves room for the fill that PadPageContent adds.
    std::string content(kPageBytes - kPageBlockBytes, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    std::string page = PadPageContent(content);
    EncipherPageBlocks(page, kDefaultPageKey);
    return page;
}

void BM_DecipherBlocks(benchmark::State& state)
{
    const std::string page = EncipheredPage();
    for (auto _ : state) {
        // Deciphering overwrites its input, so each iteration needs a fresh enciphered copy. That
        // copy is made inside the timed loop and counts towards the measured rate.
        std::string data = page;
        DecipherPageBlocks(data, kDefaultPageKey);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_DecipherBlocks);

void BM_DecryptResourceFile(benchmark::State& state)
{
    // The process id in the name keeps benchmark runs going on at the same time from overwriting
    // each other's file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrune-bench-page-" + std::to_string(::getpid()) + ".html");
    const std::string page = EncipheredPage();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first timed read.
    std::ofstream(file, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
    const std::string key(kDefaultPageKey);
    for (auto _ : state) {
        std::string out;
        DecryptResourceFile(PathText(file), out, key);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the enciphered size, fill included, rather than the length of the trimmed output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    std::filesystem::remove(file);
}
BENCHMARK(BM_DecryptResourceFile);

} // namespace

BENCHMARK_MAIN();
