// Filter primitives: designs and their clamps, the steps, the rest test, the
// decay conventions, the excitation stage and the saturator.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "engine/filters.h"

namespace {

// Exercises the filter primitives on small local structs, with no engine record involved. Design
// tests recompute the coefficients or evaluate the response through gain_at, while the clamp tests
// for designs run a design twice, with the raw input and with the limit it should land on, and
// compare the two through expect_same_coeffs. Step tests feed their inputs in order, since a step
// changes the states that the next one reads. EXPECT_EQ on computed doubles demands the same
// rounding, so the order of operations in those expected expressions matters.
constexpr double kFs = 44100.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Magnitude of a section's response at f Hz.
double gain_at(const Biquad& f, double hz, double fs) {
    // z1 is a one-sample delay on the unit circle: 1 at 0 Hz and -1 at fs / 2. The a1 and a2 terms
    // are added here because the steps subtract them.
    const std::complex<double> z1 = std::polar(1.0, -kTwoPi * hz / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

// A Bandpass stores no b1 or b2. They are 0 and -b0, so the numerator shrinks to b0 * (1 - z2),
// which vanishes at 0 Hz and at fs / 2.
double gain_at(const Bandpass& f, double hz, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -kTwoPi * hz / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs(f.b0 * (1.0 - z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

// Exact equality works because a clamped input goes through the same arithmetic as the limit
// itself. The states s1 and s2 are not compared.
void expect_same_coeffs(const Biquad& a, const Biquad& b) {
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.b2, b.b2);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

void expect_same_coeffs(const Bandpass& a, const Bandpass& b) {
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

}  // namespace

TEST(HighpassDesign, FollowsTheCookbookArithmeticToTheBit) {
    Biquad f{};
    engine_highpass_coeffs(&f, 149.03, kButterworthInvQ, kFs);
    const double w = kTwoPi * 149.03 / kFs;
    // The highpass takes 1/Q as a factor, whereas the bandpass design below takes Q and divides by
    // it.
    const double alpha = std::sin(w) * 0.5 * kButterworthInvQ;
    const double c = std::cos(w);
    const double n = 1.0 + alpha;
    // Dividing every coefficient by n, the usual a0, is what lets the struct and the steps do
    // without an a0.
    EXPECT_EQ(f.b0, (1.0 + c) * 0.5 / n);
    EXPECT_EQ(f.b1, -(1.0 + c) / n);
    EXPECT_EQ(f.b2, f.b0);
    EXPECT_EQ(f.a1, -2.0 * c / n);
    EXPECT_EQ(f.a2, (1.0 - alpha) / n);
}

TEST(HighpassDesign, IsButterworthWithNoDcAndUnityTop) {
    Biquad f{};
    engine_highpass_coeffs(&f, 1000.0, kButterworthInvQ, kFs);
    EXPECT_NEAR(gain_at(f, 0.0, kFs), 0.0, 1e-12);
    EXPECT_NEAR(gain_at(f, kFs / 2, kFs), 1.0, 1e-12);
    EXPECT_NEAR(gain_at(f, 1000.0, kFs), std::sqrt(0.5), 1e-9);  // -3 dB at the cutoff
}

// The cutoff is held between 10 Hz and 0.45 of the sample rate: 0.45 * 44100 = 19845 and 0.45 *
// 96000 = 43200. The 500 Hz row shows that a value in range passes through unchanged.
TEST(HighpassDesign, ClampsTheCutoff) {
    struct Case {
        double cutoff, fs, designed;
    } cases[] = {
        {0.0, kFs, 10.0},        {-50.0, kFs, 10.0},          {9.99, kFs, 10.0},
        {30000.0, kFs, 19845.0}, {60000.0, 96000.0, 43200.0}, {500.0, kFs, 500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        Biquad got{}, want{};
        engine_highpass_coeffs(&got, c.cutoff, kButterworthInvQ, c.fs);
        engine_highpass_coeffs(&want, c.designed, kButterworthInvQ, c.fs);
        expect_same_coeffs(got, want);
    }
}

TEST(BandpassDesign, FollowsTheCookbookArithmeticToTheBit) {
    Bandpass f{};
    engine_bandpass_coeffs(&f, 341.86, 27.97, kFs);
    const double w = kTwoPi * 341.86 / kFs;
    const double alpha = std::sin(w) / (2.0 * 27.97);
    const double n = 1.0 + alpha;
    EXPECT_EQ(f.b0, alpha / n);
    EXPECT_EQ(f.a1, -2.0 * std::cos(w) / n);
    EXPECT_EQ(f.a2, (1.0 - alpha) / n);
}

TEST(BandpassDesign, PeaksAtZeroDecibelsOnItsCentre) {
    for (double q : {0.5, 1.8, 9.0, 150.0}) {
        SCOPED_TRACE(q);
        Bandpass f{};
        engine_bandpass_coeffs(&f, 1900.0, q, kFs);
        EXPECT_NEAR(gain_at(f, 1900.0, kFs), 1.0, 1e-9);
        // 950 and 3800 Hz lie one octave either side of the centre, so even the broadest Q of 0.5
        // must have fallen below unity there.
        EXPECT_LT(gain_at(f, 950.0, kFs), 1.0);
        EXPECT_LT(gain_at(f, 3800.0, kFs), 1.0);
    }
}

// The centre is held between 20 Hz and 0.45 fs, and Q between 0.3 and 200. The lower Q limit also
// keeps the divisor 2 * Q in alpha away from zero and from negative values.
TEST(BandpassDesign, ClampsCentreAndQ) {
    struct Case {
        double centre, q, designed_centre, designed_q;
    } cases[] = {
        {0.0, 2.0, 20.0, 2.0},          {-1.0, 2.0, 20.0, 2.0},      {30000.0, 2.0, 19845.0, 2.0},
        {1000.0, 0.0, 1000.0, 0.3},     {1000.0, -4.0, 1000.0, 0.3}, {1000.0, 1000.0, 1000.0, 200.0},
        {1000.0, 200.0, 1000.0, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " Hz, Q " << c.q);
        Bandpass got{}, want{};
        engine_bandpass_coeffs(&got, c.centre, c.q, kFs);
        engine_bandpass_coeffs(&want, c.designed_centre, c.designed_q, kFs);
        expect_same_coeffs(got, want);
    }
}

// A design writes coefficients only. The last two initialisers are s1 and s2, and clearing them on
// a retune would cut off a ringing tail.
TEST(FilterDesigns, KeepTheStatesOfARingingFilter) {
    Biquad hp{0, 0, 0, 0, 0, 0.25, -0.5};
    engine_highpass_coeffs(&hp, 200.0, kButterworthInvQ, kFs);
    EXPECT_EQ(hp.s1, 0.25);
    EXPECT_EQ(hp.s2, -0.5);
    Bandpass bp{0, 0, 0, 0.125, -0.75};
    engine_bandpass_coeffs(&bp, 200.0, 4.0, kFs);
    EXPECT_EQ(bp.s1, 0.125);
    EXPECT_EQ(bp.s2, -0.75);
}

TEST(BiquadStep, MatchesTheDirectFormDifferenceEquation) {
    Biquad f{};
    engine_highpass_coeffs(&f, 300.0, kButterworthInvQ, kFs);
    const double in[] = {1.0, -0.5, 0.25, 0.0, 0.0, 0.8, -1.0, 0.0};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double x : in) {
        const double want = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        const double y = engine_biquad_step(&f, x);
        EXPECT_NEAR(y, want, 1e-12);
        // The older values must shift first; with x1 = x done before x2 = x1, both would hold the
        // newest input.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
    }
}

// Traced: y = 1.0 + 0.1 = 1.1, s1 = -0.5 + 0.825 - 0.2 = 0.125 and s2 = 0.25 - 0.4125 = -0.1625.
// The new s1 uses the old s2, so s1 has to be updated before s2.
TEST(BiquadStep, UpdatesStatesInTransposedDirectFormII) {
    Biquad f{0.5, -0.25, 0.125, -0.75, 0.375, 0.1, -0.2};
    const double y = engine_biquad_step(&f, 2.0);
    EXPECT_EQ(y, 0.5 * 2.0 + 0.1);
    EXPECT_EQ(f.s1, -0.25 * 2.0 - -0.75 * y + -0.2);
    EXPECT_EQ(f.s2, 0.125 * 2.0 - 0.375 * y);
}

TEST(BandpassStep, MatchesTheFullBiquadWithZeroB1AndNegatedB2) {
    Bandpass bp{};
    engine_bandpass_coeffs(&bp, 700.0, 3.0, kFs);
    Biquad full{bp.b0, 0.0, -bp.b0, bp.a1, bp.a2, 0.0, 0.0};
    const double in[] = {1.0, 0.3, -0.7, 0.0, 0.0, 0.0, 0.5};
    for (double x : in) EXPECT_NEAR(engine_bandpass_step(&bp, x), engine_biquad_step(&full, x), 1e-15);
}

// At rest means that a silent step would leave the filter bit for bit as it is. With this design a
// -0.0 state turns into +0.0 on the next silent step, so it counts as not idle although the two
// zeros compare equal.
TEST(BiquadIdle, ComparesBitPatternsOfTheNextStep) {
    Biquad design{};
    engine_highpass_coeffs(&design, 149.03, kButterworthInvQ, kFs);
    struct Case {
        double s1, s2;
        bool idle;
    } cases[] = {
        {+0.0, +0.0, true},   {-0.0, +0.0, false},  {+0.0, -0.0, false},
        {0.0, 1e-300, false}, {1e-300, 0.0, false}, {0.5, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s1 << ", " << c.s2);
        Biquad f = design;
        f.s1 = c.s1;
        f.s2 = c.s2;
        EXPECT_EQ(engine_biquad_is_idle(&f), c.idle);
    }
    // Negative coefficients can keep -0.0 states unchanged while the output is -0.0: not at rest.
    const Biquad negative_zero{-1.0, -1.0, -1.0, -1.0, -1.0, -0.0, -0.0};
    // With a +0.0 input, y = -0.0 + -0.0 = -0.0, and both states come out as -0.0 again. Checking
    // the states alone would therefore wrongly report rest.
    EXPECT_FALSE(engine_biquad_is_idle(&negative_zero));
}

TEST(BiquadIdle, SilenceKeepsARestingFilterAtRestAndAnyInputWakesIt) {
    Biquad f{};
    engine_highpass_coeffs(&f, 149.03, kButterworthInvQ, kFs);
    EXPECT_TRUE(engine_biquad_is_idle(&f));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(engine_biquad_step(&f, 0.0), 0.0);
    EXPECT_TRUE(engine_biquad_is_idle(&f));
    engine_biquad_step(&f, 1e-3);
    EXPECT_FALSE(engine_biquad_is_idle(&f));
}

// The step is y = a * (y1 + x - x1), evaluated left to right.
TEST(OnePole, HighPassesAndRemembersItsLastInputAndOutput) {
    OnePole f{0.9, 0.0, 0.0};
    EXPECT_EQ(engine_onepole_step(&f, 1.0), 0.9);
    const double second = 0.9 * (0.9 + 1.0 - 1.0);  // not 0.81: the sum is rounded first
    EXPECT_EQ(engine_onepole_step(&f, 1.0), second);
    EXPECT_NE(second, 0.9 * 0.9);
    EXPECT_EQ(f.x1, 1.0);
    EXPECT_EQ(f.y1, second);
    // The input falling from 1 to 0 swings the output below zero: 0.9 * (0.81 - 1) is about
    // -0.171.
    EXPECT_EQ(engine_onepole_step(&f, 0.0), 0.9 * (second + 0.0 - 1.0));
}

TEST(OnePole, DcBlockerHasA7Point29MillisecondTimeConstant) {
    EXPECT_DOUBLE_EQ(kDcBlockerRate, 1.0 / 0.00729);
    const OnePole dc = engine_dc_blocker(kFs);
    EXPECT_EQ(dc.a, std::exp(-kDcBlockerRate / kFs));
    EXPECT_NEAR(kDcBlockerRate / kTwoPi, 21.83, 0.005);  // corner in Hz
    EXPECT_EQ(dc.x1, 0.0);
    EXPECT_EQ(dc.y1, 0.0);
    // A steady input falls to 1/e after 7.29 ms.
    OnePole f = dc;
    double y = 0.0;
    // 0.00729 * 44100 = 321.489 rounds to 321 samples. With a steady input of 1 the output after n
    // steps is a to the power n, here about 0.368.
    const int n = static_cast<int>(std::lround(0.00729 * kFs));
    for (int i = 0; i < n; ++i) y = engine_onepole_step(&f, 1.0);
    EXPECT_NEAR(y, std::exp(-1.0), 0.003);
}

// Floating-point products depend on their grouping, so 2 pi is multiplied by the ratio first and
// then by the corner. A ratio of 1.0 changes no bits, which gives the plain corner formula.
TEST(OnePole, TunedHighPassMultipliesRatioAndCornerInOrder) {
    const OnePole f = engine_onepole_highpass(1.5, 6500.0, kFs);
    EXPECT_EQ(f.a, std::exp(-kTwoPi * 1.5 * 6500.0 / kFs));
    EXPECT_EQ(engine_onepole_highpass(1.0, 700.0, kFs).a, std::exp(-kTwoPi * 700.0 / kFs));
}

TEST(DecayConventions, EnvelopeFallsTwentyDecibelsInTheDecayTime) {
    for (double t : {0.002, 0.027, 0.1, 1.5}) {
        SCOPED_TRACE(t);
        const double k = engine_decay_coeff(t, kFs);
        EXPECT_EQ(k, std::exp(-1.0 / (t / kLn10 * kFs)));
        // The time constant is t / ln 10, so after t * fs samples the envelope is exp(-ln 10) =
        // 0.1, or -20 dB. For t = 0.1 s that is 4410 samples.
        EXPECT_NEAR(std::pow(k, t * kFs), 0.1, 1e-9);
    }
}

// The floor applies to t / ln 10, not to t, so t = 0.0001 (a time constant of about 0.000043 s) is
// raised too. NaN must also land on the floor, which depends on how the clamp orders its
// comparison.
TEST(DecayConventions, TimeConstantIsFlooredAtATenthOfAMillisecond) {
    const double floor = std::exp(-1.0 / (0.0001 * kFs));
    for (double t : {0.0, -1.0, 0.0001, kNaN}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(engine_decay_coeff(t, kFs), floor);
    }
}

// Here the floor of 0.0001 s applies to the decay time itself, before the division by ln 10.
// Example: 0.06 * pi * 340 / 2.3026 is about 27.83.
TEST(DecayConventions, ResonanceQRingsForTheDecayTime) {
    EXPECT_EQ(engine_decay_q(0.1, 62.5), 0.1 * kPi * 62.5 / kLn10);
    EXPECT_NEAR(engine_decay_q(0.06, 340.0), 27.83, 0.01);
    EXPECT_EQ(engine_decay_q(0.0, 1000.0), 0.0001 * kPi * 1000.0 / kLn10);
    EXPECT_EQ(engine_decay_q(-3.0, 1000.0), engine_decay_q(0.0001, 1000.0));
}

// Up to and including 0.55 the curve is d * d / 1.1, which reaches 0.275. Above that it is d -
// 0.55, so 0.56 restarts near 0.01. Negative input gives 0.
TEST(Shaper, KeepsThePositivePartAndDropsBackAbove0Point55) {
    struct Case {
        double d, out;
    } cases[] = {
        {-1.0, 0.0}, {0.0, 0.0}, {0.5, 0.25 / 1.1}, {0.55, 0.275}, {0.56, 0.56 - 0.55}, {1.0, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_DOUBLE_EQ(engine_shape(c.d), c.out);
    }
}

// Positive input follows 12 * tanh(y / 12) and negative input 4.5 * tanh(y / 4.5). At 1000 and
// -1000 tanh rounds to 1 in magnitude, so the limits themselves appear.
TEST(Saturator, LimitsNearTwelveAboveAndMinusFourPointFiveBelow) {
    struct Case {
        double y, out;
    } cases[] = {
        {12.0, 12.0 * std::tanh(1.0)}, {-4.5, -4.5 * std::tanh(1.0)}, {0.0, 0.0}, {1000.0, 12.0}, {-1000.0, -4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_DOUBLE_EQ(engine_saturate(c.y), c.out);
    }
    EXPECT_NEAR(engine_saturate(12.0), 9.14, 0.005);
    EXPECT_NEAR(engine_saturate(-4.5), -3.43, 0.005);
}

// The length is a whole number of samples: 1 ms at 44100 Hz is 44.1, which gives 44.
TEST(TriggerPulse, LastsOneMillisecond) {
    struct Case {
        double fs;
        int samples;
    } cases[] = {{44100.0, 44}, {48000.0, 48}, {96000.0, 96}, {8000.0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(engine_pulse_samples(c.fs), c.samples);
    }
}

// The height is (1 - weight) + weight * velocity, so 0.6 and 0.5 give 0.4 + 0.3 = 0.7, and full
// velocity gives 1 at any weight.
TEST(TriggerPulse, HeightWeightsTheVelocity) {
    EXPECT_EQ(engine_pulse_height(0.5, 1.0), 1.0);
    EXPECT_EQ(engine_pulse_height(0.5, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(engine_pulse_height(0.65, 0.0), 0.35);
    EXPECT_DOUBLE_EQ(engine_pulse_height(0.6, 0.5), 0.7);
}

TEST(TriggerPulse, ExcitationJumpsSagsAndItsDipIsCutAway) {
    OnePole dc = engine_dc_blocker(kFs);
    double amp = 1.0;
    int32_t left = engine_pulse_samples(kFs);
    const double first = engine_pulse_step(&amp, &left, &dc);
    // From zero states the DC blocker returns a * (0 + 1 - 0) = a, about 0.997, which the shaper
    // turns into about 0.447.
    EXPECT_EQ(first, engine_shape(dc.a * 1.0));
    EXPECT_EQ(left, 43);
    double last_in_pulse = first;
    for (int i = 1; i < 44; ++i) {
        last_in_pulse = engine_pulse_step(&amp, &left, &dc);
        EXPECT_GT(last_in_pulse, 0.0);
    }
    EXPECT_EQ(left, 0);
    EXPECT_NEAR(dc.y1, 0.87, 0.01);  // the rectangle has sagged by about 13 %
    // After 44 samples the blocker holds a to the power 44, about 0.872, and the shaper returns
    // about 0.322. Both values lie above 0.55, on the same branch of the curve, so the sag shows
    // in the output.
    EXPECT_LT(last_in_pulse, first);
    // Once the pulse ends, the blocker's output is negative and climbs back towards zero from
    // below. The shaper drops negative values, so exact zeros are expected, and left must stay at
    // 0 instead of counting on.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(engine_pulse_step(&amp, &left, &dc), 0.0);
    EXPECT_EQ(left, 0);
}

TEST(TriggerPulse, DipAfterThePulseIsAboutMinusThirteenPercent) {
    OnePole dc = engine_dc_blocker(kFs);
    double amp = 0.8;
    int32_t left = 44;
    // 44 steps of pulse and one after it: the input drops from amp to 0, leaving a * (0.872 - 1),
    // about -0.13 of amp. Dividing by amp works because the blocker is linear.
    for (int i = 0; i < 45; ++i) engine_pulse_step(&amp, &left, &dc);
    EXPECT_NEAR(dc.y1 / amp, -0.13, 0.01);
}

TEST(EnvelopeRule, PulseRaisesButNeverLowersTheEnvelope) {
    struct Case {
        double envelope, c, w, after;
    } cases[] = {
        {0.0, 0.5, 1.6, 0.8}, {0.9, 0.5, 1.6, 0.9}, {0.2, 0.0, 1.5, 0.2}, {0.2, -0.3, 1.5, 0.2}, {0.1, 0.4, 1.5, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.envelope << ", " << c.c);
        double e = c.envelope;
        // The envelope becomes the larger of itself and c * w: 0.5 * 1.6 = 0.8 lifts 0.0 but
        // leaves 0.9 alone. A zero or negative c never pulls it down.
        engine_envelope_raise(&e, c.c, c.w);
        EXPECT_DOUBLE_EQ(e, c.after);
    }
}

// 8000 itself is accepted. NaN fails every ordered comparison, so it needs a check that treats a
// failed comparison as too low.
TEST(ModelRate, FallsBackTo44100BelowEightKilohertzOrNaN) {
    struct Case {
        double fs, used;
    } cases[] = {
        {4000.0, 44100.0}, {7999.0, 44100.0}, {0.0, 44100.0},     {-48000.0, 44100.0},
        {kNaN, 44100.0},   {8000.0, 8000.0},  {48000.0, 48000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(engine_model_rate(c.fs), c.used);
    }
}

// Two octaves are a factor of 4, giving limits of 0.25 and 4. Negative ratios end at the lower
// limit.
TEST(TuneRatio, IsClampedToTwoOctavesEachWay) {
    struct Case {
        double ratio, used;
    } cases[] = {{0.1, 0.25}, {0.25, 0.25}, {1.0, 1.0}, {4.0, 4.0}, {9.0, 4.0}, {-2.0, 0.25}};
    for (const Case& c : cases) EXPECT_EQ(engine_clamp_ratio(c.ratio), c.used);
}

TEST(SquareOscillator, WrapsAndTogglesAtHalfACycle) {
    // The phase advances before the output is chosen, so the first result belongs to 0.25, not 0.
    // Exactly 0.5 already counts as the low half. Steps of 0.25 are exact in binary, so the wrap
    // lands on 0.0.
    SquareOsc o{0.25, 0.0};
    EXPECT_EQ(engine_square_step(&o), 1.0);   // 0.25
    EXPECT_EQ(engine_square_step(&o), -1.0);  // 0.5
    EXPECT_EQ(engine_square_step(&o), -1.0);  // 0.75
    EXPECT_EQ(engine_square_step(&o), 1.0);   // wrapped to 0
    EXPECT_EQ(o.phase, 0.0);
    EXPECT_EQ(engine_osc_increment(800.0, kFs), 800.0 / kFs);
    // The frequency is floored at 1 Hz, so the phase neither stalls nor runs backwards.
    EXPECT_EQ(engine_osc_increment(0.0, kFs), 1.0 / kFs);
    EXPECT_EQ(engine_osc_increment(-5.0, kFs), 1.0 / kFs);
}
