/*
 * Loads a settings file into a store that lives for one call and copies out one value.
 */
#include "base/SettingsFile.h"

#include "base/CSemaphore.h"
#include "base/ConfigStore.h"

bool ReadSettingsFileValue(const std::wstring& path, std::string_view section, std::string_view key,
                           std::string& value)
{
    value.clear();
    CSemaphore lock(1, 1);
    ConfigStore store(lock);
    return store.Load(path) && store.Get(value, section, key);
}
