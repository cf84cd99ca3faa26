#include "memorylock.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTOR4_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTOR4_SANITIZED_BUILD 1
#endif
#endif

bool LockLoadedPages() {
#ifdef VANTOR4_SANITIZED_BUILD
    // The sanitizers reserve terabytes of shadow memory; locking would try to fill it.
    return false;
#else
    return ::mlockall(MCL_CURRENT) == 0;
#endif
}
