// Time from CefBrowserHost::CreateBrowser to OnLoadEnd of a small page served by a scheme
// handler: the first browser of the process (WebKit starts its network process too) and a
// second one beside an open browser. Needs a display: run under xvfb-run.
#include "bench/OnePageFactory.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefProcess.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kPage =
    "<html><head><title>bench</title><style>p{color:red}</style></head>"
    "<body><p>A small page</p><script>document.body.dataset.x = 1;</script></body></html>";

class BenchApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        pRegistrar->AddCustomScheme("kestrune-bench", true, false, false);
    }
};

class BenchClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browsers.push_back(browser); }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { ++m_nClosed; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { ++m_nLoaded; }

    std::vector<CefRefPtr<CefBrowser>> m_browsers;
    int m_nLoaded = 0;
    int m_nClosed = 0;
};

bool Pump(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

bool Start()
{
    static const bool bStarted = [] {
        static char arg0[] = "bench_CefBrowserLoad";
        static char* argv[] = {arg0, nullptr};
        return CefInitialize(CefMainArgs(1, argv), CefSettings(), new BenchApp, nullptr) &&
               CefRegisterSchemeHandlerFactory("kestrune-bench", "page", new OnePageFactory(kPage));
    }();
    return bStarted;
}

// Creates one browser and answers the seconds until its page has loaded; negative on failure.
double LoadOne(CefRefPtr<BenchClient> client)
{
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    const int nLoaded = client->m_nLoaded;
    const auto start = std::chrono::steady_clock::now();
    if (!CefBrowserHost::CreateBrowser(windowInfo, client, "kestrune-bench://page/index.html",
                                       CefBrowserSettings(), nullptr) ||
        !Pump([&] { return client->m_nLoaded > nLoaded; })) {
        return -1.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CloseAll(CefRefPtr<BenchClient> client)
{
    const int nTarget = client->m_nClosed + static_cast<int>(client->m_browsers.size());
    for (const CefRefPtr<CefBrowser>& browser : client->m_browsers) {
        browser->GetHost()->CloseBrowser(true);
    }
    Pump([&] { return client->m_nClosed == nTarget; });
    client->m_browsers.clear();
}

// state.range(0): 1 times the first browser of a pair, 2 the second, created while the first
// is open. The very first browser of the process is the cold start the program sees.
void BM_CreateBrowserToLoadEnd(benchmark::State& state)
{
    if (!Start()) {
        state.SkipWithError("CefInitialize failed (no display?)");
        return;
    }
    static double s_dColdSeconds = -1.0;
    for (auto _ : state) {
        CefRefPtr<BenchClient> client = new BenchClient;
        const double dFirst = LoadOne(client);
        const double dSecond = LoadOne(client);
        if (dFirst < 0 || dSecond < 0) {
            state.SkipWithError("a page did not load");
            return;
        }
        if (s_dColdSeconds < 0) {
            s_dColdSeconds = dFirst;
        }
        state.SetIterationTime(state.range(0) == 1 ? dFirst : dSecond);
        CloseAll(client);
    }
    state.counters["cold_first_s"] = s_dColdSeconds;
}
BENCHMARK(BM_CreateBrowserToLoadEnd)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
