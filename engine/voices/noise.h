// Noise voices: hi-hat, cymbal and maracas.
//
// White noise under an envelope that the trigger pulse raises and that then
// falls exponentially, high-passed for the voice's brightness. The cymbal also
// passes a broad band-pass that gives its metallic centre; tuning moves the
// high-pass corner and that centre together.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kNoisePulseWeight = 0.65;    // share of the pulse height that follows velocity
constexpr double kNoiseEnvelopeWeight = 1.6;  // the pulse lifts the envelope to 1.6 x c
constexpr double kNoiseMinDecay = 0.002;      // s
// Cymbal band-pass centre, 1 / (2 pi sqrt(3.06e-10)) Hz.
constexpr double kCymbalCentreHz = 9098.282519565522;

struct NoiseTemplate {
    double decay;   // s
    double centre;  // Hz, band-pass centre; 0 = no band-pass
    double q;       // band-pass Q
    double corner;  // Hz, output high-pass at tune ratio 1
    double gain;
};

extern const NoiseTemplate kHiHatTemplate;
extern const NoiseTemplate kCymbalTemplate;
extern const NoiseTemplate kMaracasTemplate;

struct NoiseModel {
    const NoiseTemplate* tmpl;
    OnePole dc;
    double env_factor;  // per-sample fall of the envelope
    double envelope;
    Bandpass bp;
    OnePole hp;  // output high-pass
    double fs;
    double decay;        // s, at least kNoiseMinDecay
    double centre;       // Hz, current band-pass centre; 0 = none
    double base_centre;  // Hz, centre at tune ratio 1
    double pulse_amp;
    int32_t pulse_left;
};

// A centre above 0 replaces the template's band-pass centre.
void engine_noise_init(NoiseModel* m, const NoiseTemplate* tmpl, double fs, double centre);

// Moves the high-pass corner (its states back to rest) and any band-pass to
// ratio (clamped to 0.25..4) x their base.
void engine_noise_set_tune(NoiseModel* m, double ratio);

// Retunes, sets the decay (floored at 2 ms) and fires the pulse; the envelope rings on.
void engine_noise_strike(NoiseModel* m, double ratio, double decay, double cv);

inline bool engine_noise_is_sounding(const NoiseModel* m) {
    return engine_envelope_is_sounding(m->pulse_left, m->envelope);
}

inline double engine_noise_process(NoiseModel* m, double noise) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    engine_envelope_raise(&m->envelope, c, kNoiseEnvelopeWeight);
    double n = m->envelope * noise * m->tmpl->gain;
    m->envelope *= m->env_factor;
    if (m->centre > 0.0) n = engine_bandpass_step(&m->bp, n);
    return engine_onepole_step(&m->hp, n);
}
