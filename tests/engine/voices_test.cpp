// The fourteen voice models: tuning and decay at a strike, the trigger pulse,
// the per-sample signal flow, the sounding tests and the rate fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/filters.h"
#include "engine/voices/cowbell.h"
#include "engine/voices/drum.h"
#include "engine/voices/guiro.h"
#include "engine/voices/metal.h"
#include "engine/voices/noise.h"
#include "engine/voices/resonator.h"
#include "engine/voices/snare.h"
#include "engine/voices/tambourine.h"

namespace {

constexpr double kFs = 44100.0;
// Middle of the raw range, used for the tune of each voice as well as the snare's snappy and the
// guiro's rate. It is not quite neutral: 64 / 127 lies just above one half.
constexpr int kDefaultRaw = 64;

// A parameter's working value as the engine maps its raw value (single precision).
double exp_value(float min, float max, int raw) { return min * powf(max / min, static_cast<float>(raw) / 127.0f); }
// The arithmetic is done in float and widened to double only on return. Doing it in double would
// change the last digits and break comparisons with values the engine derives in float.
double lin_value(float min, float max, int raw) { return (max - min) * (static_cast<float>(raw) / 127.0f) + min; }

// Tune ratio at the default tune value.
double default_ratio(bool semitones) {
    // Both kinds land on about the same ratio. The semitone kind gives 2^(0.0945 / 12) = 1.00547,
    // and the ratio kind gives 0.5 * 4^(64 / 127) = 1.00547.
    return semitones ? std::pow(2.0, lin_value(-12.0f, 12.0f, kDefaultRaw) / 12.0) : exp_value(0.5f, 2.0f, kDefaultRaw);
}

// The engine's white noise: xorshift from seed 6520, scaled to -1 .. 1.
struct Noise {
    // Must not be zero, because xorshift maps zero to itself and the noise would stay silent.
    uint32_t x = 6520;
    // The state is unsigned so that left shifts drop their high bits in a defined way. Reading it
    // as signed centres the noise on zero; the first value is 1724646671 / 2^31 = 0.8031.
    double next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<int32_t>(x) * (1.0 / 2147483648.0);
    }
};

// Adapters that give every voice the same face for the tests below. Each
// knows its voice's default decay (min, max, raw of its decay row) and tune kind.
struct Defaults {
    // Together these give the default decay through exp_value. For the bass drum that is 0.03 *
    // (1.0 / 0.03)^(44 / 127) = 0.1011 seconds.
    float decay_min, decay_max;
    int decay_raw;
    bool semitones;
};

// The template pointer is a compile-time argument, so each drum is a distinct type that the typed
// tests can list, and the adapter has no pointer of its own to set up.
template <const DrumTemplate* T>
struct DrumVoice {
    DrumModel m{};
    // The share of the pulse height that depends on velocity; the rest remains at velocity 0.
    static constexpr double kWeight = kDrumPulseWeight;
    void init(double fs) { engine_drum_init(&m, T, fs); }
    void strike(double r, double d, double cv) { engine_drum_strike(&m, r, d, cv); }
    bool sounding() const { return engine_drum_is_sounding(&m); }
    // Drums make no use of noise. The argument is there so that the common tests can feed all
    // adapters alike.
    double process(double) { return engine_drum_process(&m); }
};
struct Bd : DrumVoice<&kBassDrumTemplate> {
    static constexpr const char* kId = "bd";
    static constexpr Defaults kDefaults{0.03f, 1.0f, 44, true};
};
struct Hb : DrumVoice<&kHiBongoTemplate> {
    static constexpr const char* kId = "hb";
    static constexpr Defaults kDefaults{0.01f, 0.4f, 48, true};
};
struct Lb : DrumVoice<&kLowBongoTemplate> {
    static constexpr const char* kId = "lb";
    static constexpr Defaults kDefaults{0.01f, 0.4f, 48, true};
};
struct Lc : DrumVoice<&kLowCongaTemplate> {
    static constexpr const char* kId = "lc";
    static constexpr Defaults kDefaults{0.03f, 1.2f, 55, true};
};

// Same face as the drum adapter, for voices that ring a band-pass and then high-pass it. The noise
// argument is again accepted and ignored.
template <const ResonatorTemplate* T>
struct ResonatorVoice {
    ResonatorModel m{};
    static constexpr double kWeight = kResonatorPulseWeight;
    void init(double fs) { engine_resonator_init(&m, T, fs); }
    void strike(double r, double d, double cv) { engine_resonator_strike(&m, r, d, cv); }
    bool sounding() const { return engine_resonator_is_sounding(&m); }
    double process(double) { return engine_resonator_process(&m); }
};
struct Rs : ResonatorVoice<&kRimShotTemplate> {
    static constexpr const char* kId = "rs";
    static constexpr Defaults kDefaults{0.002f, 0.08f, 32, true};
};
struct Cl : ResonatorVoice<&kClavesTemplate> {
    static constexpr const char* kId = "cl";
    static constexpr Defaults kDefaults{0.005f, 0.2f, 44, true};
};

struct Sd {
    SnareModel m{};
    static constexpr const char* kId = "sd";
    static constexpr Defaults kDefaults{0.02f, 0.6f, 41, true};
    static constexpr double kWeight = kSnarePulseWeight;
    void init(double fs) { engine_snare_init(&m, fs); }
    // The snare's strike takes one more value, the raw snappy setting, which is held at 64 here so
    // that the common tests vary only tune, decay and velocity.
    void strike(double r, double d, double cv) { engine_snare_strike(&m, r, d, kDefaultRaw, cv); }
    bool sounding() const { return engine_snare_is_sounding(&m); }
    double process(double noise) { return engine_snare_process(&m, noise); }
};

// The voices with an explicit envelope also tell their envelope weight and decay floor.
template <const NoiseTemplate* T>
struct NoiseVoice {
    NoiseModel m{};
    static constexpr double kWeight = kNoisePulseWeight;
    static constexpr double kEnvelopeWeight = kNoiseEnvelopeWeight;
    static constexpr double kDecayFloor = kNoiseMinDecay;
    // The cymbal is given its centre frequency explicitly, and the other noise voices pass 0.0,
    // which leaves the template's own centre in force. For those two that is also 0, meaning no
    // band-pass.
    void init(double fs) { engine_noise_init(&m, T, fs, T == &kCymbalTemplate ? kCymbalCentreHz : 0.0); }
    void strike(double r, double d, double cv) { engine_noise_strike(&m, r, d, cv); }
    bool sounding() const { return engine_noise_is_sounding(&m); }
    double process(double noise) { return engine_noise_process(&m, noise); }
};
struct Hh : NoiseVoice<&kHiHatTemplate> {
    static constexpr const char* kId = "hh";
    static constexpr Defaults kDefaults{0.01f, 0.6f, 56, false};
};
struct Cy : NoiseVoice<&kCymbalTemplate> {
    static constexpr const char* kId = "cy";
    static constexpr Defaults kDefaults{0.05f, 3.0f, 60, false};
};
struct Ma : NoiseVoice<&kMaracasTemplate> {
    static constexpr const char* kId = "ma";
    static constexpr Defaults kDefaults{0.005f, 0.6f, 37, false};
};

struct Tb {
    TambourineModel m{};
    static constexpr const char* kId = "tb";
    static constexpr Defaults kDefaults{0.013f, 1.5f, 76, false};
    static constexpr double kWeight = kTambourinePulseWeight;
    static constexpr double kEnvelopeWeight = kTambourineEnvelopeWeight;
    static constexpr double kDecayFloor = kTambourineMinDecay;
    void init(double fs) { engine_tambourine_init(&m, fs); }
    void strike(double r, double d, double cv) { engine_tambourine_strike(&m, r, d, cv); }
    bool sounding() const { return engine_tambourine_is_sounding(&m); }
    double process(double noise) { return engine_tambourine_process(&m, noise); }
};

struct Gu {
    GuiroModel m{};
    static constexpr const char* kId = "gu";
    static constexpr Defaults kDefaults{0.05f, 1.0f, 59, false};
    static constexpr double kWeight = kGuiroPulseWeight;
    static constexpr double kEnvelopeWeight = kGuiroEnvelopeWeight;
    static constexpr double kDecayFloor = kGuiroMinDecay;
    void init(double fs) { engine_guiro_init(&m, fs); }
    void strike(double r, double d, double cv) {
        // The scrape rate is held at its default, 64 / 127 = 0.504 of the range, or about 77 + 48
        // * 0.504 = 101.2 cycles a second.
        engine_guiro_strike(&m, r, d, lin_value(0.0f, 1.0f, kDefaultRaw), cv);
    }
    bool sounding() const { return engine_guiro_is_sounding(&m); }
    double process(double) { return engine_guiro_process(&m); }
};

struct Cb {
    CowbellModel m{};
    static constexpr const char* kId = "cb";
    static constexpr Defaults kDefaults{0.02f, 0.8f, 38, true};
    static constexpr double kWeight = kCowbellPulseWeight;
    static constexpr double kEnvelopeWeight = kCowbellEnvelopeWeight;
    static constexpr double kDecayFloor = kCowbellMinDecay;
    void init(double fs) { engine_cowbell_init(&m, fs); }
    void strike(double r, double d, double cv) { engine_cowbell_strike(&m, r, d, cv); }
    bool sounding() const { return engine_cowbell_is_sounding(&m); }
    double process(double) { return engine_cowbell_process(&m); }
};

struct Mb {
    MetalModel m{};
    static constexpr const char* kId = "mb";
    static constexpr Defaults kDefaults{0.01f, 0.5f, 52, false};
    static constexpr double kWeight = kMetalPulseWeight;
    static constexpr double kEnvelopeWeight = kMetalEnvelopeWeight;
    static constexpr double kDecayFloor = kMetalMinDecay;
    void init(double fs) { engine_metal_init(&m, fs); }
    void strike(double r, double d, double cv) { engine_metal_strike(&m, r, d, cv); }
    bool sounding() const { return engine_metal_is_sounding(&m); }
    double process(double) { return engine_metal_process(&m); }
};

template <class V>
void strike_at_defaults(V* v, double cv = 1.0) {
    // Goes through the same float mapping as the engine's parameters, so the models receive the
    // values they would get from the default raw settings.
    const Defaults& d = V::kDefaults;
    v->strike(default_ratio(d.semitones), exp_value(d.decay_min, d.decay_max, d.decay_raw), cv);
}

// Two voices sound the same when they give the same samples, bit for bit.
template <class V>
void expect_same_sound(V* a, V* b) {
    // One noise value is drawn per sample and handed to both voices. Drawing separately for each
    // would feed them different noise and make equal voices look different.
    Noise noise;
    for (int i = 0; i < 4410; ++i) {
        const double n = noise.next();
        ASSERT_EQ(a->process(n), b->process(n)) << "sample " << i;
    }
}

// Googletest calls GetName for each type in the list, so failures show the voice id rather than a
// type number.
struct VoiceName {
    template <class V>
    static std::string GetName(int) {
        return V::kId;
    }
};

template <class V>
class AnyVoice : public testing::Test {};
using AllVoices = testing::Types<Bd, Sd, Rs, Hh, Cy, Ma, Cl, Hb, Lb, Lc, Cb, Tb, Gu, Mb>;
TYPED_TEST_SUITE(AnyVoice, AllVoices, VoiceName);

// Holds the seven voices whose models have an envelope and env_factor and whose adapters give an
// envelope weight and decay floor. The others would not compile in these tests; the snare keeps
// its wire envelope under another name and has its own tests.
template <class V>
class EnvelopeVoice : public testing::Test {};
using EnvelopeVoices = testing::Types<Hh, Cy, Ma, Tb, Gu, Cb, Mb>;
TYPED_TEST_SUITE(EnvelopeVoice, EnvelopeVoices, VoiceName);

}  // namespace

// ---- Common to all fourteen voices ----

TYPED_TEST(AnyVoice, LowOrNaNRateSetsUpAsAt44100) {
    // The three rates fail in different ways: too low, zero, and NaN, which compares false with
    // any limit. A range check that only rejects "fs below the limit" would let NaN through into
    // the filter designs.
    for (double fs : {4000.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(fs);
        TypeParam fallback, at44k;
        fallback.init(fs);
        at44k.init(44100.0);
        EXPECT_EQ(fallback.m.fs, 44100.0);
        strike_at_defaults(&fallback);
        strike_at_defaults(&at44k);
        // One millisecond at 44100 Hz is 44.1 samples, cut to 44. A pulse computed from the
        // rejected rate would have a different length.
        EXPECT_EQ(fallback.m.pulse_left, 44);
        expect_same_sound(&fallback, &at44k);
    }
}

TYPED_TEST(AnyVoice, StrikeFiresAOneMillisecondPulseWeightedByVelocity) {
    TypeParam v;
    v.init(kFs);
    EXPECT_FALSE(v.sounding());
    strike_at_defaults(&v, 1.0);
    EXPECT_EQ(v.m.pulse_left, 44);
    EXPECT_EQ(v.m.pulse_amp, 1.0);
    EXPECT_TRUE(v.sounding());
    strike_at_defaults(&v, 0.0);
    // The height is a fixed floor plus a part that follows velocity, so a strike at velocity 0
    // still sounds. EXPECT_DOUBLE_EQ leaves room for rounding, since 1.0 - weight may differ in
    // the last bit from a floor stored as its own constant.
    EXPECT_DOUBLE_EQ(v.m.pulse_amp, 1.0 - TypeParam::kWeight);

    TypeParam at48k;
    at48k.init(48000.0);
    strike_at_defaults(&at48k);
    EXPECT_EQ(at48k.m.pulse_left, 48);
}

TYPED_TEST(AnyVoice, RatioBeyondTwoOctavesTunesLikeTheLimit) {
    struct Case {
        // The limits are two octaves either way, 2^2 = 4 and 2^-2 = 0.25. A ratio of 0 must also
        // be raised to 0.25, or the voice would be tuned to 0 Hz.
        double ratio, limit;
    } cases[] = {{9.0, 4.0}, {4.5, 4.0}, {0.1, 0.25}, {0.0, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        TypeParam beyond, limit;
        beyond.init(kFs);
        limit.init(kFs);
        beyond.strike(c.ratio, 0.1, 1.0);
        limit.strike(c.limit, 0.1, 1.0);
        expect_same_sound(&beyond, &limit);
    }
}

TYPED_TEST(AnyVoice, RingsAtItsDefaultsThenFallsSilent) {
    TypeParam v;
    v.init(kFs);
    strike_at_defaults(&v);
    Noise noise;
    double peak = 0.0;
    int n = 0;
    // The ten-second cap ends the loop if a voice never falls silent, and the sounding check after
    // it then fails. Noise keeps being fed while the voice rings, as the noise-based models need
    // it.
    for (; v.sounding() && n < 10 * 44100; ++n) {
        const double y = v.process(noise.next());
        ASSERT_TRUE(std::isfinite(y)) << "sample " << n;
        peak = std::fmax(peak, std::fabs(y));
    }
    EXPECT_FALSE(v.sounding());
    // The voice must outlast its own 44-sample pulse, so the ring itself is heard and not just the
    // strike.
    EXPECT_GT(n, 44);
    EXPECT_GT(peak, 0.001);
    EXPECT_LT(peak, 12.0);
}

// ---- Drums ----

TEST(Drum, BassDrumAtTableDefaults) {
    DrumModel bd{};
    engine_drum_init(&bd, &kBassDrumTemplate, kFs);
    const double decay = exp_value(0.03f, 1.0f, 44);
    engine_drum_strike(&bd, default_ratio(true), decay, 1.0);
    // 62.5 Hz times the default ratio 1.00547 gives 62.84 Hz.
    EXPECT_NEAR(bd.frequency, 62.84, 0.005);
    EXPECT_NEAR(bd.decay, 0.1011, 0.00005);
    EXPECT_EQ(bd.decay, decay);
    // The resonance follows from decay * pi * frequency / ln 10, here 0.1011 * pi * 62.84 / 2.3026
    // = 8.668. Dividing by the floor 0.612 gives the gain 14.16, which is therefore 1 at the
    // floor.
    EXPECT_NEAR(bd.q, 8.668, 0.0005);
    EXPECT_NEAR(bd.q_gain, 14.16, 0.005);
    EXPECT_EQ(bd.q_gain, bd.q / 0.612);
}

TEST(Drum, QIsFlooredAt0Point612AndOtherwiseFollowsTheDecay) {
    struct Case {
        double decay, q, q_gain;
    } cases[] = {
        // hi bongo at 600 Hz: decay x frequency below about 0.4486 gives the floor
        {0.0, 0.612, 1.0},
        {0.0005, 0.612, 1.0},
        {0.0007, 0.612, 1.0},
        {0.01, 0.01 * kPi * 600.0 / kLn10, 0.01 * kPi * 600.0 / kLn10 / 0.612},
        {0.02, 0.02 * kPi * 600.0 / kLn10, 0.02 * kPi * 600.0 / kLn10 / 0.612},
    };
    // At 600 Hz a decay of 0.0007 gives a product of 0.42, still below 0.4486, so it is floored.
    // 0.01 gives a product of 6 and a Q of about 8.19. The floor also keeps a zero decay from
    // producing a Q of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decay);
        DrumModel hb{};
        engine_drum_init(&hb, &kHiBongoTemplate, kFs);
        engine_drum_strike(&hb, 1.0, c.decay, 1.0);
        EXPECT_DOUBLE_EQ(hb.q, c.q);
        EXPECT_DOUBLE_EQ(hb.q_gain, c.q_gain);
    }
    EXPECT_NEAR(0.612 * kLn10 / kPi, 0.4486, 0.0001);
}

TEST(Drum, StrikeSweepsThePitchDownFromJustUnder1Point035) {
    // The pitch envelope starts at 0.035 and is multiplied by its factor before the filter is
    // designed, so even the first sample is tuned slightly below 1.035 times the base frequency.
    DrumModel bd{};
    engine_drum_init(&bd, &kBassDrumTemplate, kFs);
    engine_drum_strike(&bd, 1.0, 0.2, 1.0);
    engine_drum_process(&bd);
    Bandpass want{};
    engine_bandpass_coeffs(&want, (1.0 + 0.035 * bd.pitch_factor) * 62.5, bd.q, kFs);
    EXPECT_EQ(bd.pitch_env, 0.035 * bd.pitch_factor);
    // The sweep's fast design: within a few units in the last place of the full one.
    EXPECT_NEAR(bd.bp.b0, want.b0, 1e-15 * want.b0);
    EXPECT_NEAR(bd.bp.a1, want.a1, 1e-15);
    EXPECT_NEAR(bd.bp.a2, want.a2, 1e-15);
    // The sweep has a time constant of 30 ms, 1323 samples at this rate.
    EXPECT_EQ(bd.pitch_factor, std::exp(-1.0 / (0.03 * kFs)));

    // The sweep ends about 0.31 s after the strike; the last design stays.
    int n = 1;
    // 0.035 * exp(-t / 0.03) falls to one millionth at t = 0.03 * ln(35000) = 0.314 s, which is
    // where the tolerance below comes from.
    while (bd.pitch_env > 0.000001) {
        engine_drum_process(&bd);
        ++n;
    }
    EXPECT_NEAR(n / kFs, 0.31, 0.01);
    const Bandpass last = bd.bp;
    for (int i = 0; i < 100; ++i) engine_drum_process(&bd);
    // Once the sweep has ended the filter is no longer redesigned, so its coefficients must be
    // identical after another hundred samples, not merely close.
    EXPECT_EQ(bd.bp.b0, last.b0);
    EXPECT_EQ(bd.bp.a1, last.a1);
}

TEST(Drum, FirstSampleMixesTheRingAndTheClickThroughTheSaturator) {
    DrumModel bd{};
    engine_drum_init(&bd, &kBassDrumTemplate, kFs);
    engine_drum_strike(&bd, 1.0, 0.1, 1.0);
    // From rest, a one-pole high-pass answers its first input x with a * x, which is why the
    // expected values need just the coefficient and no history. The products are written in a
    // fixed order because the comparison below is exact.
    const double e = engine_shape(bd.dc.a * 1.0) * 2.05 * 3.2;
    const double body = bd.body.a * e;
    const double q_gain = bd.q_gain;
    const double out = engine_drum_process(&bd);
    // b0 is read after processing on purpose: the pitch sweep redesigns the band-pass within the
    // sample, and this is the coefficient that sample used.
    EXPECT_EQ(out, engine_saturate(bd.bp.b0 * e * q_gain + 0.55 * body));
    EXPECT_EQ(bd.last_out, out);
}

TEST(Drum, HitOnARingingDrumAddsToTheRing) {
    DrumModel lc{};
    engine_drum_init(&lc, &kLowCongaTemplate, kFs);
    engine_drum_strike(&lc, 1.0, 0.15, 1.0);
    for (int i = 0; i < 300; ++i) engine_drum_process(&lc);
    // The copy is taken just before the second strike. That strike may change tuning and decay and
    // restart the pitch sweep, but filter memories and the last output must carry over, or the
    // ring would break off with a click.
    const DrumModel before = lc;
    engine_drum_strike(&lc, 1.5, 0.3, 0.5);
    EXPECT_EQ(lc.bp.s1, before.bp.s1);
    EXPECT_EQ(lc.bp.s2, before.bp.s2);
    EXPECT_EQ(lc.last_out, before.last_out);
    EXPECT_EQ(lc.dc.y1, before.dc.y1);
    EXPECT_EQ(lc.body.y1, before.body.y1);
    EXPECT_EQ(lc.frequency, 1.5 * 208.0);
    EXPECT_EQ(lc.pitch_env, 0.035);
}

TEST(Drum, SoundsWhileItsOutputIsAboveOneMillionth) {
    DrumModel bd{};
    engine_drum_init(&bd, &kBassDrumTemplate, kFs);
    engine_drum_strike(&bd, 1.0, 0.1, 1.0);
    // Uses up the whole pulse first. While pulse samples remain the drum counts as sounding
    // whatever its output, and the threshold could not be tested.
    for (int i = 0; i < 44; ++i) engine_drum_process(&bd);
    ASSERT_EQ(bd.pulse_left, 0);
    struct Case {
        double last_out;
        // (none)
        bool sounding;
    } cases[] = {{0.5, true}, {-2e-6, true}, {1.1e-6, true}, {1e-6, false}, {-1e-6, false}, {0.0, false}};
    // The magnitude is compared, so negative outputs count too, and the comparison is strict:
    // exactly one millionth is already silent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_out);
        bd.last_out = c.last_out;
        EXPECT_EQ(engine_drum_is_sounding(&bd), c.sounding);
    }
}

TEST(Drum, ModelWithoutTemplateStaysSilent) {
    // A zeroed model has a null template. Updating and striking it must do nothing harmful, and
    // the strike must not leave a pulse that would make it count as sounding.
    DrumModel none{};
    engine_drum_update(&none);
    engine_drum_strike(&none, 1.0, 0.1, 1.0);
    EXPECT_EQ(none.q, 0.0);
    EXPECT_FALSE(engine_drum_is_sounding(&none));
}

// ---- Resonators ----

TEST(Resonator, TuneAndDecayDesignTheRingButNotTheHighPass) {
    ResonatorModel rs{};
    engine_resonator_init(&rs, &kRimShotTemplate, kFs);
    Bandpass want{};
    engine_bandpass_coeffs(&want, 1480.0, engine_decay_q(0.005, 1480.0), kFs);
    EXPECT_EQ(rs.bp.b0, want.b0);
    EXPECT_EQ(rs.bp.a1, want.a1);
    // The corner comes straight from the template's 900 Hz. It is compared again after the strike
    // at ratio 1.25, which moves the ring to 1850 Hz but must leave this coefficient alone.
    const double hp = std::exp(-kTwoPi * 900.0 / kFs);
    EXPECT_EQ(rs.hp.a, hp);

    engine_resonator_strike(&rs, 1.25, 0.03, 1.0);
    EXPECT_EQ(rs.frequency, 1.25 * 1480.0);
    EXPECT_EQ(rs.decay, 0.03);
    engine_bandpass_coeffs(&want, 1.25 * 1480.0, engine_decay_q(0.03, 1.25 * 1480.0), kFs);
    EXPECT_EQ(rs.bp.b0, want.b0);
    EXPECT_EQ(rs.bp.a1, want.a1);
    EXPECT_EQ(rs.bp.a2, want.a2);
    EXPECT_EQ(rs.hp.a, hp);

    ResonatorModel cl{};
    engine_resonator_init(&cl, &kClavesTemplate, kFs);
    EXPECT_EQ(cl.hp.a, std::exp(-kTwoPi * 1400.0 / kFs));
    EXPECT_EQ(cl.frequency, 2630.0);
}

TEST(Resonator, FirstSampleIsTheHighPassedRingOfSixTimesThePulse) {
    ResonatorModel cl{};
    engine_resonator_init(&cl, &kClavesTemplate, kFs);
    engine_resonator_strike(&cl, 1.0, 0.018, 1.0);
    // The shaped pulse is multiplied by six before it excites the band-pass. With both filters at
    // rest the first sample is just a chain of coefficients: b0 for the ring, then hp.a for the
    // high-pass.
    const double e = 6.0 * engine_shape(cl.dc.a * 1.0);
    const double b = cl.bp.b0 * e;
    EXPECT_EQ(engine_resonator_process(&cl), cl.hp.a * b);
    // The model remembers the signal before the high-pass, because that is what its sounding test
    // looks at.
    EXPECT_EQ(cl.last_bp, b);
}

TEST(Resonator, SoundingTestListensToTheBandPassNotTheHighPass) {
    ResonatorModel rs{};
    engine_resonator_init(&rs, &kRimShotTemplate, kFs);
    engine_resonator_strike(&rs, 1.0, 0.005, 1.0);
    for (int i = 0; i < 60; ++i) engine_resonator_process(&rs);
    ASSERT_EQ(rs.pulse_left, 0);
    // The two memories are forced apart: first a loud high-pass with a silent band-pass, then the
    // reverse. Only the second may count as sounding.
    rs.hp.y1 = 0.5;
    rs.last_bp = 0.0;
    EXPECT_FALSE(engine_resonator_is_sounding(&rs));
    rs.hp.y1 = 0.0;
    rs.last_bp = -2e-6;
    EXPECT_TRUE(engine_resonator_is_sounding(&rs));
}

TEST(Resonator, ModelWithoutTemplateKeepsItsRing) {
    ResonatorModel none{};
    // Without a template there is no base frequency to scale, so the tune is dropped. The decay is
    // still stored, but no filter is designed from it and b0 stays 0.
    engine_resonator_set_tune(&none, 2.0);
    engine_resonator_set_decay(&none, 0.01);
    EXPECT_EQ(none.frequency, 0.0);
    EXPECT_EQ(none.decay, 0.01);
    EXPECT_EQ(none.bp.b0, 0.0);
}

// ---- Snare ----

TEST(Snare, MinimumQIsHalfTheRootOf68Over15) { EXPECT_EQ(engine_snare_min_q, 1.0645812948447542); }

TEST(Snare, SetUpRingsAt340HzWithSixtyMillisecondTone) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    // The Q here is 0.06 * pi * 340 / ln 10, about 27.8, far above the floor, so set-up exercises
    // the formula and not the limit.
    const double q = engine_decay_q(0.06, 340.0);
    EXPECT_EQ(sd.frequency, 340.0);
    EXPECT_EQ(sd.decay, 0.06);
    EXPECT_EQ(sd.q_gain, q / engine_snare_min_q);
    // The wires fade faster than the tone, at 0.45 of its decay: 0.45 * 0.06 = 0.027 seconds.
    EXPECT_EQ(sd.noise_factor, engine_decay_coeff(0.027, kFs));
    EXPECT_EQ(sd.snappy, 0.55);
    EXPECT_EQ(sd.noise_hp.a, std::exp(-kTwoPi * 2400.0 / kFs));
    Bandpass want{};
    engine_bandpass_coeffs(&want, 340.0, q, kFs);
    EXPECT_EQ(sd.bp.b0, want.b0);
    EXPECT_EQ(sd.bp.a1, want.a1);
}

TEST(Snare, AtTableDefaults) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    const double decay = exp_value(0.02f, 0.6f, 41);
    engine_snare_strike(&sd, default_ratio(true), decay, kDefaultRaw, 1.0);
    EXPECT_NEAR(sd.frequency, 341.86, 0.005);
    EXPECT_NEAR(sd.q_gain * engine_snare_min_q, 27.97, 0.005);
    EXPECT_NEAR(0.45 * decay, 0.027, 0.0001);
    EXPECT_EQ(sd.noise_factor, engine_decay_coeff(0.45 * decay, kFs));
    Bandpass want{};
    engine_bandpass_coeffs(&want, sd.frequency, engine_decay_q(decay, sd.frequency), kFs);
    EXPECT_EQ(sd.bp.b0, want.b0);
    EXPECT_EQ(sd.bp.a1, want.a1);
    EXPECT_EQ(sd.bp.a2, want.a2);
}

TEST(Snare, ShortDecaysAreFlooredForQAndWires) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    // Two separate floors apply. A decay of 0.001 gives a Q of about 0.46, raised to the minimum
    // so that the gain is 1, and a wire decay of 0.00045 seconds, raised to 0.002.
    engine_snare_strike(&sd, 1.0, 0.001, kDefaultRaw, 1.0);
    EXPECT_EQ(sd.q_gain, 1.0);
    EXPECT_EQ(sd.noise_factor, engine_decay_coeff(0.002, kFs));
}

TEST(Snare, SnappyTakesTheRawValueClamped) {
    struct Case {
        int raw;
        double snappy;
    } cases[] = {{0, 0.0}, {-20, 0.0}, {64, 1.1 * (64 / 127.0)}, {127, 1.1}, {500, 1.1}};
    // Snappy is 1.1 * raw / 127 with raw held to 0 to 127 first, so 64 gives 0.554 and 500 gives
    // the same 1.1 as 127.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        SnareModel sd{};
        engine_snare_init(&sd, kFs);
        engine_snare_strike(&sd, 1.0, 0.06, c.raw, 1.0);
        EXPECT_DOUBLE_EQ(sd.snappy, c.snappy);
    }
}

TEST(Snare, SnappyZeroIsPureToneAndFullSnappyHalvesTheTone) {
    SnareModel a{}, b{}, full{};
    for (SnareModel* m : {&a, &b}) {
        engine_snare_init(m, kFs);
        engine_snare_strike(m, 1.0, 0.06, 0, 1.0);
    }
    engine_snare_init(&full, kFs);
    engine_snare_strike(&full, 1.0, 0.06, 127, 1.0);
    Noise noise;
    for (int i = 0; i < 500; ++i) {
        // The two snares get different noise on purpose. At snappy 0 the wires add nothing, so
        // their outputs must still match exactly and equal the bare tone.
        const double ya = engine_snare_process(&a, noise.next());
        const double yb = engine_snare_process(&b, -0.5);
        ASSERT_EQ(ya, yb);
        ASSERT_EQ(ya, a.last_tone);
        const double y = engine_snare_process(&full, 0.0);
        // With zero noise the wires are silent, which leaves the tone alone at 1 - 0.45 * 1.1 =
        // 0.505 of its level.
        ASSERT_EQ(y, full.last_tone * (1.0 - 0.45 * 1.1));
    }
    EXPECT_NEAR(1.0 - 0.45 * 1.1, 0.505, 1e-12);
}

TEST(Snare, WiresAreHighPassedNoiseUnderTheirEnvelope) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    engine_snare_strike(&sd, 1.0, 0.06, 127, 1.0);
    // Computed before processing, while the pulse's high-pass is still at rest and its first
    // output is simply a * 1.0.
    const double c = engine_shape(sd.dc.a * 1.0);
    const double out = engine_snare_process(&sd, 0.25);
    const double n = 1.7 * c * 0.25;
    // The envelope is applied to the noise first and decays afterwards, so the stored value is
    // already one step below the 1.7 * c used for this sample.
    EXPECT_EQ(sd.noise_env, 1.7 * c * sd.noise_factor);
    EXPECT_EQ(out, sd.last_tone * (1.0 - 0.45 * 1.1) + 1.1 * (sd.noise_hp.a * n));
}

TEST(Snare, StrikeOnARingingSnareKeepsTheLargerWireEnvelope) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    engine_snare_strike(&sd, 1.0, 0.2, kDefaultRaw, 1.0);
    for (int i = 0; i < 60; ++i) engine_snare_process(&sd, 0.0);
    const double ringing = sd.noise_env;
    // At velocity 0 the pulse is only 0.45 high, too weak to lift the envelope above what still
    // rings. The envelope takes the larger of the two, so a soft hit does not cut a loud one
    // short.
    engine_snare_strike(&sd, 1.0, 0.2, kDefaultRaw, 0.0);
    EXPECT_EQ(sd.noise_env, ringing);  // a strike never sets the envelope itself
    // Covers all 44 samples of the new pulse: plain decay on each of them shows that the weak
    // pulse has no influence at any point.
    for (int i = 0; i < 44; ++i) {
        const double before = sd.noise_env;
        engine_snare_process(&sd, 0.0);
        ASSERT_EQ(sd.noise_env, before * sd.noise_factor);
    }

    // A quiet snare is lifted by the new pulse.
    sd.noise_env = 0.001;
    engine_snare_strike(&sd, 1.0, 0.2, kDefaultRaw, 1.0);
    engine_snare_process(&sd, 0.0);
    EXPECT_GT(sd.noise_env, 0.1);
}

TEST(Snare, SoundsWhileToneOrWiresRing) {
    SnareModel sd{};
    engine_snare_init(&sd, kFs);
    struct Case {
        int pulse_left;
        double tone, wires;
        bool sounding;
    } cases[] = {
        {1, 0.0, 0.0, true},  {0, 2e-6, 0.0, true},   {0, -2e-6, 0.0, true},
        {0, 0.0, 2e-5, true}, {0, 1e-6, 1e-5, false}, {0, 0.0, 0.0, false},
    };
    // Tone and wires have separate thresholds, 1e-6 and 1e-5, and both are strict: the row with
    // each exactly at its limit is silent. A remaining pulse sample alone is enough to count as
    // sounding.
    for (const Case& c : cases) {
        sd.pulse_left = c.pulse_left;
        sd.last_tone = c.tone;
        sd.noise_env = c.wires;
        EXPECT_EQ(engine_snare_is_sounding(&sd), c.sounding) << c.pulse_left << " " << c.tone << " " << c.wires;
    }
}

// ---- Voices with an explicit envelope ----

TYPED_TEST(EnvelopeVoice, DecayBelowTheFloorIsTheFloor) {
    const double floor = TypeParam::kDecayFloor;
    // 0.3 lies above the floors of all seven voices and must pass through unchanged. Zero and
    // negative decays are raised like other short ones, so the envelope falls instead of holding
    // or growing.
    struct Case {
        double decay, used;
    } cases[] = {{0.0, floor}, {-1.0, floor}, {floor / 2, floor}, {floor, floor}, {0.3, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decay);
        TypeParam v;
        v.init(kFs);
        v.strike(1.0, c.decay, 1.0);
        EXPECT_EQ(v.m.env_factor, engine_decay_coeff(c.used, kFs));
    }
}

TYPED_TEST(EnvelopeVoice, PulseRaisesTheEnvelopeWhichThenFalls) {
    TypeParam v;
    v.init(kFs);
    v.strike(1.0, 0.1, 1.0);
    EXPECT_EQ(v.m.envelope, 0.0);  // the strike leaves the envelope to the pulse
    const double c = engine_shape(v.m.dc.a * 1.0);
    v.process(0.5);
    // The first pulse sample lifts the envelope from 0 to weight * c, and the decay factor is
    // applied in the same sample. An exact comparison needs the same order of multiplication.
    EXPECT_EQ(v.m.envelope, TypeParam::kEnvelopeWeight * c * v.m.env_factor);
    // After 101 samples the 44-sample pulse is long over, so one further step must be nothing but
    // a multiplication by the decay factor.
    for (int i = 0; i < 100; ++i) v.process(0.5);
    const double e = v.m.envelope;
    v.process(0.5);
    EXPECT_EQ(v.m.envelope, e * v.m.env_factor);
}

TYPED_TEST(EnvelopeVoice, SoundsWhileTheEnvelopeIsAboveTheThresholdEvenOnceTheOutputSettled) {
    TypeParam v;
    v.init(kFs);
    v.strike(1.0, 0.1, 1.0);
    for (int i = 0; i < 60; ++i) v.process(0.3);
    ASSERT_EQ(v.m.pulse_left, 0);
    // Clears the memory of the output filter but keeps its coefficient. With the output settled,
    // whatever the sounding test reports can come from the envelope alone.
    v.m.hp = OnePole{v.m.hp.a, 0.0, 0.0};
    v.m.envelope = 2e-5;
    EXPECT_TRUE(v.sounding());
    v.m.envelope = 1e-5;
    EXPECT_FALSE(v.sounding());
}

TYPED_TEST(EnvelopeVoice, ChokedVoiceStopsOnceItsPulseHasEnded) {
    TypeParam v;
    v.init(kFs);
    v.strike(1.0, 0.3, 1.0);
    for (int i = 0; i < 10; ++i) v.process(0.3);
    // Zeroing the envelope stands for a choke. The pulse still has 34 samples to run and can raise
    // the envelope again, so it is zeroed once more after the pulse before the voice is expected
    // to be silent.
    v.m.envelope = 0.0;
    EXPECT_TRUE(v.sounding());  // pulse still running
    for (int i = 0; i < 34; ++i) v.process(0.3);
    v.m.envelope = 0.0;
    EXPECT_FALSE(v.sounding());
}

TYPED_TEST(EnvelopeVoice, StrikeSetsTheOutputHighPassBackToRest) {
    TypeParam v;
    v.init(kFs);
    v.strike(1.0, 0.1, 1.0);
    for (int i = 0; i < 200; ++i) v.process(0.3);
    v.strike(1.0, 0.1, 1.0);
    // Unlike the drums, whose filters ring on through a new strike, these voices start the output
    // high-pass afresh. The 200 samples before the second strike give it a memory to clear.
    EXPECT_EQ(v.m.hp.x1, 0.0);
    EXPECT_EQ(v.m.hp.y1, 0.0);
}

// ---- Noise voices ----

TEST(Noise, CymbalBandPassFollowsTheTuneRatio) {
    NoiseModel cy{};
    engine_noise_init(&cy, &kCymbalTemplate, kFs, kCymbalCentreHz);
    EXPECT_EQ(cy.base_centre, 9098.282519565522);
    // Tuning moves the band-pass centre and the high-pass corner together, while the Q stays at
    // 1.8. At ratio 2 the centre is about 18197 Hz, still below half the sample rate.
    for (double ratio : {0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        engine_noise_strike(&cy, ratio, 0.35, 1.0);
        EXPECT_EQ(cy.centre, kCymbalCentreHz * ratio);
        Bandpass want{};
        engine_bandpass_coeffs(&want, kCymbalCentreHz * ratio, 1.8, kFs);
        EXPECT_EQ(cy.bp.b0, want.b0);
        EXPECT_EQ(cy.bp.a1, want.a1);
        EXPECT_EQ(cy.hp.a, std::exp(-kTwoPi * ratio * 1200.0 / kFs));
    }
}

TEST(Noise, GivenCentreReplacesTheTemplates) {
    NoiseModel cy{};
    engine_noise_init(&cy, &kCymbalTemplate, kFs, 8000.0);
    EXPECT_EQ(cy.centre, 8000.0);
    // Zero stands for "use the template's centre", so initialising the same model again must also
    // drop the 8000 Hz given before.
    engine_noise_init(&cy, &kCymbalTemplate, kFs, 0.0);
    EXPECT_EQ(cy.centre, kCymbalTemplate.centre);
}

TEST(Noise, HiHatAndMaracasHaveNoBandPassAtAnyTune) {
    for (const NoiseTemplate* t : {&kHiHatTemplate, &kMaracasTemplate}) {
        NoiseModel m{};
        engine_noise_init(&m, t, kFs, 0.0);
        // A centre of 0 means no band-pass, and scaling 0 by any ratio keeps it 0, so tuning
        // cannot switch the filter on. The high-pass corner still follows the tune.
        for (double ratio : {0.5, 1.0, 2.0}) {
            engine_noise_strike(&m, ratio, 0.05, 1.0);
            EXPECT_EQ(m.centre, 0.0);
            EXPECT_EQ(m.hp.a, std::exp(-kTwoPi * ratio * t->corner / kFs));
        }
        // The signal goes straight from the envelope into the high-pass.
        const double c = engine_shape(m.dc.a * 1.0);
        // The three strikes above ran no samples, so the filters and the envelope are still at
        // rest and the first-sample formula holds: envelope 1.6 * c, noise 0.4, template gain,
        // then the high-pass.
        EXPECT_EQ(engine_noise_process(&m, 0.4), m.hp.a * (1.6 * c * 0.4 * t->gain));
    }
}

TEST(Noise, SetUpDecayIsTheTemplates) {
    struct Case {
        const NoiseTemplate* tmpl;
        double decay;
    } cases[] = {{&kHiHatTemplate, 0.06}, {&kCymbalTemplate, 0.35}, {&kMaracasTemplate, 0.02}};
    for (const Case& c : cases) {
        NoiseModel m{};
        engine_noise_init(&m, c.tmpl, kFs, 0.0);
        EXPECT_EQ(m.decay, c.decay);
        // Set-up derives the envelope factor from the template's decay, so the model has a valid
        // fall-off even before its first strike.
        EXPECT_EQ(m.env_factor, engine_decay_coeff(c.decay, kFs));
        EXPECT_EQ(m.hp.a, std::exp(-kTwoPi * c.tmpl->corner / kFs));
    }
}

// ---- Tambourine ----

TEST(Tambourine, JinglesAndHighPassFollowTheTune) {
    TambourineModel tb{};
    engine_tambourine_init(&tb, kFs);
    EXPECT_EQ(tb.env_factor, engine_decay_coeff(0.22, kFs));
    EXPECT_EQ(tb.base_centre, 3498.8827666903194);
    // At ratio 1.5 the band-pass moves to about 5248 Hz and the high-pass corner to 3000 Hz; the Q
    // of 2.2 stays fixed.
    engine_tambourine_strike(&tb, 1.5, 0.4, 1.0);
    Bandpass want{};
    engine_bandpass_coeffs(&want, 1.5 * 3498.8827666903194, 2.2, kFs);
    EXPECT_EQ(tb.bp.b0, want.b0);
    EXPECT_EQ(tb.bp.a1, want.a1);
    EXPECT_EQ(tb.hp.a, std::exp(-kTwoPi * 1.5 * 2000.0 / kFs));
}

TEST(Tambourine, PulseClicksOnTopOfTheNoise) {
    TambourineModel tb{};
    engine_tambourine_init(&tb, kFs);
    engine_tambourine_strike(&tb, 1.0, 0.4, 1.0);
    const double c = engine_shape(tb.dc.a * 1.0);
    // The pulse enters twice, as a click of 1.5 * c added to the noise and through the envelope
    // 1.6 * c that scales the sum. With zero noise the click remains, so the strike is heard
    // whatever the noise value is.
    const double x = (1.5 * c + 0.62 * 0.0) * (1.6 * c);
    const double out = engine_tambourine_process(&tb, 0.0);
    EXPECT_EQ(out, tb.hp.a * (tb.bp.b0 * x));
    EXPECT_GT(out, 0.0);
}

// ---- Guiro ----

TEST(Guiro, RateSetsTheScrapeBetween77And125CyclesASecond) {
    struct Case {
        // The rate maps to 77 + 48 * rate cycles a second after being held to 0 to 1: 0.5 gives
        // 101, and -1 and 2 give the two ends.
        double rate, hz;
    } cases[] = {{0.0, 77.0}, {1.0, 125.0}, {0.5, 101.0}, {-1.0, 77.0}, {2.0, 125.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        GuiroModel gu{};
        engine_guiro_init(&gu, kFs);
        engine_guiro_strike(&gu, 1.0, 0.2, c.rate, 1.0);
        EXPECT_EQ(gu.scrape_inc, c.hz / kFs);
        int rising = 0;
        for (int i = 0; i < 44100; ++i) {
            const int32_t before = gu.scrape_edge;
            engine_guiro_process(&gu);
            // Counts changes of the edge flag from 0 to 1 over 44100 samples, which is one second,
            // so the count is the frequency. The tolerance of 1 covers a cycle cut off at either
            // end.
            rising += gu.scrape_edge == 1 && before == 0;
        }
        EXPECT_NEAR(rising, c.hz, 1.0);
    }
    GuiroModel gu{};
    engine_guiro_init(&gu, kFs);
    // A model that was set up but not struck already runs at the fastest rate.
    EXPECT_EQ(gu.scrape_inc, 125.0 / kFs);
}

TEST(Guiro, FirstClickAfterSetUpIsThePositiveOneAtHalfACycle) {
    GuiroModel gu{};
    engine_guiro_init(&gu, kFs);
    engine_guiro_strike(&gu, 1.0, 0.2, 1.0, 1.0);
    int first = -1;
    double y = 0.0;
    // The guiro is excited by the scrape's edges, so its output stays exactly 0 until the phase
    // first passes one half. Sample index 176 is the 177th step, where the phase is 177 * 125 /
    // 44100 = 0.5017.
    for (int i = 0; i < 1000 && first < 0; ++i) {
        y = engine_guiro_process(&gu);
        if (y != 0.0) first = i;
    }
    EXPECT_EQ(first, 176);  // 0.5 / (125 / 44100) = 176.4 increments
    EXPECT_GT(y, 0.0);
    EXPECT_GE(gu.scrape_phase, 0.5);
    EXPECT_EQ(gu.scrape_edge, 1);
}

TEST(Guiro, StrikeLetsTheScrapeRunOn) {
    GuiroModel gu{};
    engine_guiro_init(&gu, kFs);
    engine_guiro_strike(&gu, 1.0, 0.2, 1.0, 1.0);
    // After 250 samples the phase is about 0.709 and the edge flag is 1, so both differ from their
    // values at rest. A strike that reset either of them would be noticed.
    for (int i = 0; i < 250; ++i) engine_guiro_process(&gu);
    const double phase = gu.scrape_phase;
    const int32_t edge = gu.scrape_edge;
    // The new strike changes the tune and the rate but not the position within the scrape cycle,
    // so repeated hits do not restart the rasp.
    engine_guiro_strike(&gu, 2.0, 0.2, 0.0, 1.0);
    EXPECT_EQ(gu.scrape_phase, phase);
    EXPECT_EQ(gu.scrape_edge, edge);
    Bandpass want{};
    engine_bandpass_coeffs(&want, 2.0 * 6125.87661579769, 9.0, kFs);
    EXPECT_EQ(gu.bp.b0, want.b0);
    EXPECT_EQ(gu.hp.a, std::exp(-kTwoPi * 2.0 * 1200.0 / kFs));
}

// ---- Cowbell ----

TEST(Cowbell, TuneMovesOscillatorsBandPassAndHighPass) {
    CowbellModel cb{};
    engine_cowbell_init(&cb, kFs);
    EXPECT_EQ(cb.osc1.phase, 0.0);
    // Half a cycle apart from the first oscillator, so the two squares begin with opposite signs.
    EXPECT_EQ(cb.osc2.phase, 0.5);
    EXPECT_EQ(cb.env_factor, engine_decay_coeff(0.06, kFs));
    // Ratio 0.75 gives 600 and 416.25 Hz for the oscillators, 1425 Hz for the band-pass and 375 Hz
    // for the high-pass.
    engine_cowbell_strike(&cb, 0.75, 0.1, 1.0);
    EXPECT_EQ(cb.osc1.increment, 800.0 * 0.75 / kFs);
    EXPECT_EQ(cb.osc2.increment, 555.0 * 0.75 / kFs);
    Bandpass want{};
    engine_bandpass_coeffs(&want, 1900.0 * 0.75, 1.1, kFs);
    EXPECT_EQ(cb.bp.b0, want.b0);
    EXPECT_EQ(cb.bp.a1, want.a1);
    EXPECT_EQ(cb.hp.a, std::exp(-kTwoPi * 0.75 * 500.0 / kFs));
}

TEST(Cowbell, OscillatorsStartInOppositionAndTheEnvelopeShapesTheBandPass) {
    CowbellModel cb{};
    engine_cowbell_init(&cb, kFs);
    engine_cowbell_strike(&cb, 1.0, 0.1, 1.0);
    // Until the 800 Hz wave passes half a cycle the two squares cancel.
    int i = 0;
    // The first wave moves 800 / 44100 = 0.01814 of a cycle per sample, so 27 steps keep it below
    // one half. The second, starting at 0.5, is still in its negative half, so the sum is exactly
    // zero and the filters stay at rest.
    for (; cb.osc1.phase + cb.osc1.increment < 0.5; ++i) ASSERT_EQ(engine_cowbell_process(&cb), 0.0);
    EXPECT_EQ(i, 27);
    const double env = cb.envelope;
    const double b0 = cb.bp.b0;
    const double a = cb.hp.a;
    // On the next sample both squares are -1 and their mean is -1.0. The envelope multiplies the
    // band-pass output, not its input, and is used before it decays, so the value read ahead of
    // the call applies.
    EXPECT_EQ(engine_cowbell_process(&cb), a * (b0 * -1.0 * env));
}

// ---- Metal beat ----

TEST(MetalBeat, TuneSetsOscillatorsAndHighPass) {
    struct Case {
        double ratio, f1, f2, f3, corner;
    } cases[] = {
        {2.0, 12340.0, 11240.0, 8160.0, 5000.0},
        {0.5, 3085.0, 2810.0, 2040.0, 1250.0},
        {1.0, 6170.0, 5620.0, 4080.0, 2500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        MetalModel mb{};
        engine_metal_init(&mb, kFs);
        engine_metal_strike(&mb, c.ratio, 0.05, 1.0);
        // Compared with a small tolerance because dividing by the sample rate and multiplying back
        // can change the last bit.
        EXPECT_DOUBLE_EQ(mb.osc1.increment * kFs, c.f1);
        EXPECT_DOUBLE_EQ(mb.osc2.increment * kFs, c.f2);
        EXPECT_DOUBLE_EQ(mb.osc3.increment * kFs, c.f3);
        EXPECT_DOUBLE_EQ(mb.hp.a, std::exp(-kTwoPi * c.corner / kFs));
    }
}

TEST(MetalBeat, FirstSampleIsTheMeanOfThreeSquaresUnderTheEnvelope) {
    MetalModel mb{};
    engine_metal_init(&mb, kFs);
    EXPECT_EQ(mb.osc1.phase, 0.0);
    EXPECT_EQ(mb.osc2.phase, 0.37);
    EXPECT_EQ(mb.osc3.phase, 0.71);
    EXPECT_EQ(mb.env_factor, engine_decay_coeff(0.05, kFs));
    engine_metal_strike(&mb, 1.0, 0.05, 1.0);
    // The strike finds the envelope at 0, so the first pulse sample sets it to 1.5 * c. The
    // oscillators are stepped before they are read, and the mean of the three squares is 1 / 3.
    const double env = 1.5 * engine_shape(mb.dc.a * 1.0);
    // phases after one step: 0.14 (+1), 0.497 (+1), 0.80 (-1)
    EXPECT_EQ(engine_metal_process(&mb), mb.hp.a * ((1.0 + 1.0 + -1.0) / 3.0 * env));
}

TEST(Snare, PulseHeightIsFiftyFivePercentVelocityOnAFloorOf045) {
    SnareModel sd{};
    engine_snare_init(&sd, 44100.0);
    engine_snare_strike(&sd, 1.0, 0.1, 64, 0.0);
    // An exact comparison pins how the height is computed: 0.45 + 0.55 * velocity gives 0.45
    // itself, while 1.0 - 0.55 rounds to the double just below it.
    EXPECT_EQ(sd.pulse_amp, 0.45);
    engine_snare_strike(&sd, 1.0, 0.1, 64, 1.0);
    EXPECT_EQ(sd.pulse_amp, 1.0);
}
