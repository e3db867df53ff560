// The browser stand-in's pixels: drawing a whole 1280 x 800 view and a 300 x 30 dirty rectangle
// into the paint buffer from WebKit's backing store, copying the same from a fresh frame of the
// view, Invalidate to OnPaint through the UI loop and to the fresh frame that follows it (also at
// 1920 x 1080), and the resident memory of this process with WebKit's network and web processes
// while two browsers are open. Needs a
// display: run under xvfb-run -a -s "-screen 0 1280x800x24".
#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/src/OffscreenCanvas.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

// A browser of the given size showing the benchmark page once it has painted; null when the
// stand-in cannot start or the page does not show.
CefRefPtr<HarnessBrowser> OpenBrowser(int nWidth, int nHeight)
{
    if (!BrowserHarness::Start()) {
        return nullptr;
    }
    BrowserHarness::AddPage("/bench.html", kPage);
    CefRefPtr<HarnessBrowser> opened =
        HarnessBrowser::Open(BrowserHarness::Url("/bench.html"), nWidth, nHeight);
    if (opened && !BrowserHarness::PumpUntil([&] { return opened->Pixel(100, 100)[3] != 0; })) {
        opened->Close();
        opened = nullptr;
    }
    return opened;
}

// The open 1280 x 800 browser most benchmarks draw.
CefRefPtr<HarnessBrowser> Browser()
{
    static CefRefPtr<HarnessBrowser> browser = OpenBrowser(1280, 800);
    return browser;
}

// The view's current frame as the host takes it; null when it does not come.
cairo_surface_t* TakeFrame(WebKitWebView* pView)
{
    cairo_surface_t* pFrame = nullptr;
    bool bDone = false;
    struct Wait {
        cairo_surface_t** ppFrame;
        bool* pDone;
    } wait{&pFrame, &bDone};
    webkit_web_view_get_snapshot(
        pView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            auto* pWait = static_cast<Wait*>(pData);
            *pWait->ppFrame = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(pSource), pResult, nullptr);
            *pWait->pDone = true;
        },
        &wait);
    BrowserHarness::PumpUntil([&] { return bDone; });
    return pFrame;
}

// Draws (from WebKit's backing store) or copies (from a fresh frame of the view) one area of the
// 1280 x 800 view into a paint buffer, again and again.
void PaintRegion(benchmark::State& state, cairo_rectangle_int_t area, bool bFromFrame)
{
    CefRefPtr<HarnessBrowser> browser = Browser();
    if (!browser) {
        state.SkipWithError("the browser did not open (no display?)");
        return;
    }
    WebKitWebView* pView = browser->GetHost()->GetWebView();
    cairo_surface_t* pFrame = TakeFrame(pView);
    if (pFrame == nullptr) {
        state.SkipWithError("no frame");
        return;
    }
    cairo_region_t* pDamage = cairo_region_create_rectangle(&area);
    OffscreenCanvas canvas;
    canvas.Draw(GTK_WIDGET(pView), pDamage); // makes the buffer: the first draw is always whole
    for (auto _ : state) {
        if (bFromFrame) {
            benchmark::DoNotOptimize(canvas.Copy(pFrame, pDamage));
        } else {
            benchmark::DoNotOptimize(canvas.Draw(GTK_WIDGET(pView), pDamage));
        }
    }
    cairo_region_destroy(pDamage);
    cairo_surface_destroy(pFrame);
    state.counters["pixels"] = static_cast<double>(area.width) * area.height;
}

void BM_DrawWholeView(benchmark::State& state)
{
    PaintRegion(state, {0, 0, 1280, 800}, false);
}
BENCHMARK(BM_DrawWholeView)->Unit(benchmark::kMicrosecond);

void BM_DrawDirty300x30(benchmark::State& state)
{
    PaintRegion(state, {200, 500, 300, 30}, false);
}
BENCHMARK(BM_DrawDirty300x30)->Unit(benchmark::kMicrosecond);

void BM_CopyWholeFrame(benchmark::State& state)
{
    PaintRegion(state, {0, 0, 1280, 800}, true);
}
BENCHMARK(BM_CopyWholeFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyDirty300x30(benchmark::State& state)
{
    PaintRegion(state, {200, 500, 300, 30}, true);
}
BENCHMARK(BM_CopyDirty300x30)->Unit(benchmark::kMicrosecond);

// Invalidate on the UI thread to the nPaints-th OnPaint that follows: one task through the loop
// and the whole-view draw for the first; the web process's fresh frame of the view that mends it
// for the second. Each with the buffer's copies and the handler's copy of the frame.
void InvalidateToOnPaint(benchmark::State& state, CefRefPtr<HarnessBrowser> browser, int nPaints)
{
    if (!browser) {
        state.SkipWithError("the browser did not open (no display?)");
        return;
    }
    for (auto _ : state) {
        const int nBefore = browser->PaintCount();
        const auto start = std::chrono::steady_clock::now();
        browser->GetHost()->Invalidate(PET_VIEW);
        if (!BrowserHarness::PumpUntil([&] { return browser->PaintCount() >= nBefore + nPaints; })) {
            state.SkipWithError("no paint");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The next round starts with no frame asked for.
        BrowserHarness::PumpUntil([&] { return browser->PaintCount() >= nBefore + 2; });
    }
}

void BM_InvalidateToOnPaint(benchmark::State& state)
{
    InvalidateToOnPaint(state, Browser(), 1);
}
BENCHMARK(BM_InvalidateToOnPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InvalidateToFreshFrame(benchmark::State& state)
{
    InvalidateToOnPaint(state, Browser(), 2);
}
BENCHMARK(BM_InvalidateToFreshFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InvalidateToFreshFrame1920x1080(benchmark::State& state)
{
    CefRefPtr<HarnessBrowser> browser = OpenBrowser(1920, 1080);
    InvalidateToOnPaint(state, browser, 2);
    if (browser) {
        browser->Close();
    }
}
BENCHMARK(BM_InvalidateToFreshFrame1920x1080)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
