/*
 * Asks glibc to release free heap memory; elsewhere does nothing.
 */
#include "app/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvel::app {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace korvel::app
