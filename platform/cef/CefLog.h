#pragma once

#include <functional>
#include <string_view>

// Severities of the browser side's log, lowest first.
enum cef_log_severity_t : int {
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_FATAL = 5,
    LOGSEVERITY_DISABLE = 99,
};

// The browser side's log: lines at or above the minimum level (LOGSEVERITY_INFO until set) go
// to the sink, which is standard error until one is installed. Tests install a sink to see the
// lines. Any thread may write; the sink is called under a lock, one line at a time.
class CefLog {
public:
    using Sink = std::function<void(cef_log_severity_t severity, std::string_view strSource,
                                    std::string_view strMessage)>;

    static int GetMinLogLevel();
    static void SetMinLogLevel(int nLevel);
    static bool IsOn(cef_log_severity_t severity) { return severity >= GetMinLogLevel(); }
    // An empty sink sends lines to standard error again.
    static void SetSink(Sink sink);
    // Writes one line when the severity is on; strSource names the writer, such as a source file.
    static void Write(cef_log_severity_t severity, std::string_view strSource, std::string_view strMessage);
};
