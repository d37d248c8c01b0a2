#pragma once
// The program's memory as the system sees it.

namespace plat {

// Hands the memory the program has freed back to the system. The allocator keeps what was
// freed (on the heap of each thread that allocated it) for reuse; after a large piece of work
// that memory would stay with the program for as long as it runs.
void ReleaseFreedMemory();

// The allocator keeps a heap of its own for threads that allocate at the same time, up to eight
// a core, and what a heap once held stays with the program: a program that runs all day and
// hands work to threads now and then grows by every heap it made. Called at the start, before
// any thread: two heaps at the most (the threads share them; each keeps a cache of its own).
void KeepFewHeaps();

} // namespace plat
