// Snare drum.
//
// Two sounds from one pulse: a saturated band-pass ring for the drum's tone,
// and white noise under its own envelope, high-passed for the snare wires.
// The snappy amount fades the wires in and takes up to half the tone away.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kSnarePulseWeight = 0.55;         // share of the pulse height that follows velocity
constexpr double kSnarePulseFloor = 0.45;          // pulse height at velocity factor 0 (the literal, not 1 - 0.55)
constexpr double kSnareFrequencyHz = 340.0;        // tone at tune ratio 1
constexpr double kSnareInitialDecay = 0.06;        // s, tone ring before the first strike
constexpr double kSnareInitialNoiseDecay = 0.027;  // s, wires before the first strike (0.45 x 0.06)
constexpr double kSnareInitialSnappy = 0.55;
constexpr double kSnareNoiseDecayShare = 0.45;  // the wires ring for 0.45 x the tone's decay
constexpr double kSnareMinNoiseDecay = 0.002;   // s
constexpr double kSnareNoiseCornerHz = 2400.0;  // high-pass of the wires
constexpr double kSnareToneDrive = 4.0;         // pulse into the tone band-pass
constexpr double kSnareNoiseWeight = 1.7;       // the pulse lifts the wires' envelope to 1.7 x c
constexpr double kSnareMaxSnappy = 1.1;
constexpr double kSnareToneDuck = 0.45;  // tone loss per unit of snappy

// Narrowest tone: 0.5 x sqrt(68/15), computed once at start-up.
extern const double engine_snare_min_q;

struct SnareModel {
    OnePole dc;
    Bandpass bp;          // the tone
    double noise_factor;  // per-sample fall of the wires' envelope
    double noise_env;
    OnePole noise_hp;  // wires high-pass
    double fs;
    double frequency;  // Hz, kSnareFrequencyHz x tune ratio
    double decay;      // s, the tone's ring
    double q_gain;     // Q / engine_snare_min_q: a longer ring is also a louder one
    double last_tone;  // latest saturated tone
    double snappy;     // 0 .. kSnareMaxSnappy
    double pulse_amp;
    int32_t pulse_left;
};

void engine_snare_init(SnareModel* m, double fs);

// Tunes the tone to ratio (clamped to 0.25..4) x 340 Hz with the stored decay.
void engine_snare_set_tune(SnareModel* m, double ratio);

// Retunes, sets tone and wire decays and the snappy amount from its raw value
// 0..127, and fires the pulse. The wires' envelope is not reset: the pulse
// raises it, and a ringing snare keeps the larger.
void engine_snare_strike(SnareModel* m, double ratio, double decay, int snappy_raw, double cv);

inline bool engine_snare_is_sounding(const SnareModel* m) {
    return m->pulse_left > 0 || std::fabs(m->last_tone) > kRingSilence || m->noise_env > kEnvelopeSilence;
}

inline double engine_snare_process(SnareModel* m, double noise) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    const double b = engine_bandpass_step(&m->bp, kSnareToneDrive * c);
    m->last_tone = engine_saturate(b * m->q_gain);
    engine_envelope_raise(&m->noise_env, c, kSnareNoiseWeight);
    const double n = m->noise_env * noise;
    m->noise_env *= m->noise_factor;
    const double wires = engine_onepole_step(&m->noise_hp, n);
    const double s = m->snappy;
    return m->last_tone * (1.0 - kSnareToneDuck * s) + s * wires;
}

// Runs the snare for up to n samples while it sounds, exactly as that many
// engine_snare_is_sounding and engine_snare_process calls would (noise[i] the
// noise of sample i), and writes each output to out. Returns how many samples
// it ran. The tone's saturator runs over the whole block at once.
int32_t engine_snare_run(SnareModel* m, const double* noise, double* out, int32_t n);
