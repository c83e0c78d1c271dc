// The engine's fast and restructured formulas against their literal forms
// over their whole input range: the fast tanh and pitch-sweep design within a
// few units in the last place, the prepared distortion curves, the prepared
// compressor and the side-by-side reverb pair bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <xmmintrin.h>

#include "engine/effects.h"
#include "engine/filters.h"
#include "engine/voices/drum.h"
#include "engine/voices/snare.h"

namespace {

constexpr double kFs = 44100.0;

// The distortion curves as one function of the drive, exactly as first written.
float literal_distort(float x, float drive, int type, CrushHold* hold) {
    // Below this drive the input returns before hold is touched, so type 6 neither counts nor
    // takes a sample. It also keeps the divisor of type 0 away from zero.
    if (drive < 0.001f) return x;
    const float d = 1.0f + drive;
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    switch (type) {
        // The divisor normalises the curve so that an input of 0.5 comes out as 0.5 at any drive.
        case 0: return 0.5f * tanhf(drive * x) / tanhf(0.5f * drive);
        case 1: return clamp(d * x, -1.0f, 1.0f) / powf(d, 0.6f);
        case 2: {
            // The squared term bends the two signs differently, so the curve is not symmetric
            // about zero.
            const float u = d * x + 0.08f * d * (x * x);
            return (0.8775f * u / (1.0f + std::fabs(u)) + 0.35f * x) / powf(d, 0.42f);
        }
        case 3: {
            const float v = 2.5f * d * x + 0.22f;
            // m blends from the dry signal to the shaped one: about 0.39 at drive 0.3, and 1 from
            // drive 1 upwards. The constant subtracted below is 0.22 / 1.22, the shaped value of
            // silence, so zero in gives about zero out.
            const float m = clamp((d - 0.85f) / 1.15f, 0.0f, 1.0f);
            return (1.05f * m * (v / (1.0f + std::fabs(v)) - 0.1803278625f) + (1.0f - m) * x) / powf(d, 0.65f);
        }
        case 4: {
            // The offset of 0.12 makes the clipping uneven. Its own output, 0.12 - 0.12^3 / 3 =
            // 0.119424, is taken off again below.
            const float w = clamp(d * x + 0.12f, -1.0f, 1.0f);
            return (w - (w * w * w) / 3.0f - 0.119424f) * 1.0141988f / powf(d, 0.45f);
        }
        case 5: {
            float v = d * x;
            // Each pass reflects at +1 and then at -1: 2.5 becomes -0.5, and 3.5 becomes -1.5 and
            // then -0.5. Three passes do not bring large values into range, 20 ends at 8, and the
            // prepared curve has to match that as well.
            for (int i = 0; i < 3; ++i) {
                if (v > 1.0f) v = 2.0f - v;
                if (v < -1.0f) v = -2.0f - v;
            }
            return v / powf(d, 0.5f);
        }
        case 6: {
            // Drive 1 gives d = 2 and 6 steps per unit, so 0.4 becomes floor(2.9) / 6 = 0.333.
            const float levels = 9.0f / d + 1.5f;
            const float z = floorf(levels * x + 0.5f) / levels;
            const float period = 1.0f + 1.7f * drive;
            hold->phase += 1.0f;
            // Only the period is subtracted, so the fraction carries over and fractional periods
            // hold on average. At drive 1 the period is 2.7: the first sample is taken on the
            // third call with a phase of 0.3 left, and later ones follow two or three calls apart.
            if (hold->phase >= period) {
                hold->phase -= period;
                hold->value = z;
            }
            return hold->value;
        }
    }
    // A type outside 0 to 6 passes the input through.
    return x;
}

// The compressor with every factor computed each sample, exactly as first written.
float literal_compressor(CompressorState* c, float level, float amount, float fs) {
    // The envelope jumps up to a louder level at once and falls back with a time constant of 35
    // ms.
    if (level > c->envelope) {
        c->envelope = level;
    } else {
        c->envelope = c->envelope * expf(-1.0f / (0.035f * fs));
    }
    // The fixed -120 dB keeps log10 away from zero during silence.
    const float e = c->envelope > 1e-9f ? 20.0f * log10f(c->envelope) : -120.0f;
    const float threshold = 10.0f - 18.0f * amount;
    const float ratio = 2.0f + 3.0f * amount;
    const float over = e - threshold;
    float target = 0.0f;
    // The knee is 6 dB wide. At over = 3 its term is 6 * 6 / 12 = 3, the same as over, and at -3
    // it is 0, so the three pieces meet without a jump.
    if (over >= 3.0f) {
        target = -(1.0f - 1.0f / ratio) * over;
    } else if (over > -3.0f) {
        const float knee = over + 3.0f;
        target = -(1.0f - 1.0f / ratio) * (knee * knee) / 12.0f;
    }
    // A gain above its target still has to come down, which takes the 3 ms attack; otherwise it
    // recovers over 120 ms.
    const float time = c->gain_db > target ? 0.003f : 0.12f;
    const float a = expf(-1.0f / (time * fs));
    c->gain_db = a * (c->gain_db - target) + target;
    const float makeup = 2.2f * amount + 6.6f * (amount * amount);
    return powf(10.0f, (c->gain_db + makeup) / 20.0f);
}

// The reverb one comb at a time, exactly as first written (the idle skip as the render loop does it).
float literal_reverb_run(ReverbState* r, float x) {
    // Only +0.0 has all bits clear, so an input of -0.0 takes the full path even when the reverb
    // is idle.
    if (r->idle && engine_float_bits(x) == 0) {
        if (++r->skipped == kIdleSkipLimit) engine_reverb_resync(r);
        return 0.0f * r->level;
    }
    // The skipped samples left the line positions where they were, so the resync has to come
    // before any line is read.
    if (r->skipped != 0) engine_reverb_resync(r);
    const float in = static_cast<float>(engine_biquad_step(&r->highpass, x));
    const float damp = 0.75f - 0.55f * r->tone;
    uint32_t stored = 0;
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        int32_t& p = r->comb_pos[k];
        float& s = r->comb_damp[k];
        // The slot is read before it is overwritten below, which makes the delay exactly the
        // comb's length plus the spread.
        const float o = r->combs[k][p];
        sum += o;
        s = (s - o) * damp + o;
        // Cutting to steps of 1/2048 lets the tail reach exact zero instead of shrinking forever:
        // 0.0004 * 2048 = 0.82 becomes 0. A small negative value becomes -0.0, whose sign bit
        // still counts in stored.
        const float w = std::trunc((s * r->decay + in) * 2048.0f) / 2048.0f;
        r->combs[k][p] = w;
        stored |= engine_float_bits(w);
        if (++p == kReverbCombLengths[k] + r->spread) p = 0;
    }
    float y = 0.25f * sum;
    for (int k = 0; k < 2; ++k) {
        int32_t& p = r->allpass_pos[k];
        const float b = r->allpasses[k][p];
        const float w = b * 0.5f + y;
        r->allpasses[k][p] = w;
        stored |= engine_float_bits(w);
        y = b - 0.5f * y;
        if (++p == kReverbAllpassLengths[k] + r->spread) p = 0;
    }
    const int32_t top = kReverbCombLengths[3] + r->spread;
    // silence counts the samples in a row that wrote only +0.0 to every line. It stops at one full
    // round of the fourth comb, and a single nonzero write starts it again.
    if (stored != 0) {
        r->silence = 0;
    } else if (r->silence < top) {
        ++r->silence;
    }
    const uint32_t damp_bits = engine_float_bits(r->comb_damp[0]) | engine_float_bits(r->comb_damp[1]) |
                               engine_float_bits(r->comb_damp[2]) | engine_float_bits(r->comb_damp[3]);
    // Quiet lines are not enough: the damping states and the high-pass must also rest, or they
    // would feed new values into the lines after the skip began.
    r->idle = r->silence == top && damp_bits == 0 && engine_biquad_is_idle(&r->highpass);
    return y * r->level;
}

// Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, neither of which == does.
uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Units in the last place between two doubles of the same sign.
double ulps(double a, double b) {
    // Equal values leave early, which also covers two zeros, for which ilogb has no usable
    // exponent. Otherwise the scale is the spacing of doubles at the larger value, 2^-52 between 1
    // and 2.
    if (a == b) return 0.0;
    const double scale = std::ldexp(1.0, std::ilogb(std::fmax(std::fabs(a), std::fabs(b))) - 52);
    return std::fabs(a - b) / scale;
}

// A deterministic spread of signal values: tiny, small, ordinary and huge, both signs.
std::vector<float> signal_values() {
    std::vector<float> xs = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-7f, 0.5f, -0.5f, 1.0f, -1.0f, 8.0f, -8.0f, 1e6f, -1e6f};
    uint32_t s = 12345;
    for (int i = 0; i < 4000; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of s fit a float exactly, so the division gives an exact value from 0 up
        // to but not including 1. Every fourth value then spreads over -20 to 20 and the rest over
        // -2 to 2.
        xs.push_back((static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * (i % 4 == 0 ? 40.0f : 4.0f));
    }
    return xs;
}

}  // namespace

TEST(Formulas, TanhStaysWithinAFewUlpsOfTheLibrary) {
    double worst = 0.0;
    for (double x = -30.0; x <= 30.0; x += 0.000731) {
        worst = std::fmax(worst, ulps(engine_tanh(x), std::tanh(x)));
    }
    // Steps that grow by 1.37 reach the tiny arguments that the even grid above skips, where a
    // small absolute error would be many ulps.
    for (double x = 1e-300; x < 1.0; x *= 1.37) {
        worst = std::fmax(worst, ulps(engine_tanh(x), std::tanh(x)));
        worst = std::fmax(worst, ulps(engine_tanh(-x), std::tanh(-x)));
    }
    EXPECT_LE(worst, 4.0);
    // Exact where the library is exact, and the special values pass as the library passes them.
    const double inf = std::numeric_limits<double>::infinity();
    // From 22 on, tanh differs from 1 by less than half an ulp, so the result must be exactly 1 or
    // -1.
    for (double x : {0.0, 22.0, 40.0, 1e300, inf}) {
        EXPECT_EQ(engine_tanh(x), std::tanh(x)) << x;
        EXPECT_EQ(engine_tanh(-x), std::tanh(-x)) << x;
    }
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(engine_tanh(-0.0)));
    // Its table of powers of two is the one the library gives.
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(kExp2Steps[j][0], std::exp2(j / 32.0)) << j;
        // The first entries lie from 1 up to 2, where doubles are 2^-52 apart; the second entry
        // may be at most half of that.
        EXPECT_LE(std::fabs(kExp2Steps[j][1]), std::ldexp(1.0, -53)) << j;
    }
    EXPECT_TRUE(std::isnan(engine_tanh(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Formulas, SweepDesignStaysWithinAFewUlpsOfTheFullDesign) {
    // Drum frequencies over every tune, Qs across and beyond the clamp, the
    // sweep's offsets from its start (0.035) to its end (1e-6), and designs
    // the clamps touch (below 20 Hz, near 0.45 fs).
    // Within 8 ulps over the drums' range; near 0.45 fs at the lowest Q, where
    // a2 = (1 - alpha) / (1 + alpha) cancels, within 2e-15 of the full design.
    double worst_ulps = 0.0, worst_abs = 0.0;
    for (double f : {15.625, 20.0, 31.25, 62.5, 125.0, 208.0, 400.0, 600.0, 1200.0, 2400.0, 19000.0, 19845.0}) {
        for (double q : {0.0, 0.3, 0.612, 8.668, 50.0, 200.0, 1000.0}) {
            BandpassSweep s;
            engine_sweep_prepare(&s, f, q, kFs);
            // The offsets shrink by 3 % a step, 344 of them for each pair of frequency and Q,
            // closely spaced down to the end of the sweep.
            for (double off = 0.035; off > 1e-6; off *= 0.97) {
                Bandpass fast{}, full{};
                engine_bandpass_sweep(&fast, &s, off);
                engine_bandpass_coeffs(&full, (1.0 + off) * f, q, kFs);
                for (auto [a, b] : {std::pair{fast.b0, full.b0}, {fast.a1, full.a1}, {fast.a2, full.a2}}) {
                    // The relative bound covers frequencies up to 2400 Hz only, while the absolute
                    // one covers them all.
                    if (f <= 2400.0) worst_ulps = std::fmax(worst_ulps, ulps(a, b));
                    worst_abs = std::fmax(worst_abs, std::fabs(a - b));
                }
            }
        }
    }
    EXPECT_LE(worst_ulps, 8.0);
    EXPECT_LE(worst_abs, 2e-15);
    // A frequency that is not a number designs in full, as the library form does.
    BandpassSweep s;
    engine_sweep_prepare(&s, std::nan(""), 8.0, kFs);
    Bandpass fast{};
    engine_bandpass_sweep(&fast, &s, 0.01);
    EXPECT_TRUE(std::isnan(fast.b0));
}

TEST(Formulas, PreparedDistortionEqualsTheLiteralCurvesBitForBit) {
    const std::vector<float> xs = signal_values();
    for (int type = -1; type <= 7; ++type) {
        // The drives 0.0009 and 0.001 sit on either side of the bypass limit, and types -1 and 7
        // on either side of the known curves.
        for (float drive : {0.0f, 0.0009f, 0.001f, 0.3f, 1.0f, 2.3622048f, 5.0f, 10.0f}) {
            // Each form keeps its own hold through the whole signal, so a crusher that counts
            // differently shows up in later samples.
            CrushHold a{0.0f, 0.0f}, b{0.0f, 0.0f};
            DistortionCurve curve;
            engine_distort_prepare(&curve, drive, type);
            for (float x : xs) {
                const float fast = engine_distort_apply(&curve, x, &a);
                const float lit = literal_distort(x, drive, type, &b);
                ASSERT_EQ(bits(fast), bits(lit)) << type << " " << drive << " " << x;
            }
        }
    }
}

TEST(Formulas, PreparedCompressorEqualsTheLiteralFormBitForBit) {
    const std::vector<float> xs = signal_values();
    for (float amount : {0.0011f, 0.3f, 0.6299213f, 1.0f}) {
        for (float fs : {44100.0f, 8000.0f}) {
            CompressorState a{0.0f, 0.0f}, b{0.0f, 0.0f};
            CompressorSettings settings;
            engine_compressor_prepare(&settings, amount, fs);
            for (size_t i = 0; i < 40000; ++i) {
                // Bursts and silences, so that attack, knee, release and recovery all run.
                const float level = (i / 2000) % 2 == 0 ? std::fabs(xs[i % xs.size()]) : 0.0f;
                ASSERT_EQ(bits(engine_compressor_step(&a, &settings, level)),
                          bits(literal_compressor(&b, level, amount, fs)))
                    << amount << " " << i;
                // The states are compared as well, so a difference is caught where it begins, even
                // if the output still rounds to the same float.
                ASSERT_EQ(bits(a.gain_db), bits(b.gain_db));
                ASSERT_EQ(bits(a.envelope), bits(b.envelope));
            }
        }
    }
}

TEST(Formulas, ReverbsEqualTheLiteralCombsBitForBit) {
    // Bursts of signal (huge, tiny and non-finite ones too), -0.0 and silence
    // long enough for the reverbs to go idle (the right one later than the
    // left), with denormals flushed; single and paired runs alike.
    const unsigned saved = _mm_getcsr();
    // The two bits set flush-to-zero and denormals-are-zero in the SSE control register. They are
    // added to the saved value, so the rounding mode and exception masks stay as they were.
    _mm_setcsr(saved | 0x8040);
    auto make = [](int spread) {
        auto r = std::make_unique<ReverbState>();
        r->decay = 0.8f;
        r->tone = 0.3f;
        r->corner = 120.0f;
        r->level = 0.9f;
        engine_reverb_init(r.get(), 44100.0f, spread);
        return r;
    };
    // The spread of 23 makes each line of the right reverb 23 samples longer. The pair must match
    // two literal runs, and the single reverb the left one.
    auto pair_l = make(0), pair_r = make(23), one_l = make(0), lit_l = make(0), lit_r = make(23);
    std::vector<float> xs = signal_values();
    xs.insert(xs.end(), {3e38f, -3e38f, 5000.0f, -5000.0f, 1e-3f, -1e-3f, 4.0e-4f, -4.0e-4f});
    int idle_seen = 0;
    for (int i = 0; i < 200000; ++i) {
        // A round is 100000 samples: 25000 of signal, 25000 of silence with a -0.0 every 5000
        // samples, then 50000 of plain silence. The loop makes two rounds.
        const int phase = (i / 25000) % 4;
        const float send = phase == 0 ? xs[i % xs.size()] * 0.1f : (phase == 1 && i % 5000 == 0 ? -0.0f : 0.0f);
        float a, b;
        engine_reverb_run_pair(pair_l.get(), pair_r.get(), send, &a, &b);
        const float c = engine_reverb_run(one_l.get(), send);
        const float want_l = literal_reverb_run(lit_l.get(), send);
        const float want_r = literal_reverb_run(lit_r.get(), send);
        ASSERT_EQ(bits(a), bits(want_l)) << i;
        ASSERT_EQ(bits(c), bits(want_l)) << i;
        ASSERT_EQ(bits(b), bits(want_r)) << i;
        idle_seen += pair_l->idle + pair_r->idle;
        // This falls at the start of the second round, after the first has let the reverbs go
        // idle. Once NaN circulates in the combs they cannot go idle again, so the rest of the
        // loop compares the full path.
        if (i == 100000) {
            // Non-finite input sticks in the lines, as it always did.
            for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
                engine_reverb_run_pair(pair_l.get(), pair_r.get(), bad, &a, &b);
                engine_reverb_run(one_l.get(), bad);
                literal_reverb_run(lit_l.get(), bad);
                literal_reverb_run(lit_r.get(), bad);
            }
        }
    }
    _mm_setcsr(saved);
    // The whole state is compared, so lines, positions and the idle, silence and skipped counters
    // must agree, not only the samples heard so far.
    EXPECT_EQ(std::memcmp(pair_l.get(), lit_l.get(), sizeof(ReverbState)), 0);
    EXPECT_EQ(std::memcmp(one_l.get(), lit_l.get(), sizeof(ReverbState)), 0);
    EXPECT_EQ(std::memcmp(pair_r.get(), lit_r.get(), sizeof(ReverbState)), 0);
    EXPECT_GT(idle_seen, 0);
}

TEST(Formulas, DrumBlockRunEqualsSampleBySampleBitForBit) {
    // Strikes on ringing drums at every tune and decay corner, blocks of odd
    // lengths, runs that end inside a block and the sweep ending inside one.
    const DrumTemplate* templates[] = {&kBassDrumTemplate, &kHiBongoTemplate, &kLowBongoTemplate, &kLowCongaTemplate};
    for (const DrumTemplate* t : templates) {
        for (double fs : {44100.0, 48000.0, 8000.0}) {
            DrumModel block{}, single{};
            engine_drum_init(&block, t, fs);
            engine_drum_init(&single, t, fs);
            uint32_t s = 777;
            for (int hit = 0; hit < 60; ++hit) {
                s = s * 1664525u + 1013904223u;
                // The remainder of 0 to 375 gives ratios from 0.25 to 4.00 in steps of 0.01.
                const double ratio = 0.25 + (s >> 8) % 376 / 100.0;
                const double decay = (hit % 3 == 0) ? 0.0 : 0.01 * ((s >> 4) % 120);
                const double cv = ((s >> 12) % 101) / 100.0;
                // The models are not reset between hits, so a strike often lands on a drum that is
                // still ringing, and both must receive the same strikes.
                engine_drum_strike(&block, ratio, decay, cv);
                engine_drum_strike(&single, ratio, decay, cv);
                // Every fifth hit gets 30000 samples to ring in; the others are cut after at most
                // 8999, and a length of zero is possible.
                const int length = hit % 5 == 0 ? 30000 : static_cast<int>((s >> 16) % 9000);
                std::vector<double> out(length);
                int done = 0, piece = 1;
                while (done < length) {
                    const int n = std::min(piece, length - done);
                    const int ran = engine_drum_run(&block, out.data() + done, n);
                    done += ran;
                    if (ran < n) break;
                    // The piece lengths run 1, 4, 13, 40, 24, 73, 26 and so on, so the block edges
                    // fall at uneven places.
                    piece = piece * 3 % 97 + 1;
                }
                int ran_single = 0;
                while (ran_single < length && engine_drum_is_sounding(&single)) {
                    const double y = engine_drum_process(&single);
                    ASSERT_EQ(std::memcmp(&y, &out[ran_single], sizeof y), 0) << hit << " " << ran_single;
                    ++ran_single;
                }
                // The block run returns fewer samples than asked for once the drum has come to
                // rest, so equal counts mean both forms stopped on the same sample.
                ASSERT_EQ(done, ran_single) << hit;
                ASSERT_EQ(std::memcmp(&block, &single, sizeof block), 0) << hit;
            }
        }
    }
}

TEST(Formulas, SnareBlockRunEqualsSampleBySampleBitForBit) {
    for (double fs : {44100.0, 48000.0}) {
        SnareModel block{}, single{};
        engine_snare_init(&block, fs);
        engine_snare_init(&single, fs);
        uint32_t s = 4242, noise_state = 6520;
        for (int hit = 0; hit < 60; ++hit) {
            s = s * 1664525u + 1013904223u;
            const double ratio = 0.25 + (s >> 8) % 376 / 100.0;
            const double decay = 0.02 + 0.01 * ((s >> 4) % 60);
            const int snappy = static_cast<int>((s >> 12) % 128);
            engine_snare_strike(&block, ratio, decay, snappy, 1.0);
            engine_snare_strike(&single, ratio, decay, snappy, 1.0);
            const int length = static_cast<int>((s >> 16) % 12000);
            // The noise for a hit is made before either run, so both models get the same value at
            // the same index.
            std::vector<double> noise(length), out(length);
            for (double& x : noise) {
                // This is a xorshift generator: a zero state would stay zero, so the seed must not
                // be zero. Read as a signed integer and scaled by 2^-31, it gives noise from -1 up
                // to but not including 1.
                noise_state ^= noise_state << 13;
                noise_state ^= noise_state >> 17;
                noise_state ^= noise_state << 5;
                x = static_cast<int32_t>(noise_state) * (1.0 / 2147483648.0);
            }
            int done = 0, piece = 1;
            while (done < length) {
                const int n = std::min(piece, length - done);
                // Noise and output move forward by the same count, so each sample keeps its own
                // noise value across the block edges.
                const int ran = engine_snare_run(&block, noise.data() + done, out.data() + done, n);
                done += ran;
                if (ran < n) break;
                piece = piece * 5 % 131 + 1;
            }
            int ran_single = 0;
            while (ran_single < length && engine_snare_is_sounding(&single)) {
                const double y = engine_snare_process(&single, noise[ran_single]);
                ASSERT_EQ(std::memcmp(&y, &out[ran_single], sizeof y), 0) << hit << " " << ran_single;
                ++ran_single;
            }
            ASSERT_EQ(done, ran_single) << hit;
            ASSERT_EQ(std::memcmp(&block, &single, sizeof block), 0) << hit;
        }
    }
}

TEST(Formulas, AvxBlocksEqualTheSse2BlocksBitForBit) {
    if (!engine_has_avx()) GTEST_SKIP() << "no AVX on this processor";
    std::vector<double> y;
    for (double x = -40.0; x <= 40.0; x += 0.00917) y.push_back(x);
    for (double x : {0.0, -0.0, 1e-300, -1e-300, 22.0, -22.0, 1e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        y.push_back(x);
    // The list has 8735 values, not a multiple of four or two, so both versions also have to
    // handle a remainder that does not fill a register.
    const int n = static_cast<int>(y.size());
    std::vector<double> a(n), b(n);
    engine_saturate_block_avx(y.data(), a.data(), n);
    engine_saturate_block_sse2(y.data(), b.data(), n);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);

    // At 19840 Hz the upper clamp of 19845 Hz is crossed once the offset falls below about
    // 0.00025, so clamped and free designs occur in the same call.
    for (double f : {20.0, 62.5, 600.0, 2400.0, 19840.0}) {
        BandpassSweep s;
        engine_sweep_prepare(&s, f, 8.0, kFs);
        std::vector<double> off;
        for (double o = 0.035; o > 1e-6; o *= 0.999) off.push_back(o);
        // A NaN offset at the end checks that both versions also give the same bits for it.
        off.push_back(std::nan(""));
        const int m = static_cast<int>(off.size());
        std::vector<double> c[6];
        for (auto& v : c) v.resize(m);
        engine_bandpass_sweep_block_avx(&s, off.data(), m, c[0].data(), c[1].data(), c[2].data());
        engine_bandpass_sweep_block_sse2(&s, off.data(), m, c[3].data(), c[4].data(), c[5].data());
        // The first three buffers hold the AVX results and the last three the SSE2 ones, so k
        // pairs with k + 3.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(std::memcmp(c[k].data(), c[k + 3].data(), m * sizeof(double)), 0) << f;
    }
}
