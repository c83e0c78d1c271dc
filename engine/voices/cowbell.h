// Cowbell.
//
// Two square waves at 800 and 555 Hz, an inharmonic pair, make the bell's
// clang; a broad band-pass at 1900 Hz voices them and the envelope, which the
// trigger pulse raises, shapes the band-passed signal.
// A high-pass takes out the low end; tuning moves everything together.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kCowbellPulseWeight = 0.6;     // share of the pulse height that follows velocity
constexpr double kCowbellEnvelopeWeight = 1.5;  // the pulse lifts the envelope to 1.5 x c
constexpr double kCowbellMinDecay = 0.002;      // s
constexpr double kCowbellInitialDecay = 0.06;   // s, before the first strike
constexpr double kCowbellOsc1Hz = 800.0;        // at tune ratio 1
constexpr double kCowbellOsc2Hz = 555.0;
constexpr double kCowbellCentreHz = 1900.0;
constexpr double kCowbellQ = 1.1;
constexpr double kCowbellCornerHz = 500.0;  // output high-pass

struct CowbellModel {
    OnePole dc;
    SquareOsc osc1, osc2;
    double env_factor;  // per-sample fall of the envelope
    double envelope;
    Bandpass bp;
    OnePole hp;  // output high-pass
    double fs;
    double pulse_amp;
    int32_t pulse_left;
};

void engine_cowbell_init(CowbellModel* m, double fs);

// Moves oscillators, band-pass and high-pass to ratio (clamped to 0.25..4) x
// their base; the high-pass comes to rest, the oscillators run on.
void engine_cowbell_set_tune(CowbellModel* m, double ratio);

// Retunes, sets the decay (floored at 2 ms) and fires the pulse; the envelope rings on.
void engine_cowbell_strike(CowbellModel* m, double ratio, double decay, double cv);

inline bool engine_cowbell_is_sounding(const CowbellModel* m) {
    return engine_envelope_is_sounding(m->pulse_left, m->envelope);
}

inline double engine_cowbell_process(CowbellModel* m) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    engine_envelope_raise(&m->envelope, c, kCowbellEnvelopeWeight);
    const double q1 = engine_square_step(&m->osc1);
    const double q2 = engine_square_step(&m->osc2);
    const double x = 0.5 * (q1 + q2);
    // The envelope comes after the band-pass, so it shapes the ring as well.
    const double y = engine_bandpass_step(&m->bp, x) * m->envelope;
    m->envelope *= m->env_factor;
    return engine_onepole_step(&m->hp, y);
}
