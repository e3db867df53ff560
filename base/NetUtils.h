#pragma once

#include "base/AppSemaphores.h"

#include <chrono>
#include <cstddef>
#include <string>

// HTTP, JSON and digest helpers of the main program's service clients (statistics, network test,
// update check). Every function blocks until it has finished, so callers run them on workers.

// Limits of one HTTP request: establishing the connection, a transfer during which no byte
// arrives, and the whole request (a service that trickles bytes never stalls). The product keeps
// the defaults; tests shorten them.
struct HttpTimeLimits {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds stall{30000};
    std::chrono::milliseconds total{60000};
};

// The largest body GetURL takes: service answers and the network test are small, so a larger one
// fails the request instead of filling the memory.
inline constexpr std::size_t kMaxHttpReplyBytes = 1024 * 1024;
void SetHttpTimeLimits(const HttpTimeLimits& limits);
HttpTimeLimits GetHttpTimeLimits();

// HTTP GET of url (http or https, also after redirects; at most 5 redirects; certificates
// checked; no proxy for loopback hosts). On a reply of status below 400 the body replaces reply
// (UTF-8 kept, malformed bytes as U+FFFD) and the answer is true; every failure answers false and
// leaves reply unchanged. A body over kMaxHttpReplyBytes and a request over the total time limit
// are failures.
//
// A request fails at once, also while it connects or waits for a stalled service, when
// abortLatch (a latching semaphore, the program's exit signal unless a caller names another)
// is open: shutdown then waits about a second at most for a worker in a request, never the
// time limits.
bool GetURL(const char* url, std::string& reply, CSemaphore& abortLatch = g_sem_app_exit);
// The same; nStatus receives the status of the last HTTP answer, also when the request failed
// (a 404 is an answer of a reachable service), and 0 when no HTTP answer came.
bool GetURL(const char* url, std::string& reply, long& nStatus, CSemaphore& abortLatch = g_sem_app_exit);
// The same for a wide URL and reply; logs "SendRequestToServer End" with 1 or 0.
bool SendRequestToServer(const wchar_t* url, std::wstring& reply, CSemaphore& abortLatch = g_sem_app_exit);

// Sets value to the string value of the member name (found without regard to the case of ASCII
// letters) of the JSON object json; false, value unchanged, when json does not parse, is no
// object, or has no string member of that name.
bool GetJsonString(std::wstring& value, const std::wstring& json, const std::wstring& name);

// True when the MD5 digest of the file's bytes equals expected, a hexadecimal text compared
// without regard to case. A missing file gives false. Logs both digests.
bool Check_MD5(const std::wstring& path, const std::wstring& expected);
