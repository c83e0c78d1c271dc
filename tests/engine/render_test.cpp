/*
 * Drives whole engines through the stereo, mono and multi render calls and compares their output
 * and state bit for bit. The usual pattern is to set parameters, copy the engine, strike both
 * copies alike and render them by different routes, so any difference comes from the route. Other
 * tests bound the output under extreme settings, time how long voices stay active, and check the
 * bookkeeping of a silent engine. The copy has to be taken before the two engines diverge, since
 * noise state, filters and effect positions all count as state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine_fixture.h"

namespace {

void busyParams(DrumEngine* e) {
    // Voice 0 is left out because it has no send parameters. Names are built from the voice id, so
    // "sd" gives "sd_rev" and "sd_dly".
    for (int v = 1; v < kNumVoices; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "%s_rev", EngineVoiceIds[v]);
        engine_set_param(e, name, "50");
        std::snprintf(name, sizeof name, "%s_dly", EngineVoiceIds[v]);
        engine_set_param(e, name, "40");
    }
    engine_set_param(e, "dly_pp", "1");
    engine_set_param(e, "master_dist", "7");
    engine_set_param(e, "master_drive", "20");
    engine_set_param(e, "comp", "90");
}

void hitAll(DrumEngine* e) {
    for (int v = 0; v < kNumVoices; ++v) engine_trigger(e, v, 100, 1.0f);
}

}  // namespace

TEST(Render, NoiseSequenceFromTheSeed) {
    auto e = makeEngine();
    const int32_t expected[] = {1724646671, 736055577, -25285369};
    // One rendered sample moves the noise generator by one step, however many voices are active.
    // The state is compared as a signed number because that is how it is scaled: 1724646671 / 2^31
    // = 0.8031.
    for (int32_t x : expected) {
        renderStereo(e.get(), 1);
        EXPECT_EQ(static_cast<int32_t>(e->noise_state), x);
    }
    EXPECT_DOUBLE_EQ(1724646671 * (1.0 / 2147483648.0), 0.8031011889688671);
}

TEST(Render, ZeroOrNegativeCountWritesNothing) {
    auto e = makeEngine();
    hitAll(e.get());
    auto before = copyEngine(e.get());
    // The sevens are sentinels: a render that writes even one sample or clears its buffers first
    // would replace them. The record comparison also shows that the pending strikes were not
    // consumed.
    float out[4] = {7, 7, 7, 7};
    engine_render_stereo(e.get(), out, out + 2, nullptr, 0, 0);
    engine_render_mono(e.get(), out, nullptr, nullptr, 0, -5);
    engine_render_multi(e.get(), out, out + 2, nullptr, 0, 0);
    EXPECT_TRUE(sameRecord(e.get(), before.get()));
    for (float x : out) EXPECT_EQ(x, 7.0f);
}

TEST(Render, OneLongCallEqualsManyShortCalls) {
    auto a = makeEngine();
    busyParams(a.get());
    auto b = copyEngine(a.get());
    hitAll(a.get());
    hitAll(b.get());
    const int n = 30000;
    auto whole = renderStereo(a.get(), n);
    std::vector<float> l(n), r(n);
    // The lengths mix single samples, odd sizes and long runs, so block edges fall at many
    // different offsets. They repeat in turn, and std::min cuts the last piece so that the total
    // is exactly 30000.
    const int pieces[] = {1, 7, 64, 441, 1000, 3};
    int pos = 0, k = 0;
    while (pos < n) {
        const int len = std::min(pieces[k++ % 6], n - pos);
        engine_render_stereo(b.get(), l.data() + pos, r.data() + pos, nullptr, 0, len);
        pos += len;
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(whole.left[i], l[i]) << i;
        ASSERT_EQ(whole.right[i], r[i]) << i;
    }
    // Equal samples are not enough: a counter or filter memory that differs here would show up in
    // a later call.
    EXPECT_TRUE(sameRecord(a.get(), b.get()));
}

TEST(Render, HardRightPanFeedsOnlyTheRightSide) {
    auto e = makeEngine();
    engine_set_param(e.get(), "bd_pan", "127");
    engine_trigger(e.get(), kVoiceBd, 127, 1.0f);
    auto s = renderStereo(e.get(), 2000);
    float peak = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        // Raw 127 is pan position 1.0, where the left gain must be exactly zero rather than merely
        // small. The peak check on the right keeps a silent render from passing.
        ASSERT_EQ(s.left[i], 0.0f);
        peak = std::max(peak, std::fabs(s.right[i]));
    }
    EXPECT_GT(peak, 0.05f);

    // The reset comes before the second strike so that the hard-right hit does not ring on into
    // the centred one. At raw 64 the position is 0.0 and both sides must match to the bit.
    engine_reset(e.get());
    engine_set_param(e.get(), "bd_pan", "64");
    engine_trigger(e.get(), kVoiceBd, 127, 1.0f);
    s = renderStereo(e.get(), 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(s.left[i], s.right[i]);
}

TEST(Render, MultiWithEveryVoiceMaskedCarriesOnlyReturnsAndFrames) {
    auto multi = makeEngine();
    auto mono = copyEngine(multi.get());
    hitAll(multi.get());
    hitAll(mono.get());
    const int n = 3000;
    std::vector<float> l(n), r(n), frames(n * kNumVoices), m(n), monoFrames(n * kNumVoices);
    // The mask takes voices out of the left and right mix but not out of the per-voice frames.
    // Frames are interleaved, with voice v of sample i at i * kNumVoices + v. The multi render
    // scales them by the volume value and the mono render does not, hence the factor in the
    // comparison.
    engine_render_multi(multi.get(), l.data(), r.data(), frames.data(), kAllVoicesMask, n);
    engine_render_mono(mono.get(), m.data(), nullptr, monoFrames.data(), 0, n);
    const float volume = multi->values[multi->idx_volume];
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(l[i], 0.0f);  // no sends: the returns are silent
        ASSERT_EQ(r[i], 0.0f);
        for (int v = 0; v < kNumVoices; ++v) {
            ASSERT_EQ(frames[i * kNumVoices + v], monoFrames[i * kNumVoices + v] * volume);
            peak = std::max(peak, std::fabs(frames[i * kNumVoices + v]));
        }
    }
    EXPECT_GT(peak, 0.01f);
}

TEST(Render, MultiWithoutMaskEqualsStereo) {
    auto a = makeEngine();
    busyParams(a.get());
    auto b = copyEngine(a.get());
    hitAll(a.get());
    hitAll(b.get());
    const int n = 5000;
    auto s = renderStereo(a.get(), n);
    std::vector<float> l(n), r(n), frames(n * kNumVoices);
    // A mask of 0 removes no voice from the mix. With sends, ping-pong, distortion and compression
    // turned on, this holds the multi render to the same master path as the stereo one.
    engine_render_multi(b.get(), l.data(), r.data(), frames.data(), 0, n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(s.left[i], l[i]);
        ASSERT_EQ(s.right[i], r[i]);
    }
}

TEST(Render, MonoUsesLineAPlainEvenWithPingPongOn) {
    auto e = makeEngine();
    busyParams(e.get());
    hitAll(e.get());
    // Raw byte snapshots of the second delay line and the right reverb, taken after the strikes
    // and before the render. A mono render must leave both untouched, including their positions
    // and skip counts.
    const std::vector<unsigned char> lineB(reinterpret_cast<const unsigned char*>(&e->delay_b),
                                           reinterpret_cast<const unsigned char*>(&e->delay_b + 1));
    const std::vector<unsigned char> revR(reinterpret_cast<const unsigned char*>(&e->reverb_right),
                                          reinterpret_cast<const unsigned char*>(&e->reverb_right + 1));
    std::vector<float> m(20000), frames(20000 * kNumVoices);
    engine_render_mono(e.get(), m.data(), nullptr, frames.data(), 0, 20000);
    EXPECT_EQ(std::memcmp(lineB.data(), &e->delay_b, sizeof(DelayLine)), 0);
    EXPECT_EQ(std::memcmp(revR.data(), &e->reverb_right, sizeof(ReverbState)), 0);
    // Shows that the first delay line did run, so the unchanged bytes above are not just the
    // result of an idle delay. 20000 samples are fewer than the line's 88200, so its position
    // cannot have wrapped back to 0.
    EXPECT_GT(e->delay_a.write_pos, 0);
}

TEST(Render, OneSampleCallMatchesTheFirstSampleOfALongerOne) {
    auto a = makeEngine();
    busyParams(a.get());
    auto b = copyEngine(a.get());
    hitAll(a.get());
    hitAll(b.get());
    auto one = renderStereo(a.get(), 1);
    auto many = renderStereo(b.get(), 100);
    EXPECT_EQ(one.left[0], many.left[0]);
    EXPECT_EQ(one.right[0], many.right[0]);
}

TEST(Render, OutputStaysInsideTheGuardUnderExtremeSettings) {
    auto e = makeEngine();
    busyParams(e.get());
    for (int v = 0; v < kNumVoices; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "%s_level", EngineVoiceIds[v]);
        engine_set_param(e.get(), name, "127");
        std::snprintf(name, sizeof name, "%s_drive", EngineVoiceIds[v]);
        engine_set_param(e.get(), name, "127");
        std::snprintf(name, sizeof name, "%s_dist_type", EngineVoiceIds[v]);
        // v % 7 spreads distortion types 0 to 6 over the voices, so each type is driven at full
        // level by at least one voice.
        engine_set_param(e.get(), name, std::to_string(v % 7).c_str());
    }
    engine_set_param(e.get(), "volume", "127");
    engine_set_param(e.get(), "comp", "127");
    engine_set_param(e.get(), "dly_fdbk", "127");
    engine_set_param(e.get(), "rev_decay", "127");
    std::vector<float> l(4096), r(4096), frames(4096 * kNumVoices);
    for (int block = 0; block < 40; ++block) {
        // Striking again at the start of each 4096-sample block piles new hits on ringing voices
        // and fed-back effects for 40 blocks, about 3.7 seconds at 44100 Hz.
        for (int v = 0; v < kNumVoices; ++v) engine_trigger(e.get(), v, 127, 4.0f);
        engine_render_multi(e.get(), l.data(), r.data(), frames.data(), 0x0f0f, 4096);
        for (int i = 0; i < 4096; ++i) {
            // Written as two comparisons that must hold, so a NaN fails too: it compares false
            // with everything.
            ASSERT_TRUE(l[i] > -8.0f && l[i] < 8.0f);
            ASSERT_TRUE(r[i] > -8.0f && r[i] < 8.0f);
        }
        for (float f : frames) ASSERT_TRUE(f > -8.0f && f < 8.0f);
    }
}

// Each voice, struck alone at default settings, is audible, finite, and
// retires itself (clears its active bit) within a time that its decay
// setting bounds; a longer decay rings longer.
TEST(Render, EveryVoiceSoundsAndRetiresWithinItsDecay) {
    for (int v = 0; v < kNumVoices; ++v) {
        SCOPED_TRACE(EngineVoiceIds[v]);
        int retireAt[2] = {0, 0};
        for (int longest = 0; longest < 2; ++longest) {
            auto e = makeEngine();
            const int decay = e->voice_params[v].decay;
            engine_set_param(e.get(), EngineParamTable[decay].name, longest ? "127" : "0");
            const float maxDecay = EngineParamTable[decay].max;
            renderStereo(e.get(), 1);  // retire everything idle
            engine_trigger(e.get(), v, 127, 1.0f);
            // The limit is generous, eight times the longest decay plus half a second. A maximum
            // of 1 second gives 8.5 * 44100 = 374850 samples.
            const int limit = static_cast<int>((8.0f * maxDecay + 0.5f) * 44100.0f);
            float peak = 0.0f;
            int n = 0;
            // Rendering one sample per call lets the active bit be read after each sample, so n is
            // the exact retirement time. If the voice never retires, n ends equal to limit and the
            // check below fails.
            for (; n < limit && (e->active_mask & (1u << v)); ++n) {
                float l, r;
                engine_render_stereo(e.get(), &l, &r, nullptr, 0, 1);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
                peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
            }
            EXPECT_GT(peak, 0.02f);
            EXPECT_LT(n, limit) << "still active";
            retireAt[longest] = n;
        }
        EXPECT_GT(retireAt[1], retireAt[0]);
    }
}

TEST(Render, AfterInitEveryVoiceRetiresOnTheFirstSample) {
    auto e = makeEngine();
    // Initialisation marks all voices active although none has been struck. The first rendered
    // sample finds them silent and clears their bits, so tests that need an idle engine render one
    // sample first.
    EXPECT_EQ(e->active_mask, kAllVoicesMask);
    renderStereo(e.get(), 1);
    EXPECT_EQ(e->active_mask, 0u);
}

TEST(Render, GuardWritesEverythingAtOrBeyondEightAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } rows[] = {{8.0f, 0.0f},       {-8.0f, 0.0f}, {7.999f, 7.999f},
                {-7.999f, -7.999f}, {0.0f, 0.0f},  {inf, 0.0f},
                {-inf, 0.0f},       {1e30f, 0.0f}, {std::nextafter(8.0f, 0.0f), std::nextafter(8.0f, 0.0f)}};
    // The bound is strict: the largest float below 8 passes unchanged, while 8 itself becomes 0.
    // Samples beyond the bound are zeroed, not clipped to it.
    for (const auto& r : rows) EXPECT_EQ(engine_output_guard(r.in), r.out) << r.in;
    EXPECT_EQ(engine_output_guard(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// A silent engine renders a whole call at once; it must leave the engine
// exactly where sample-by-sample skipping would: the noise generator n steps
// on and each idle effect's skip count folded at 2^30 on the sample it reaches it.
TEST(Render, SilentEngineSkipsExactlyAsSampleBySampleWould) {
    auto e = makeEngine();
    renderStereo(e.get(), 1);
    ASSERT_EQ(e->active_mask, 0u);
    ASSERT_TRUE(e->reverb_left.idle && e->reverb_right.idle && e->delay_a.idle);

    const int32_t limit = kIdleSkipLimit;
    // Ten samples are rendered below. Here the fifth reaches the limit and folds the count to 0,
    // leaving 5; the delay folds on its first sample and is left with 9.
    e->reverb_left.skipped = limit - 5;
    e->reverb_left.comb_pos[3] = 100;
    e->delay_a.skipped = limit - 1;
    e->delay_a.write_pos = 88199;
    const int32_t rightBefore = e->reverb_right.skipped;
    uint32_t noise = e->noise_state;

    const auto s = renderStereo(e.get(), 10);
    for (int i = 0; i < 10; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        ASSERT_EQ(s.left[i], 0.0f);
        ASSERT_EQ(s.right[i], 0.0f);
    }
    EXPECT_EQ(e->noise_state, noise);
    EXPECT_EQ(e->reverb_left.skipped, 5);
    // Folding moves each ring position by the limit modulo that ring's length. 2^30 leaves 4
    // modulo 1356, so the position goes from 100 to 104; for the delay it leaves 83224 modulo
    // 88200, which takes 88199 to 83223.
    EXPECT_EQ(e->reverb_left.comb_pos[3], (limit % 1356 + 100) % 1356);
    EXPECT_EQ(e->delay_a.skipped, 9);
    EXPECT_EQ(e->delay_a.write_pos, (limit % 88200 + 88199) % 88200);
    // The right reverb is far from the limit, so its count simply grows by the ten samples and no
    // fold happens.
    EXPECT_EQ(e->reverb_right.skipped, rightBefore + 10);
}
