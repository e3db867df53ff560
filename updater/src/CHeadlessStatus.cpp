#include "updater/CHeadlessStatus.h"

#include "updater/CUpdaterLog.h"

#include <algorithm>

CHeadlessStatus::CHeadlessStatus(std::ostream& stream) : m_stream(stream) {}

void CHeadlessStatus::SetStatusText(const std::string& text)
{
    // One status, one line: a line break inside the text must not split it.
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    WriteLog("Status: ", line);
    std::lock_guard lock(m_mutex);
    // Flushed at once: whoever watches the stream sees each step as it happens.
    m_stream << line << std::endl;
}
