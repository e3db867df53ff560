/*
 * Caps tcmalloc's combined thread caches through its C extension interface.
 */
#include "platform/alloc/AllocatorSettings.h"

#include <gperftools/malloc_extension_c.h>

#include <cstdlib>

void ApplyAllocatorSettings()
{
    // Only presence counts: a variable set but empty also skips the call.
    if (std::getenv("TCMALLOC_MAX_TOTAL_THREAD_CACHE_BYTES") == nullptr)
        MallocExtension_SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", kThreadCacheBytes);
}
