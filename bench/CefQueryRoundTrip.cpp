// Round trip of page queries through the message router: the page sends 1,000 cefQuery calls at
// once, the handler answers each inside OnQuery, and the page notes the time from each call to
// its success function. Reports the median and the 99th percentile in milliseconds, and how
// long the page's loop of calls itself took (send_ms). Once all are answered the page says so by
// one more query, so nothing asks the page anything while the answers are under way. Needs a
// display: run under xvfb-run.
#include "bench/OnePageFactory.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefProcess.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kQueries = 1000;

const std::string kPage = R"(<html><body><script>
window.times = [];
window.sendMs = 0;
window.runBatch = function (n) {
    times = [];
    const batchStart = performance.now();
    for (let i = 0; i < n; ++i) {
        const start = performance.now();
        cefQuery({request: 'ping', onSuccess: function () {
            times.push(performance.now() - start);
            if (times.length === n) {
                cefQuery({request: 'done'});
            }
        }});
    }
    sendMs = performance.now() - batchStart;
};
window.percentile = function (p) {
    const sorted = times.slice().sort(function (a, b) { return a - b; });
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};
</script></body></html>)";

class EchoHandler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t, const CefString& request, bool,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override
    {
        m_bDone = m_bDone || request == "done";
        callback->Success(request);
        return true;
    }

    bool m_bDone = false;
};

class BenchClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { m_bLoaded = true; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId source, CefRefPtr<CefProcessMessage> message) override
    {
        return m_router->OnProcessMessageReceived(browser, frame, source, message);
    }

    CefRefPtr<CefMessageRouterBrowserSide> m_router = CefMessageRouterBrowserSide::Create({});
    CefRefPtr<CefBrowser> m_browser;
    bool m_bLoaded = false;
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

// The value of script as a number; negative when it gave none.
double Evaluate(CefRefPtr<CefBrowser> browser, const std::string& strScript)
{
    struct Result {
        bool bDone = false;
        double dValue = -1.0;
    } result;
    webkit_web_view_evaluate_javascript(
        browser->GetHost()->GetWebView(), strScript.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* pView, GAsyncResult* pAsync, gpointer pData) {
            auto* pResult = static_cast<Result*>(pData);
            if (JSCValue* pValue =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(pView), pAsync, nullptr)) {
                pResult->dValue = jsc_value_is_number(pValue) ? jsc_value_to_double(pValue) : -1.0;
                g_object_unref(pValue);
            }
            pResult->bDone = true;
        },
        &result);
    Pump([&] { return result.bDone; });
    return result.dValue;
}

double Middle(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void BM_ThousandQueriesAnsweredAtOnce(benchmark::State& state)
{
    static char arg0[] = "bench_CefQueryRoundTrip";
    static char* argv[] = {arg0, nullptr};
    if (!CefInitialize(CefMainArgs(1, argv), CefSettings(), new CefApp, nullptr) ||
        !CefRegisterSchemeHandlerFactory("kestrune", "crypte", new OnePageFactory(kPage))) {
        state.SkipWithError("CefInitialize failed (no display?)");
        return;
    }
    EchoHandler handler;
    CefRefPtr<BenchClient> client = new BenchClient;
    client->m_router->AddHandler(&handler, false);
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    if (!CefBrowserHost::CreateBrowser(windowInfo, client, "kestrune://crypte/index.html",
                                       CefBrowserSettings(), nullptr) ||
        !Pump([&] { return client->m_bLoaded; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Each batch gives its own median, 99th percentile and send time; the counters are the
    // middle values over the batches, so one batch disturbed by the machine does not decide.
    std::vector<double> medians;
    std::vector<double> p99s;
    std::vector<double> sends;
    for (auto _ : state) {
        handler.m_bDone = false;
        Evaluate(client->m_browser, "runBatch(" + std::to_string(kQueries) + "), 0");
        if (!Pump([&] { return handler.m_bDone; })) {
            state.SkipWithError("the answers did not all arrive");
            break;
        }
        medians.push_back(Evaluate(client->m_browser, "percentile(0.5)"));
        p99s.push_back(Evaluate(client->m_browser, "percentile(0.99)"));
        sends.push_back(Evaluate(client->m_browser, "sendMs"));
    }
    state.counters["median_ms"] = Middle(medians);
    state.counters["p99_ms"] = Middle(p99s);
    state.counters["send_ms"] = Middle(sends);
    client->m_browser->GetHost()->CloseBrowser(true);
    client->m_router->RemoveHandler(&handler);
    client->m_browser = nullptr;
    CefShutdown();
}
BENCHMARK(BM_ThousandQueriesAnsweredAtOnce)->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
