// The building blocks every engine sound is made of: two biquad designs (a
// Butterworth-style high-pass and a constant 0 dB peak band-pass), the biquad
// and band-pass steps in transposed direct form II, the one-pole high-pass
// that doubles as each voice's DC blocker, the decay-time conventions, and
// the excitation stage (trigger pulse, shaper, envelope rule) and saturator
// shared by the fourteen voices.
//
// All arithmetic is double precision and fixed to the bit: the order of every
// operation below is deliberate, so do not "simplify" or reassociate it.
// Build without -ffast-math and without floating-point contraction. The one
// exception is engine/approx.h: its tanh and sweep stay within a few units in
// the last place of the library's, so renders stay within 1e-6 of the
// library forms (tests/engine compares them).
//
// Decay times are seconds for a fall of 20 dB (to a tenth of the amplitude).
#pragma once

#include <cmath>
#include <cstdint>

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kLn10 = 2.302585092994046;
// 1/Q of a Butterworth second-order section (the square root of 2).
constexpr double kButterworthInvQ = 1.4142135623730951;
// DC blocker: exp(-kDcBlockerRate / fs) is a 7.29 ms time constant (1 / 0.00729 s),
// a corner of about 21.83 Hz.
constexpr double kDcBlockerRate = 137.17421124828533;
// Voice models fall back to this rate when set up with a rate below kMinModelRateHz or NaN.
constexpr double kFallbackRateHz = 44100.0;
constexpr double kMinModelRateHz = 8000.0;
constexpr double kPulseSeconds = 0.001;       // every trigger is a 1 ms rectangle
constexpr double kMinTimeConstant = 0.0001;   // s, shortest envelope time constant
constexpr double kMinDecayForQ = 0.0001;      // s, shortest ring a resonance Q is made for
constexpr double kMinTuneRatio = 0.25;        // every voice tunes at most two octaves down
constexpr double kMaxTuneRatio = 4.0;         // and two octaves up
constexpr double kEnvelopeSilence = 0.00001;  // an envelope at or below this is silent
constexpr double kRingSilence = 0.000001;     // a filter output at or below this is silent

// Second-order section; a0 is normalised to 1.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double s1, s2;
};

// Band-pass section: b1 is always 0 and b2 always -b0.
struct Bandpass {
    double b0, a1, a2;
    double s1, s2;
};

// One-pole high-pass: coefficient, previous input, previous output.
struct OnePole {
    double a, x1, y1;
};

// Naive square-wave oscillator, phase in cycles 0..1.
struct SquareOsc {
    double increment, phase;
};

// Rate a voice model computes its factors for.
inline double engine_model_rate(double fs) { return fs >= kMinModelRateHz ? fs : kFallbackRateHz; }

// The larger of v and lo (lo when v is NaN).
inline double engine_at_least(double v, double lo) { return v > lo ? v : lo; }

inline double engine_clamp_unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

inline double engine_clamp_ratio(double r) {
    return r < kMinTuneRatio ? kMinTuneRatio : (r > kMaxTuneRatio ? kMaxTuneRatio : r);
}

// A band-pass design at rest, kept so that a pitch sweep can retune it by a
// small factor each sample from the sine and cosine of its own angle.
struct BandpassSweep {
    double frequency, q, fs;  // as given to engine_bandpass_coeffs
    double w0;                // 2 pi frequency / fs
    double sin_w0, cos_w0;
    double inv_two_q;        // 1 / (2 x the clamped Q)
    double lowest, highest;  // Hz, the range the design does not clamp
};

// Second-order high-pass at cutoff (10 Hz .. 0.45 fs); the states are kept.
void engine_highpass_coeffs(Biquad* f, double cutoff, double inv_q, double fs);

// Band-pass with 0 dB gain at centre (20 Hz .. 0.45 fs, Q 0.3 .. 200); the states are kept.
void engine_bandpass_coeffs(Bandpass* f, double centre, double q, double fs);

// Prepares engine_bandpass_sweep for a band-pass at (frequency, q, fs).
void engine_sweep_prepare(BandpassSweep* s, double frequency, double q, double fs);

// The fast forms of the library functions on the per-sample paths (the
// saturator's tanh, the sweep's design). The tests build a second engine with
// the library forms in their place, through TAMBORO_ENGINE_MATH_FORMS.
#ifdef TAMBORO_ENGINE_MATH_FORMS
#include TAMBORO_ENGINE_MATH_FORMS
#else
#include "engine/approx.h"
#endif

// True when a zero input would leave the filter exactly as it is and output +0.0.
// Bit patterns are compared, so a state of -0.0 is not at rest.
bool engine_biquad_is_idle(const Biquad* f);

inline double engine_biquad_step(Biquad* f, double x) {
    const double y = f->b0 * x + f->s1;
    f->s1 = f->b1 * x - f->a1 * y + f->s2;
    f->s2 = f->b2 * x - f->a2 * y;
    return y;
}

inline double engine_bandpass_step(Bandpass* f, double x) {
    const double y = f->b0 * x + f->s1;
    f->s1 = f->s2 - f->a1 * y;
    f->s2 = -f->b0 * x - f->a2 * y;
    return y;
}

inline double engine_onepole_step(OnePole* f, double x) {
    const double y = f->a * (f->y1 + x - f->x1);
    f->x1 = x;
    f->y1 = y;
    return y;
}

// One-pole high-pass at ratio x corner Hz, states at rest. Untuned filters pass ratio 1.
inline OnePole engine_onepole_highpass(double ratio, double corner, double fs) {
    return OnePole{std::exp(-kTwoPi * ratio * corner / fs), 0.0, 0.0};
}

inline OnePole engine_dc_blocker(double fs) { return OnePole{std::exp(-kDcBlockerRate / fs), 0.0, 0.0}; }

// Per-sample factor of an envelope that falls 20 dB in t seconds.
inline double engine_decay_coeff(double t, double fs) {
    return std::exp(-1.0 / (engine_at_least(t / kLn10, kMinTimeConstant) * fs));
}

// Q of a resonance at f Hz whose ring falls 20 dB in t seconds.
inline double engine_decay_q(double t, double f) { return engine_at_least(t, kMinDecayForQ) * kPi * f / kLn10; }

// Excitation shaper: passes only the positive part of the pulse. Above 0.55 the
// curve drops back (0.275 at 0.55, d - 0.55 beyond), so a strong pulse gives
// about 0.45 while a pulse of 0.55 gives 0.275.
inline double engine_shape(double d) {
    if (d <= 0.0) return 0.0;
    if (d <= 0.55) return d * d / 1.1;
    return d - 0.55;
}

// Asymmetric saturator: the positive half limits near 12, the negative near -4.5.
inline double engine_saturate(double y) { return y >= 0.0 ? 12.0 * engine_tanh(y / 12.0) : 4.5 * engine_tanh(y / 4.5); }

// |engine_saturate(y)| > kRingSilence, without the saturator for most y: it
// never grows a value and shrinks one near the threshold by far less than a
// factor of two, so only values close to the threshold need the full curve.
inline bool engine_saturated_rings(double y) {
    const double a = std::fabs(y);
    if (a > 2.0 * kRingSilence) return true;
    if (!(a >= 0.5 * kRingSilence)) return false;
    return std::fabs(engine_saturate(y)) > kRingSilence;
}

// Samples of a trigger pulse at rate fs (44 at 44.1 kHz, 48 at 48 kHz), capped
// so that an absurd rate cannot overflow the count.
inline int32_t engine_pulse_samples(double fs) {
    const double n = fs * kPulseSeconds;
    return n < 2147483647.0 ? static_cast<int32_t>(n) : INT32_MAX;
}

// Height of a trigger pulse: velocity factor cv weighted by k, the rest fixed.
inline double engine_pulse_height(double k, double cv) { return k * cv + (1.0 - k); }

// One sample of a voice's excitation. The DC blocker turns the rectangle into
// a jump that sags about 13 % and a dip below zero afterwards; the shaper keeps
// only the positive part.
inline double engine_pulse_step(double* amplitude, int32_t* samples_left, OnePole* dc) {
    double x = 0.0;
    if (*samples_left > 0) {
        x = *amplitude;
        --*samples_left;
    }
    return engine_shape(engine_onepole_step(dc, x));
}

// The pulse lifts an envelope to w x c; a strike on a ringing voice keeps the larger.
inline void engine_envelope_raise(double* envelope, double c, double w) {
    if (c > 0.0 && w * c > *envelope) *envelope = w * c;
}

// Sounding test of the voices with an explicit envelope.
inline bool engine_envelope_is_sounding(int32_t pulse_left, double envelope) {
    return pulse_left > 0 || envelope > kEnvelopeSilence;
}

// Increment of an oscillator at freq Hz; a frequency not above 0 counts as 1 Hz.
inline double engine_osc_increment(double freq, double fs) { return (freq > 0.0 ? freq : 1.0) / fs; }

// Advances a square oscillator: +1 in the first half cycle, -1 in the second.
inline double engine_square_step(SquareOsc* o) {
    o->phase += o->increment;
    if (o->phase >= 1.0) o->phase -= 1.0;
    return o->phase < 0.5 ? 1.0 : -1.0;
}
