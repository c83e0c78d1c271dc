// Rendering, triggering and parameter changes must not allocate: the engine
// runs on the audio thread.
#include "../support/counting_allocator.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

using allocation_counter::allocations;
using allocation_counter::counting;

TEST(Allocation, RenderTriggerAndSetParamAllocateNothing) {
    auto e = makeEngine();
    std::vector<float> l(512), r(512), frames(512 * kNumVoices);
    allocations = 0;
    // Counting starts only after the engine and the vectors exist, because creating those is
    // expected to allocate.
    counting = true;
    for (int block = 0; block < 50; ++block) {
        for (int v = 0; v < kNumVoices; ++v) engine_trigger(e.get(), v, 100, 1.0f);
        engine_set_param(e.get(), "sd_rev", "60");
        // Odd blocks switch ping-pong on and even ones switch it off, so its switch-on work runs
        // again and again while allocations are counted.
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
    // The volatile pointer stops the compiler from dropping the new and delete pair, which the
    // language would otherwise allow.
    int* volatile q = new int(3);
    delete q;
    counting = false;
    std::free(p);
    // The total carries on from the 0 checked above: new counts in both cases, malloc only where
    // the macro is set.
    EXPECT_EQ(allocations.load(), TAMBORO_COUNTS_MALLOC ? 2 : 1);
}
