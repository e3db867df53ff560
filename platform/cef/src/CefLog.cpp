/*
 * Passes messages that are severe enough to an installed sink, or writes them to stderr when there
 * is none. The level is an atomic of its own, while one mutex guards both the sink and the output,
 * so messages from several threads come out one at a time.
 */
#include "platform/cef/CefLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::atomic<int> g_nMinLevel{LOGSEVERITY_INFO};
std::mutex g_sinkMutex;
CefLog::Sink g_sink;

const char* SeverityName(cef_log_severity_t severity)
{
    switch (severity) {
    case LOGSEVERITY_VERBOSE:
        return "VERBOSE";
    case LOGSEVERITY_INFO:
        return "INFO";
    case LOGSEVERITY_WARNING:
        return "WARNING";
    case LOGSEVERITY_ERROR:
        return "ERROR";
    case LOGSEVERITY_FATAL:
        return "FATAL";
    case LOGSEVERITY_DISABLE:
        break;
    }
    return "LOG";
}

} // namespace

int CefLog::GetMinLogLevel()
{
    // Relaxed order is enough because no other data is published through the level.
    return g_nMinLevel.load(std::memory_order_relaxed);
}

void CefLog::SetMinLogLevel(int nLevel)
{
    g_nMinLevel.store(nLevel, std::memory_order_relaxed);
}

void CefLog::SetSink(Sink sink)
{
    std::lock_guard lock(g_sinkMutex);
    // An empty sink brings back the output to stderr.
    g_sink = std::move(sink);
}

void CefLog::Write(cef_log_severity_t severity, std::string_view strSource, std::string_view strMessage)
{
    if (!IsOn(severity)) {
        return;
    }
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) {
        // The sink runs with the mutex held, so it must not call Write or SetSink itself:
        // std::mutex cannot be locked twice by one thread.
        g_sink(severity, strSource, strMessage);
        return;
    }
    std::string line = "[";
    line.append(SeverityName(severity)).append(":").append(strSource).append("] ").append(strMessage);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}
