/*
 * Thin calls into glibc's allocator: malloc_trim returns freed memory; mallopt caps arenas.
 */
#include "platform/Memory.h"

#include <malloc.h>

namespace plat {

void ReleaseFreedMemory() { ::malloc_trim(0); }

void KeepFewHeaps() { ::mallopt(M_ARENA_MAX, 2); }

} // namespace plat
