/*
 * Fetches web addresses over HTTP and offers helpers for what arrives: reading a string from a
 * JSON reply and checking a file's MD5. The public request functions share one GET routine, which
 * hands libcurl a per-request state for its callbacks. Time limits are process-wide and copied
 * when a request starts, so a change reaches later requests only. A request blocks its caller
 * until it ends, hits a limit or its abort latch opens. Output texts are written only on success.
 */
#include "base/NetUtils.h"

#include "base/CMD5.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/TextUtils.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

std::mutex g_limitsMutex;
HttpTimeLimits g_limits;

// Lives on the stack of HttpGet; libcurl calls both callbacks inside curl_easy_perform on the same
// thread, so no lock is needed.
struct Transfer {
    std::string body;
    std::chrono::milliseconds stallLimit{};
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    // Starts at -1 so that the first call, even with 0 bytes moved, counts as progress and
    // restarts the stall clock.
    curl_off_t lastBytes = -1;
    CSemaphore* abortLatch = nullptr;
};

// Taking fewer bytes than given ends the transfer with an error.
size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    std::string& body = static_cast<Transfer*>(user)->body;
    // The body never grows past the limit, so this subtraction cannot wrap below zero.
    if (size * count > kMaxHttpReplyBytes - body.size())
        return 0;
    body.append(data, size * count);
    return size * count;
}

// Ends a transfer on which no byte has moved for the stall limit, or whose abort latch has
// opened. libcurl calls this at least about once a second also while nothing arrives.
int WatchProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.abortLatch->IsOpen())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = downloaded + uploaded;
    // Any change counts as progress, also a counter that starts again from a lower value.
    if (moved != transfer.lastBytes) {
        transfer.lastBytes = moved;
        transfer.lastProgress = now;
        return 0;
    }
    return now - transfer.lastProgress >= transfer.stallLimit ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The body of a successful GET of url, as bytes. pnStatus (may be null) receives the status of the
// last HTTP answer, also of a failed request; 0 when none came.
bool HttpGet(const std::string& url, std::string& body, CSemaphore& abortLatch, long* pnStatus = nullptr)
{
    if (pnStatus != nullptr)
        *pnStatus = 0;
    if (abortLatch.IsOpen())
        return false;
    static std::once_flag initialised;
    // Global initialisation must precede the first handle, and call_once keeps simultaneous first
    // requests from running it twice.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;
    const HttpTimeLimits limits = GetHttpTimeLimits();
    Transfer transfer;
    transfer.stallLimit = limits.stall;
    transfer.abortLatch = &abortLatch;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "GetURL");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own list; without it a server could steer the request to another
    // scheme.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Turns a status of 400 or above into a failure, so an error page is not returned as the body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    // Stops a reply whose announced size is too large; AppendBody covers replies that announce
    // none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpReplyBytes));
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // WatchProgress is called only while this option is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(h);
    // Read before the result is judged, so a 404 returns false yet still reports 404.
    if (pnStatus != nullptr)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, pnStatus);
    if (result != CURLE_OK)
        return false;
    body = std::move(transfer.body);
    return true;
}

} // namespace

void SetHttpTimeLimits(const HttpTimeLimits& limits)
{
    const std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

HttpTimeLimits GetHttpTimeLimits()
{
    const std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

bool GetURL(const char* url, std::string& reply, CSemaphore& abortLatch)
{
    long nStatus = 0;
    return GetURL(url, reply, nStatus, abortLatch);
}

// With a null url no request runs and nStatus keeps its value.
bool GetURL(const char* url, std::string& reply, long& nStatus, CSemaphore& abortLatch)
{
    std::string body;
    if (url == nullptr || !HttpGet(url, body, abortLatch, &nStatus))
        return false;
    reply = ToUtf8(FromUtf8(body));
    return true;
}

bool SendRequestToServer(const wchar_t* url, std::wstring& reply, CSemaphore& abortLatch)
{
    std::string body;
    const bool ok = url != nullptr && HttpGet(ToUtf8(url), body, abortLatch);
    if (ok)
        reply = FromUtf8(body);
    WriteLog(L"SendRequestToServer End", ToWString(ok));
    return ok;
}

bool GetJsonString(std::wstring& value, const std::wstring& json, const std::wstring& name)
{
    const std::string text = ToUtf8(json);
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
        cJSON_ParseWithLength(text.c_str(), text.size()), cJSON_Delete);
    // A failed parse gives a null root, which this test rejects too.
    if (!cJSON_IsObject(root.get()))
        return false;
    // Searches top-level members only and ignores the case of the name.
    const cJSON* member = cJSON_GetObjectItem(root.get(), ToUtf8(name).c_str());
    if (!cJSON_IsString(member))
        return false;
    value = FromUtf8(member->valuestring);
    return true;
}

bool Check_MD5(const std::wstring& path, const std::wstring& expected)
{
    if (!IsFileExist(path))
        return false;
    std::ifstream file(WidePath(path), std::ios::binary);
    CMD5 md5;
    md5.Update(file);
    const std::wstring digest = FromUtf8(md5.ToString());
    WriteLog(L"Check_MD5 strCurMD5 ", digest);
    WriteLog(L"Check_MD5 sz ", expected);
    std::wstring current = digest;
    std::wstring wanted = expected;
    // Hex digits may come in either case, so "ab3f" matches "AB3F"; surrounding blanks still count
    // as a difference.
    for (std::wstring* text : {&current, &wanted})
        for (wchar_t& c : *text)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    WriteLog(L"strCurMD5 ", current);
    WriteLog(L"strOkMD5 ", wanted);
    return current == wanted;
}
