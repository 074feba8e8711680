#pragma once

// The engine's threads allocate file chunks and encoded objects on one thread and free them on
// another; the C library gives each thread an arena of its own, each keeping its own high-water mark,
// and a first backup held a fifth more memory than its buffers need. The engine's threads spend
// their time hashing, compressing and in system calls, not allocating: one arena serves them all.
// Called by the process that runs the engine, before it starts a thread.
namespace OQHeapArenas {
void shareOne();
}
