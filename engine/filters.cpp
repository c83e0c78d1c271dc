// Biquad designs after the Audio EQ Cookbook, and the biquad rest test.
// Fixed to the bit: keep the order of every operation.
#include "engine/filters.h"

#include <cstring>

namespace {

constexpr double kHighpassMinHz = 10.0;
constexpr double kBandpassMinHz = 20.0;
// At 48 kHz this caps a corner at 21600 Hz. The angle w then stays at or below 0.9 pi, where the
// sine is still positive, so alpha does not shrink to zero as it would at half the sample rate.
constexpr double kMaxCornerOfRate = 0.45;  // designs stay below 0.45 x the sample rate
constexpr double kBandpassMinQ = 0.3;
constexpr double kBandpassMaxQ = 200.0;

// A NaN fails both comparisons and comes back as NaN.
double clamp_to(double v, double lo, double hi) {
    if (v < lo) return lo;
    return hi < v ? hi : v;
}

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

void engine_highpass_coeffs(Biquad* f, double cutoff, double inv_q, double fs) {
    const double fc = clamp_to(cutoff, kHighpassMinHz, kMaxCornerOfRate * fs);
    const double w = kTwoPi * fc / fs;
    const double alpha = std::sin(w) * 0.5 * inv_q;
    const double c = std::cos(w);
    const double n = 1.0 + alpha;
    // b1 is minus twice b0 and b2 equals b0, so the three cancel for a constant input and the
    // output settles to zero.
    f->b0 = (1.0 + c) * 0.5 / n;
    f->b1 = -(1.0 + c) / n;
    f->b2 = f->b0;
    f->a1 = -2.0 * c / n;
    f->a2 = (1.0 - alpha) / n;
}

void engine_bandpass_coeffs(Bandpass* f, double centre, double q, double fs) {
    const double fc = clamp_to(centre, kBandpassMinHz, kMaxCornerOfRate * fs);
    const double qc = clamp_to(q, kBandpassMinQ, kBandpassMaxQ);
    const double w = kTwoPi * fc / fs;
    const double alpha = std::sin(w) / (2.0 * qc);
    const double n = 1.0 + alpha;
    // b0 also serves as b2 with its sign flipped, inside engine_bandpass_step.
    f->b0 = alpha / n;
    f->a1 = -2.0 * std::cos(w) / n;
    f->a2 = (1.0 - alpha) / n;
}

void engine_sweep_prepare(BandpassSweep* s, double frequency, double q, double fs) {
    s->frequency = frequency;
    s->q = q;
    s->fs = fs;
    // The angle takes the frequency unclamped, whereas Q is clamped below; lowest and highest
    // carry the limits along.
    s->w0 = kTwoPi * frequency / fs;
    s->sin_w0 = std::sin(s->w0);
    s->cos_w0 = std::cos(s->w0);
    s->inv_two_q = 1.0 / (2.0 * clamp_to(q, kBandpassMinQ, kBandpassMaxQ));
    s->lowest = kBandpassMinHz;
    s->highest = kMaxCornerOfRate * fs;
}

bool engine_biquad_is_idle(const Biquad* f) {
    // This is engine_biquad_step for an input of 0.0, without storing the states. The zero
    // products stay because a negative coefficient makes them -0.0, which can matter to the sign
    // of a sum.
    const double y = f->b0 * 0.0 + f->s1;
    const double s1 = f->b1 * 0.0 - f->a1 * y + f->s2;
    const double s2 = f->b2 * 0.0 - f->a2 * y;
    return bits_of(y) == bits_of(0.0) && bits_of(s1) == bits_of(f->s1) && bits_of(s2) == bits_of(f->s2);
}
