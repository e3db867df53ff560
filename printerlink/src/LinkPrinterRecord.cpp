/*
 * Keeps one printer record behind a mutex and copies it whole in both directions. The version is
 * set in place under one lock, so a concurrent update of other fields is not overwritten.
 */
#include "LinkPrinterRecord.h"

#include <mutex>

namespace {

std::mutex g_mutex;
tag_KSPrint g_record;

} // namespace

tag_KSPrint GetLinkPrinterRecord()
{
    std::lock_guard lock(g_mutex);
    return g_record;
}

void SetLinkPrinterRecord(const tag_KSPrint& rec)
{
    std::lock_guard lock(g_mutex);
    g_record = rec;
}

void SetLinkFirmwareVersion(int nVersion)
{
    std::lock_guard lock(g_mutex);
    g_record.SetFirmwareVersion(nVersion);
}

int GetLinkFirmwareVersion()
{
    std::lock_guard lock(g_mutex);
    return g_record.nFirmwareVer;
}
