// Tambourine.
//
// The trigger pulse raises an envelope over noise; the pulse itself is mixed
// in as the hand's click. A band-pass picks the jingles' ring and a high-pass
// above it keeps the sound bright; tuning moves both.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kTambourinePulseWeight = 0.67;    // share of the pulse height that follows velocity
constexpr double kTambourineEnvelopeWeight = 1.6;  // the pulse lifts the envelope to 1.6 x c
constexpr double kTambourineMinDecay = 0.005;      // s
constexpr double kTambourineInitialDecay = 0.22;   // s, before the first strike
// Jingle band-pass centre at tune ratio 1, 1 / (2 pi sqrt(2.0691e-9)) Hz.
constexpr double kTambourineCentreHz = 3498.8827666903194;
constexpr double kTambourineQ = 2.2;
constexpr double kTambourineCornerHz = 2000.0;  // output high-pass at tune ratio 1
constexpr double kTambourineClick = 1.5;        // pulse level in the mix
constexpr double kTambourineNoise = 0.62;       // noise level in the mix

struct TambourineModel {
    OnePole dc;
    double env_factor;  // per-sample fall of the envelope
    double envelope;
    Bandpass bp;  // jingles
    OnePole hp;   // output high-pass
    double fs;
    double base_centre;  // Hz
    double pulse_amp;
    int32_t pulse_left;
};

void engine_tambourine_init(TambourineModel* m, double fs);

// Moves band-pass and high-pass to ratio (clamped to 0.25..4) x their base; the high-pass comes to rest.
void engine_tambourine_set_tune(TambourineModel* m, double ratio);

// Retunes, sets the decay (floored at 5 ms) and fires the pulse; the envelope rings on.
void engine_tambourine_strike(TambourineModel* m, double ratio, double decay, double cv);

inline bool engine_tambourine_is_sounding(const TambourineModel* m) {
    return engine_envelope_is_sounding(m->pulse_left, m->envelope);
}

inline double engine_tambourine_process(TambourineModel* m, double noise) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    engine_envelope_raise(&m->envelope, c, kTambourineEnvelopeWeight);
    const double x = (kTambourineClick * c + kTambourineNoise * noise) * m->envelope;
    m->envelope *= m->env_factor;
    const double b = engine_bandpass_step(&m->bp, x);
    return engine_onepole_step(&m->hp, b);
}
