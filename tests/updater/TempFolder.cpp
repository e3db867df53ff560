/*
 * Redirects the process-wide updater log to a test's file and restores the previous path on
 * destruction; Read gives an empty text for a missing file.
 */
#include "TempFolder.h"

#include "updater/CUpdaterLog.h"

#include <fstream>
#include <sstream>

ScopedLogFile::ScopedLogFile(const std::filesystem::path& file)
    : m_file(file), m_previous(CUpdaterLog::Instance().GetFile())
{
    CUpdaterLog::Instance().SetFile(file);
}

ScopedLogFile::~ScopedLogFile()
{
    CUpdaterLog::Instance().SetFile(m_previous);
}

std::string ScopedLogFile::Read() const
{
    std::ifstream in(m_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
