#pragma once

#include <gperftools/malloc_extension_c.h>

#include <cstddef>

// Bytes the allocator (tcmalloc, as in the program) has handed out and not taken back.
inline std::size_t HeapInUse()
{
    std::size_t nBytes = 0;
    MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &nBytes);
    return nBytes;
}
