#include "platform/Memory.h"

#include <malloc.h>

namespace plat {

void ReleaseFreedMemory() { ::malloc_trim(0); }

} // namespace plat
