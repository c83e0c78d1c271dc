/*
 * Tests the effects sample by sample on bare state structs, without an engine around them. The
 * reverb and delay tests follow one contract: a line that has held silence long enough turns idle,
 * further zero samples are merely counted in skipped, and folding that count in later must leave
 * the state that running them would have left. Two helpers build ready states, and a scoped guard
 * sets the floating-point mode where a tail has to die out completely. The rest compares the
 * quantiser, compressor and distortion curves with worked values.
 */
#include "engine/effects.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kFs = 44100.0f;

// Flushes denormals to zero for its lifetime, as block processing does; the
// effects' tails only reach exact zero that way.
class DenormalsFlushed {
public:
    // Sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) on top of the current mode. The
    // register belongs to the thread, so the old value has to be put back for the tests that
    // follow.
    DenormalsFlushed() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~DenormalsFlushed() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// A reverb set up as engine control does: parameters first, then init.
std::unique_ptr<ReverbState> make_reverb(int spread, float tone = 1.0f, float corner = 800.0f) {
    auto r = std::make_unique<ReverbState>();
    r->decay = 0.7f;
    r->tone = tone;
    r->corner = corner;
    r->level = 0.8f;
    engine_reverb_init(r.get(), kFs, spread);
    return r;
}

// A delay line set up as engine control does, its glide already at the target.
std::unique_ptr<DelayLine> make_delay(float delay_ms, float feedback, float corner = 800.0f) {
    auto line = std::make_unique<DelayLine>();
    line->feedback = feedback;
    line->tone = 0.5f;
    line->corner = corner;
    line->level = 0.9f;
    line->delay_ms = delay_ms;
    line->tempo = 120.0f;
    engine_delay_init(line.get(), kFs);
    // The delay in samples: 10 ms is 441. Without this the line would glide towards its target and
    // could not turn idle at first. The same expression is used in the checks, so they can compare
    // exactly.
    line->smoothed = line->delay_ms * 0.001f * kFs;
    return line;
}

template <typename State>
bool same_bytes(const State& a, const State& b) {
    // Compares bit patterns, so +0.0 and -0.0 differ and padding counts too. Use it on states
    // where one began as a memcpy of the other.
    return std::memcmp(&a, &b, sizeof(State)) == 0;
}

// Runs a reverb from an impulse until it turns idle again; returns the sample count.
long reverb_impulse_to_idle(ReverbState* r) {
    engine_reverb_process(r, 1.0f);
    long n = 1;
    // Nothing limits this loop. The caller must hold a DenormalsFlushed, or the tail may never
    // reach exact zero.
    while (!r->idle) {
        engine_reverb_process(r, 0.0f);
        ++n;
    }
    return n;
}

}  // namespace

TEST(Quantise, TruncatesTowardZeroOnTheGrid) {
    struct Case {
        // The grid is 1/2048: 0.0007 is 1.43 steps and becomes 1, 0.99999 is 2047.98 steps and
        // becomes 2047. Values beyond 1 are not clipped, as -1.5 shows.
        float x, expected;
    } cases[] = {
        {0.5f, 0.5f},   {0.0007f, 1.0f / 2048.0f}, {-0.0007f, -1.0f / 2048.0f}, {0.99999f, 2047.0f / 2048.0f},
        {-1.5f, -1.5f}, {1.0f / 4096.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_quantise(c.x), c.expected) << c.x;
    // EXPECT_EQ treats both zeros as equal, so the sign of a small negative value needs its own
    // check.
    EXPECT_TRUE(std::signbit(engine_quantise(-1.0f / 4096.0f)));
}

TEST(Reverb, FreshReverbIdlesAfterOnePlusZeroSample) {
    auto r = make_reverb(0);
    EXPECT_EQ(engine_reverb_run(r.get(), 0.0f), 0.0f);
    // A newly initialised reverb holds nothing, so a single silent sample is enough; it need not
    // wait for a full line of zeros.
    EXPECT_EQ(r->idle, 1);
    EXPECT_EQ(r->skipped, 0);
    EXPECT_EQ(r->comb_pos[0], 1);

    EXPECT_EQ(engine_reverb_run(r.get(), 0.0f), 0.0f);
    // From here on only the counter moves. The positions stay where they were until the count is
    // folded in.
    EXPECT_EQ(r->skipped, 1);
    EXPECT_EQ(r->comb_pos[0], 1);
}

TEST(Reverb, MinusZeroSendRunsAnIdleReverb) {
    auto r = make_reverb(0);
    engine_reverb_run(r.get(), 0.0f);
    ASSERT_EQ(r->idle, 1);

    // Only +0.0 may be skipped. A -0.0 has its sign bit set, so the sample is processed and the
    // position moves from 1 to 2.
    engine_reverb_run(r.get(), -0.0f);
    EXPECT_EQ(r->skipped, 0);
    EXPECT_EQ(r->comb_pos[0], 2);
    EXPECT_EQ(r->idle, 0);  // the high-pass now holds a -0.0 state
}

class ReverbSpread : public ::testing::TestWithParam<int> {};

TEST_P(ReverbSpread, ReturnsToIdleOnlyAfterEveryLineHeldSilence) {
    DenormalsFlushed flushed;
    const int spread = GetParam();
    auto r = make_reverb(spread);
    engine_reverb_process(r.get(), 1.0f);
    long last_store = 0;
    long n = 1;
    // The limit turns a reverb that never falls silent into a failed assertion instead of a hang.
    for (; !r->idle && n < 500000; ++n) {
        engine_reverb_process(r.get(), 0.0f);
        // A silence count of 0 marks a sample that stored something other than zero, so this ends
        // up as the last such sample.
        if (r->silence == 0) last_store = n;
    }
    ASSERT_EQ(r->idle, 1);
    // Shows that the tail really rang before it died.
    EXPECT_GT(last_store, 10000);
    // The loop steps n once more after idle is set, so n - 1 is the sample that set it. The
    // distance equals the longest comb, 1,356 samples plus the spread: by then every line has been
    // overwritten with zeros.
    EXPECT_EQ(n - 1 - last_store, 1356 + spread);
}

INSTANTIATE_TEST_SUITE_P(LeftAndRight, ReverbSpread, ::testing::Values(0, kReverbRightSpread));

// A full count of silent stores is not enough to idle; the filter states must be zero as well, or
// their remaining energy would be dropped.
TEST(Reverb, LeftoverEnergyKeepsAnOtherwiseSilentReverbBusy) {
    struct Case {
        const char* where;
        void (*leave)(ReverbState*);
    } cases[] = {
        {"damping state", [](ReverbState* r) { r->comb_damp[2] = 1e-30f; }},
        {"input high-pass", [](ReverbState* r) { r->highpass.s1 = 1e-30; }},
    };
    for (const Case& c : cases) {
        auto r = make_reverb(0);
        engine_reverb_process(r.get(), 0.0f);
        ASSERT_EQ(r->idle, 1);
        c.leave(r.get());
        // Calls process and not run, because run would skip the zero on a reverb still flagged
        // idle and never look at the planted state.
        engine_reverb_process(r.get(), 0.0f);
        // The count stops at the longest comb's length and stays there.
        EXPECT_EQ(r->silence, 1356) << c.where;  // nothing audible was stored
        EXPECT_EQ(r->idle, 0) << c.where;
    }
}

TEST(Reverb, SkippingZerosMatchesRunningThem) {
    DenormalsFlushed flushed;
    auto ran = make_reverb(kReverbRightSpread);
    // Sounding first gives the lines a history and leaves the positions at varied places, a
    // stronger start than a fresh state.
    reverb_impulse_to_idle(ran.get());
    auto skipped = std::make_unique<ReverbState>();
    std::memcpy(skipped.get(), ran.get(), sizeof(ReverbState));

    const int n = 5000;
    for (int i = 0; i < n; ++i) engine_reverb_process(ran.get(), 0.0f);
    for (int i = 0; i < n; ++i) EXPECT_EQ(engine_reverb_run(skipped.get(), 0.0f), 0.0f);
    EXPECT_EQ(skipped->skipped, n);
    // Folds the 5,000 skipped samples into the positions and clears the count. Before this the two
    // records differ even though they stand for the same moment.
    engine_reverb_resync(skipped.get());

    EXPECT_TRUE(same_bytes(*ran, *skipped));
}

TEST(Reverb, SkipCountFoldsInWhenItReachesTheLimit) {
    auto r = make_reverb(0);
    engine_reverb_run(r.get(), 0.0f);  // idle, every position at 1
    // One short of the limit, so the next skipped zero makes the count exactly 2^30 without
    // running that many samples.
    r->skipped = kIdleSkipLimit - 1;
    engine_reverb_run(r.get(), 0.0f);

    // 2^30 mod 1116, 1188, 1277, 1356, 556, 441 = 280, 100, 637, 4, 184, 316
    const int combs[4] = {281, 101, 638, 5};
    const int allpasses[2] = {185, 317};
    EXPECT_EQ(r->skipped, 0);
    // Each position began at 1, so the first comb ends at 1 + 280 = 281.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r->comb_pos[k], combs[k]) << k;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(r->allpass_pos[k], allpasses[k]) << k;
}

TEST(Reverb, RightReverbIsLongerOnEveryLineAndSoundsDifferent) {
    auto left = make_reverb(0);
    auto right = make_reverb(kReverbRightSpread);
    const int n = 3000;
    std::vector<float> out_left, out_right;
    for (int i = 0; i < n; ++i) {
        const float send = i == 0 ? 1.0f : 0.0f;
        out_left.push_back(engine_reverb_process(left.get(), send));
        out_right.push_back(engine_reverb_process(right.get(), send));
    }
    auto first_sound = [](const std::vector<float>& v) {
        int i = 0;
        while (i < static_cast<int>(v.size()) && v[i] == 0.0f) ++i;
        return i;
    };
    // The impulse is stored at position 0 and is read again once the shortest comb has gone round,
    // after 1,116 samples.
    EXPECT_EQ(first_sound(out_left), 1116);
    EXPECT_EQ(first_sound(out_right), 1116 + kReverbRightSpread);
    EXPECT_NE(out_left, out_right);
    for (int k = 0; k < 4; ++k) {
        // For the first comb 3000 - 2 * 1116 = 768. Different lengths on the right put its
        // positions elsewhere after the same number of samples.
        EXPECT_EQ(left->comb_pos[k], n % kReverbCombLengths[k]);
        EXPECT_EQ(right->comb_pos[k], n % (kReverbCombLengths[k] + kReverbRightSpread));
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(left->allpass_pos[k], n % kReverbAllpassLengths[k]);
        EXPECT_EQ(right->allpass_pos[k], n % (kReverbAllpassLengths[k] + kReverbRightSpread));
    }
}

TEST(Delay, ReadInterpolatesBehindThePositionAndWraps) {
    auto line = make_delay(10.0f, 0.0f);
    // Distinct values at the neighbours and at both ends of the ring make a read from the wrong
    // slot visible.
    line->ring[7] = 1.0f;
    line->ring[8] = 3.0f;
    line->ring[kDelayRingSize - 1] = 2.0f;
    line->ring[0] = 4.0f;
    line->ring[1] = 8.0f;
    struct Case {
        int position;
        float distance, expected;
    } cases[] = {
        {10, 3.0f, 1.0f},
        {10, 2.25f, 2.5f},   // 7.75: three quarters toward ring[8]
        {0, 0.5f, 3.0f},     // half way between the last and the first sample
        {0, 0.0001f, 4.0f},  // rounds up to the ring size: the first sample
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_delay_read(line.get(), c.position, c.distance), c.expected) << c.position << " " << c.distance;
    }
}

TEST(Delay, Delay375MsSitsAt16537Point5SamplesAndFirstEchoInterpolates) {
    auto line = make_delay(375.0f, 0.0f, 30.0f);
    std::vector<float> out;
    for (int i = 0; i < 16540; ++i) out.push_back(engine_delay_process(line.get(), i == 0 ? 1.0f : 0.0f, kFs));
    EXPECT_NEAR(line->smoothed, 16537.5f, 0.005f);
    EXPECT_EQ(line->smoothed, line->delay_ms * 0.001f * kFs);  // settled: the glide holds still

    // At sample 16,537 the read point is still half a sample before ring[0], so that output takes
    // half of w0 and half of the silent slot before it. One sample later it lies midway between w0
    // and w1.
    for (int i = 0; i < 16537; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    const float w0 = line->ring[0];
    const float w1 = line->ring[1];
    ASSERT_GT(w0, 0.9f);
    EXPECT_NEAR(out[16537], 0.9f * 0.5f * w0, 0.01f);
    EXPECT_NEAR(out[16538], 0.9f * (0.5f * w0 + 0.5f * w1), 0.01f);
}

TEST(Delay, FeedbackDecidesWhetherAnImpulseRepeats) {
    struct Case {
        float feedback;
        bool repeats;
    } cases[] = {{0.0f, false}, {0.5f, true}};
    for (const Case& c : cases) {
        auto line = make_delay(10.0f, c.feedback);  // 441 samples
        // Sums over three stretches: samples 0 to 440 before any echo, 441 to 881 with the first
        // echo, and from 882 on, where sound can only come from feedback.
        float before = 0.0f, first = 0.0f, later = 0.0f;
        for (int i = 0; i < 5000; ++i) {
            const float o = std::fabs(engine_delay_process(line.get(), i == 0 ? 1.0f : 0.0f, kFs));
            (i < 441 ? before : i < 882 ? first : later) += o;
        }
        EXPECT_EQ(before, 0.0f) << c.feedback;
        EXPECT_GT(first, 0.5f) << c.feedback;
        EXPECT_EQ(later > 0.0f, c.repeats) << c.feedback;
    }
}

TEST(Delay, FeedbackStateBelowFlushLevelBecomesExactZero) {
    auto line = make_delay(10.0f, 0.5f);  // tone 0.5: the feedback low-pass keeps 0.64 a sample
    struct Case {
        // The new state is 0.64 * state + 0.36 * feedback * out, so an output of 1 gives 0.36 *
        // 0.5 = 0.18. 1e-19 decays to 6.4e-20 and survives, while 1e-20 would become 6.4e-21 and
        // is set to zero.
        float state, out, expected;
    } cases[] = {
        {1e-20f, 0.0f, 0.0f},
        {-1e-20f, 0.0f, 0.0f},
        {1e-19f, 0.0f, 6.4e-20f},
        {0.0f, 1.0f, 0.18f},
    };
    for (const Case& c : cases) {
        const float s = engine_delay_feedback(line.get(), c.state, c.out);
        EXPECT_FLOAT_EQ(s, c.expected) << c.state;
        if (c.expected == 0.0f) {
            EXPECT_EQ(engine_float_bits(s), 0u) << c.state;  // +0.0, so the line can idle
        }
    }
}

TEST(Delay, PlainLineIdlesOnlyAfterAFullRingOfZeroWrites) {
    DenormalsFlushed flushed;
    auto line = make_delay(10.0f, 0.5f);
    engine_delay_process(line.get(), 1.0f, kFs);
    long last_write = 0;
    long n = 1;
    for (; !line->idle && n < 1000000; ++n) {
        engine_delay_process(line.get(), 0.0f, kFs);
        if (line->silence == 0) last_write = n;
    }
    ASSERT_EQ(line->idle, 1);
    EXPECT_GT(last_write, 441);
    // Counted as in the reverb test: n - 1 is the sample that set idle, a whole ring of 88,200
    // zero writes after the last sound.
    EXPECT_EQ(n - 1 - last_write, kDelayRingSize);
    EXPECT_EQ(engine_float_bits(line->fb_state), 0u);
}

TEST(Delay, GlidingLineStaysBusyUntilTheGlideSettles) {
    auto line = make_delay(10.0f, 0.5f);
    engine_delay_process(line.get(), 0.0f, kFs);
    ASSERT_EQ(line->idle, 1);

    line->delay_ms = 20.0f;  // a new delay time, as the effects update sets it
    // Cleared along with the new time, since an idle line would skip its samples and never start
    // the glide.
    line->idle = 0;
    bool settled = false;
    for (int i = 0; i < 100000 && !settled; ++i) {
        const float old = line->smoothed;
        engine_delay_process(line.get(), 0.0f, kFs);
        // The glide is over when a step no longer changes the float, which is the very sample on
        // which the silent line may idle again.
        settled = line->smoothed == old;
        ASSERT_EQ(line->idle, settled ? 1 : 0) << i;
    }
    EXPECT_TRUE(settled);
}

TEST(Delay, SkippingZerosMatchesRunningThem) {
    auto ran = make_delay(10.0f, 0.5f);
    engine_delay_process(ran.get(), 0.0f, kFs);
    ASSERT_EQ(ran->idle, 1);
    auto skipped = std::make_unique<DelayLine>();
    std::memcpy(skipped.get(), ran.get(), sizeof(DelayLine));

    const int n = 100000;  // more than one trip round the ring
    // Runs n + 1 samples to match the other line's n skipped ones plus the one processed below.
    // Both end at write position 100,002 - 88,200 = 11,802.
    for (int i = 0; i <= n; ++i) engine_delay_process(ran.get(), 0.0f, kFs);
    for (int i = 0; i < n; ++i) EXPECT_EQ(engine_delay_run(skipped.get(), 0.0f, kFs), 0.0f);
    EXPECT_EQ(skipped->skipped, n);
    engine_delay_process(skipped.get(), 0.0f, kFs);  // folds the count in first

    EXPECT_TRUE(same_bytes(*ran, *skipped));
}

TEST(Delay, SkipCountFoldsInWhenItReachesTheLimit) {
    auto line = make_delay(10.0f, 0.5f);
    engine_delay_process(line.get(), 0.0f, kFs);  // idle, write position 1
    line->skipped = kIdleSkipLimit - 1;
    engine_delay_run(line.get(), 0.0f, kFs);
    EXPECT_EQ(line->skipped, 0);
    // The position was 1 before the fold, hence 83,224 + 1.
    EXPECT_EQ(line->write_pos, 83225);  // 2^30 mod 88,200 = 83,224
}

TEST(Delay, PingPongEchoesAlternateLeftAndRight) {
    auto a = make_delay(10.0f, 0.6f);        // 441 samples
    auto b = std::make_unique<DelayLine>();  // only its ring and feedback state are used
    engine_delay_process(a.get(), 0.0f, kFs);
    // Starts from an idle line A to show that ping-pong processing wakes it even on a zero sample.
    ASSERT_EQ(a->idle, 1);
    float left[5] = {}, right[5] = {};
    for (int i = 0; i < 5 * 441; ++i) {
        float r = 0.0f;
        const float l = engine_delay_process_pingpong(a.get(), b.get(), i == 0 ? 1.0f : 0.0f, kFs, &r);
        // Collects the output in windows of one delay length, so index 1 holds the first echo,
        // index 2 the second, and so on.
        left[i / 441] += std::fabs(l);
        right[i / 441] += std::fabs(r);
        ASSERT_EQ(a->idle, 0);  // always run, so never idle
        ASSERT_EQ(a->silence, 0);
    }
    EXPECT_EQ(left[0] + right[0], 0.0f);
    for (int echo = 1; echo < 5; ++echo) {
        const bool on_left = echo % 2 == 1;
        EXPECT_GT(on_left ? left[echo] : right[echo], 0.01f) << echo;
        EXPECT_EQ(on_left ? right[echo] : left[echo], 0.0f) << echo;
    }
    // Line B's own write position does not advance in ping-pong mode.
    EXPECT_EQ(b->write_pos, 0);
}

TEST(Compressor, SteadyLevelSettlesAtTheKneeAndRatio) {
    struct Case {
        float level, amount, gain_change_db, total_db;
    } cases[] = {
        {1.0f, 1.0f, -6.4f, 2.4f},                             // 8 dB over -8 dB at 5:1
        {std::pow(10.0f, -8.0f / 20.0f), 1.0f, -0.6f, 8.2f},   // at the threshold: knee half way
        {std::pow(10.0f, -11.0f / 20.0f), 1.0f, 0.0f, 8.8f},   // below the knee: make-up only
        {std::pow(10.0f, 15.0f / 20.0f), 0.0f, -2.5f, -2.5f},  // 5 dB over 10 dB at 2:1
    };
    for (const Case& c : cases) {
        CompressorState state{0.0f, 0.0f};
        float gain = 0.0f;
        // One second of a constant level, long enough for the smoothed gain to settle.
        for (int i = 0; i < 44100; ++i) gain = engine_compressor_process(&state, c.level, c.amount, kFs);
        EXPECT_NEAR(state.gain_db, c.gain_change_db, 0.01f) << c.level;
        EXPECT_NEAR(20.0f * std::log10(gain), c.total_db, 0.01f) << c.level;
    }
}

TEST(Compressor, ReleasesSlowlyAfterTheSignalStops) {
    CompressorState state{0.0f, 0.0f};
    // 100 ms at full level brings the reduction near the -6.4 dB it settles at; the release is
    // measured from there.
    for (int i = 0; i < 4410; ++i) engine_compressor_process(&state, 1.0f, 1.0f, kFs);
    for (int i = 0; i < 441; ++i) engine_compressor_process(&state, 0.0f, 1.0f, kFs);
    EXPECT_LT(state.gain_db, -4.0f);  // 10 ms after the stop most of the reduction remains
    for (int i = 0; i < 44100; ++i) engine_compressor_process(&state, 0.0f, 1.0f, kFs);
    EXPECT_GT(state.gain_db, -0.01f);
}

TEST(Distortion, DriveBelowThresholdBypassesEveryCurve) {
    for (int type = 0; type <= 6; ++type) {
        CrushHold hold{0.0f, 0.0f};
        // Below a drive of 0.001 the input comes back bit for bit, hence the exact comparison.
        EXPECT_EQ(engine_distort(2.0f, 0.0009f, type, &hold), 2.0f) << type;
        EXPECT_NE(engine_distort(2.0f, 0.001f, type, &hold), 2.0f) << type;
    }
}

TEST(Distortion, CurvesShapeAsDesigned) {
    struct Case {
        DistortionType type;
        float x, drive, expected;
    } cases[] = {
        {DistortionType::Diode, 0.3f, 2.0f, 0.3525825f},
        {DistortionType::Diode, 0.5f, 7.0f, 0.5f},
        {DistortionType::Diode, -0.7f, 5.0f, -0.5058602f},
        {DistortionType::Clip, 0.3f, 2.0f, 0.4655537f},
        {DistortionType::Clip, -0.7f, 5.0f, -0.3412788f},
        {DistortionType::Sat, 0.3f, 2.0f, 0.3314900f},
        {DistortionType::Sat, -0.7f, 5.0f, -0.4456105f},
        {DistortionType::Bfz, 0.3f, 2.0f, 0.2732459f},
        {DistortionType::Bfz, 0.9f, 0.5f, 0.5751659f},
        {DistortionType::Pdist, 0.3f, 2.0f, 0.3385310f},
        {DistortionType::Pdist, -0.7f, 5.0f, -0.3559817f},
        {DistortionType::Fold, 0.3f, 2.0f, 0.5196152f},
        {DistortionType::Fold, -0.7f, 5.0f, -0.0816497f},
        {DistortionType::Fold, 2.0f, 1.0f, 0.0f},  // d x = 4: 2 - 4 = -2, then -2 - (-2) = 0
    };
    for (const Case& c : cases) {
        // A new hold for each row, so no state carries over. Type 6 has no row because its output
        // depends on earlier calls.
        CrushHold hold{0.0f, 0.0f};
        EXPECT_NEAR(engine_distort(c.x, c.drive, static_cast<int>(c.type), &hold), c.expected, 2e-6f)
            << static_cast<int>(c.type) << " " << c.x << " " << c.drive;
    }
}

TEST(Distortion, EveryCurveKeepsSilenceSilent) {
    for (int type = 0; type <= 6; ++type) {
        for (float drive : {0.001f, 1.0f, 4.0f, 10.0f}) {
            CrushHold hold{0.0f, 0.0f};
            // Twenty calls outlast the 18-sample hold at drive 10, so the crusher also takes in a
            // new zero at least once.
            for (int i = 0; i < 20; ++i) EXPECT_NEAR(engine_distort(0.0f, drive, type, &hold), 0.0f, 1e-7f) << type;
        }
    }
}

TEST(Distortion, CrushAtDrive10HoldsEachValueFor18Samples) {
    CrushHold hold{0.0f, 0.0f};
    const float step = 1.0f / (9.0f / 11.0f + 1.5f);  // about 0.43
    std::vector<float> out;
    // The ramp changes on every sample, so equal neighbours in the output can only come from
    // holding.
    for (int i = 1; i <= 72; ++i) out.push_back(engine_distort(-1.0f + i / 36.0f, 10.0f, 6, &hold));
    for (int i = 0; i < 72; ++i) {
        const bool takes_new_value = (i + 1) % 18 == 0;
        if (i > 0 && !takes_new_value) {
            EXPECT_EQ(out[i], out[i - 1]) << i;
        }
        // Each output must be a whole number of steps. The inputs taken are -0.5, 0, 0.5 and 1,
        // the last being about 2.3 steps.
        const float levels = out[i] / step;
        EXPECT_NEAR(levels, std::round(levels), 1e-4f) << i;
    }
    // The first 17 outputs are the zero the hold started with; the 18th call takes the first new
    // value.
    EXPECT_EQ(out[16], 0.0f);
    EXPECT_NE(out[17], out[16]);
    EXPECT_NE(out[35], out[34]);
    EXPECT_NE(out[71], out[70]);
}
