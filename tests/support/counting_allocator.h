// Counts every heap allocation made by the current thread while counting is
// on. Include it in exactly one file of a test program: it replaces malloc,
// calloc, realloc and the global operator new (glibc lets a program interpose
// them; the sanitizers bring their own, so there only operator new is counted).
#pragma once

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline thread_local bool counting = false;
inline std::atomic<long> allocations{0};
inline void note() {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace allocation_counter

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TAMBORO_COUNTS_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    allocation_counter::note();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    allocation_counter::note();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    allocation_counter::note();
    return __libc_realloc(p, n);
}
#else
#define TAMBORO_COUNTS_MALLOC 0
#endif

void* operator new(size_t n) {
    allocation_counter::note();
    const bool was = allocation_counter::counting;
    allocation_counter::counting = false;  // the malloc below is the same allocation
    void* p = std::malloc(n ? n : 1);
    allocation_counter::counting = was;
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
