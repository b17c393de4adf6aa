#pragma once

// Hands back to the system the memory the program freed but the allocator
// still holds. The allocator keeps what a worker thread freed in that thread's
// own pool, so after a large, short-lived piece of work (a model listing of a
// hundred thousand files, parsed on the worker pool) the process would stay as
// large as its peak, once for every thread that did such work. Takes a few
// milliseconds on a large heap: call it off the main thread. Any thread.
void returnFreedMemory();
