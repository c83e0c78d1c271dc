// Metal beat.
//
// Three square waves at inharmonic pitches (6170, 5620 and 4080 Hz) beat
// against each other like struck sheet metal; the envelope, which the trigger
// pulse raises, shapes their mix and a high-pass keeps only the sizzle. There
// is no band-pass. Tuning moves oscillators and high-pass together.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kMetalPulseWeight = 0.6;     // share of the pulse height that follows velocity
constexpr double kMetalEnvelopeWeight = 1.5;  // the pulse lifts the envelope to 1.5 x c
constexpr double kMetalMinDecay = 0.002;      // s
constexpr double kMetalInitialDecay = 0.05;   // s, before the first strike
constexpr double kMetalOsc1Hz = 6170.0;       // at tune ratio 1
constexpr double kMetalOsc2Hz = 5620.0;
constexpr double kMetalOsc3Hz = 4080.0;
constexpr double kMetalCornerHz = 2500.0;  // output high-pass

struct MetalModel {
    OnePole dc;
    SquareOsc osc1, osc2, osc3;
    double env_factor;  // per-sample fall of the envelope
    double envelope;
    OnePole hp;  // output high-pass
    double fs;
    double pulse_amp;
    int32_t pulse_left;
};

void engine_metal_init(MetalModel* m, double fs);

// Moves oscillators and high-pass to ratio (clamped to 0.25..4) x their base;
// the high-pass comes to rest, the oscillators run on.
void engine_metal_set_tune(MetalModel* m, double ratio);

// Retunes, sets the decay (floored at 2 ms) and fires the pulse; the envelope rings on.
void engine_metal_strike(MetalModel* m, double ratio, double decay, double cv);

inline bool engine_metal_is_sounding(const MetalModel* m) {
    return engine_envelope_is_sounding(m->pulse_left, m->envelope);
}

inline double engine_metal_process(MetalModel* m) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    engine_envelope_raise(&m->envelope, c, kMetalEnvelopeWeight);
    const double q1 = engine_square_step(&m->osc1);
    const double q2 = engine_square_step(&m->osc2);
    const double q3 = engine_square_step(&m->osc3);
    const double x = (q1 + q2 + q3) / 3.0 * m->envelope;
    m->envelope *= m->env_factor;
    return engine_onepole_step(&m->hp, x);
}
