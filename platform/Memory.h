#pragma once
// The program's memory as the system sees it.

namespace plat {

// Hands the memory the program has freed back to the system. The allocator keeps what was
// freed (on the heap of each thread that allocated it) for reuse; after a large piece of work
// that memory would stay with the program for as long as it runs.
void ReleaseFreedMemory();

} // namespace plat
