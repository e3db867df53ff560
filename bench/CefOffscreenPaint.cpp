// The browser stand-in's pixels: drawing a whole 1280 x 800 view and a 300 x 30 dirty rectangle
// into the paint buffer, Invalidate to OnPaint through the UI loop, and the resident memory of
// this process with WebKit's network and web processes while two browsers are open. Needs a
// display: run under xvfb-run -a -s "-screen 0 1280x800x24".
#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/src/OffscreenCanvas.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPage = R"(<html><body style='margin:0;font:16px sans-serif;
background:linear-gradient(#fff,#9bd)'>
<div style='position:absolute;left:40px;top:40px;width:500px;height:300px;background:rgba(40,80,160,0.6);
border-radius:12px'></div>
<p style='position:absolute;left:600px;top:60px;width:600px'>The quick brown fox jumps over the lazy dog.
The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.</p>
<div id='t' style='position:absolute;left:200px;top:500px;width:300px;height:30px'>Status: 0</div>
</body></html>)";

// The open 1280 x 800 browser every benchmark draws; null when the stand-in cannot start.
CefRefPtr<HarnessBrowser> Browser()
{
    static CefRefPtr<HarnessBrowser> browser = [] {
        if (!BrowserHarness::Start()) {
            return CefRefPtr<HarnessBrowser>();
        }
        BrowserHarness::AddPage("/bench.html", kPage);
        CefRefPtr<HarnessBrowser> opened =
            HarnessBrowser::Open(BrowserHarness::Url("/bench.html"), 1280, 800);
        if (opened && !BrowserHarness::PumpUntil([&] { return opened->Pixel(100, 100)[3] != 0; })) {
            opened = nullptr;
        }
        return opened;
    }();
    return browser;
}

void PaintRegion(benchmark::State& state, cairo_rectangle_int_t area)
{
    CefRefPtr<HarnessBrowser> browser = Browser();
    if (!browser) {
        state.SkipWithError("the browser did not open (no display?)");
        return;
    }
    GtkWidget* pView = GTK_WIDGET(browser->GetHost()->GetWebView());
    cairo_region_t* pDamage = cairo_region_create_rectangle(&area);
    OffscreenCanvas canvas;
    canvas.Paint(pView, pDamage); // makes the buffer: the first paint is always whole
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.Paint(pView, pDamage));
    }
    cairo_region_destroy(pDamage);
    state.counters["pixels"] = static_cast<double>(area.width) * area.height;
}

void BM_PaintWholeView(benchmark::State& state)
{
    PaintRegion(state, {0, 0, 1280, 800});
}
BENCHMARK(BM_PaintWholeView)->Unit(benchmark::kMicrosecond);

void BM_PaintDirty300x30(benchmark::State& state)
{
    PaintRegion(state, {200, 500, 300, 30});
}
BENCHMARK(BM_PaintDirty300x30)->Unit(benchmark::kMicrosecond);

// Invalidate on the UI thread to the OnPaint that follows: one task through the loop, the
// whole-view draw and the handler's copy of the frame.
void BM_InvalidateToOnPaint(benchmark::State& state)
{
    CefRefPtr<HarnessBrowser> browser = Browser();
    if (!browser) {
        state.SkipWithError("the browser did not open (no display?)");
        return;
    }
    for (auto _ : state) {
        const int nBefore = browser->PaintCount();
        const auto start = std::chrono::steady_clock::now();
        browser->GetHost()->Invalidate(PET_VIEW);
        if (!BrowserHarness::PumpUntil([&] { return browser->PaintCount() > nBefore; })) {
            state.SkipWithError("no paint");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_InvalidateToOnPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Kilobytes of a process from a /proc file ("status", "VmRSS:" for the resident set;
// "smaps_rollup", "Pss:" for the share of it that is the process's own); 0 when it has gone.
long MemoryKb(pid_t pid, const std::string& strFile, const std::string& strKey)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + strFile);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind(strKey, 0) == 0) {
            return std::stol(strLine.substr(strKey.size()));
        }
    }
    return 0;
}

// This process and every process below it (WebKit's network and web processes, through a
// sandbox launcher when there is one).
std::vector<pid_t> ProcessTree()
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* pDir = opendir("/proc")) {
        while (dirent* pEntry = readdir(pDir)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(pEntry->d_name));
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string strStat;
            if (pid <= 0 || !std::getline(stat, strStat)) {
                continue;
            }
            // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
            std::istringstream rest(strStat.substr(strStat.rfind(')') + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents.emplace_back(pid, parent);
        }
        closedir(pDir);
    }
    std::vector<pid_t> tree = {getpid()};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

void BM_ResidentMemoryTwoBrowsers(benchmark::State& state)
{
    CefRefPtr<HarnessBrowser> first = Browser();
    if (!first) {
        state.SkipWithError("the browser did not open (no display?)");
        return;
    }
    CefRefPtr<HarnessBrowser> second = HarnessBrowser::Open(BrowserHarness::Url("/bench.html"), 1280, 800);
    if (!second || !BrowserHarness::PumpUntil([&] { return second->Pixel(100, 100)[3] != 0; })) {
        state.SkipWithError("the second browser did not open");
        return;
    }
    long nKb = 0;
    long nPssKb = 0;
    long nOwnKb = 0;
    std::vector<pid_t> tree;
    for (auto _ : state) {
        tree = ProcessTree();
        nOwnKb = MemoryKb(getpid(), "status", "VmRSS:");
        nKb = 0;
        nPssKb = 0;
        for (const pid_t pid : tree) {
            nKb += MemoryKb(pid, "status", "VmRSS:");
            nPssKb += MemoryKb(pid, "smaps_rollup", "Pss:");
        }
    }
    state.counters["processes"] = static_cast<double>(tree.size());
    state.counters["resident_MB"] = static_cast<double>(nKb) / 1024.0;
    state.counters["proportional_MB"] = static_cast<double>(nPssKb) / 1024.0;
    state.counters["ui_process_MB"] = static_cast<double>(nOwnKb) / 1024.0;
    second->Close();
}
BENCHMARK(BM_ResidentMemoryTwoBrowsers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
