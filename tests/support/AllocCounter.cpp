// Counts the heap calls of a thread that asked for counting. A normal build replaces the
// C allocator and forwards to glibc's own entry points; a sanitizer build keeps the
// sanitizer's allocator (replacing it would blind the sanitizer) and counts through the
// allocation hooks that every sanitizer runtime offers.
#include "support/AllocCounter.h"

#include "support/SanitizerBuild.h"

#include <cerrno>
#include <cstddef>

namespace {
thread_local bool counting = false;
thread_local long calls = 0;

inline void note() {
    if (counting) ++calls;
}
} // namespace

#if TARVEX_SANITIZER_BUILD

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void mallocHook(const volatile void*, std::size_t) {
    note();
}
void freeHook(const volatile void* p) {
    if (p) note();
}
// Installed before main, so a scope started anywhere sees every call.
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook);
} // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

extern "C" {
void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) note();
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

#endif

namespace testsupport {
void startCountingAllocations() {
    calls = 0;
    counting = true;
}
long stopCountingAllocations() {
    counting = false;
    return calls;
}
} // namespace testsupport
