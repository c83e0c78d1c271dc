// Rendering, triggering and parameter changes must not allocate: the engine
// runs on the audio thread. Every heap allocation of this test program is
// counted while a window is open.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc lets the program interpose malloc; forward to its own implementation.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    note();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    note();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    note();
    return __libc_realloc(p, n);
}
#endif

void* operator new(size_t n) {
    note();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

TEST(Allocation, RenderTriggerAndSetParamAllocateNothing) {
    auto e = makeEngine();
    std::vector<float> l(512), r(512), frames(512 * kNumVoices);
    allocations = 0;
    counting = true;
    for (int block = 0; block < 50; ++block) {
        for (int v = 0; v < kNumVoices; ++v) engine_trigger(e.get(), v, 100, 1.0f);
        engine_set_param(e.get(), "sd_rev", "60");
        engine_set_param(e.get(), "dly_pp", block % 2 ? "1" : "0");
        engine_set_param(e.get(), "dly_bpm", "133.000000");
        engine_set_mute_mask(e.get(), block % 3 ? 0 : 0x11);
        engine_render_stereo(e.get(), l.data(), r.data(), nullptr, 0, 512);
        engine_render_multi(e.get(), l.data(), r.data(), frames.data(), 0x3, 512);
        engine_render_mono(e.get(), l.data(), nullptr, frames.data(), 0, 512);
        engine_rhythm_step(e.get(), block, nullptr);
    }
    engine_reset(e.get());
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    // The counter itself works.
    counting = true;
    void* p = std::malloc(16);
    counting = false;
    std::free(p);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(allocations.load(), 1);
#endif
}
