#include "platform/FreedMemory.h"

// Any C library header tells which C library this is.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, not only the calling thread's, and whole free pages inside them.
    malloc_trim(0);
#endif
}
