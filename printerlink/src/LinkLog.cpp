/*
 * Hands each log line to the installed sink, or to stderr without one. The sink runs while the
 * mutex is held, so it must not call LinkLog or SetLinkLogSink.
 */
#include "printerlink/LinkLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex g_logMutex;
LinkLogSink g_logSink;

} // namespace

void SetLinkLogSink(LinkLogSink sink)
{
    std::lock_guard lock(g_logMutex);
    g_logSink = std::move(sink);
}

void LinkLog(std::string_view strLine)
{
    std::lock_guard lock(g_logMutex);
    if (g_logSink) {
        g_logSink(strLine);
        return;
    }
    std::fprintf(stderr, "Tessaly32: %.*s\n", static_cast<int>(strLine.size()), strLine.data());
}
