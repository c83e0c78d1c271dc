// Guiro.
//
// A scrape oscillator runs at 77..125 cycles a second and clicks twice a
// cycle, a full click up and a smaller one down, like a stick over the ridges.
// The clicks, weighted by an envelope that the trigger pulse raises, ring a
// narrow band-pass and pass a high-pass; tuning moves both.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kGuiroPulseWeight = 0.6;     // share of the pulse height that follows velocity
constexpr double kGuiroEnvelopeWeight = 1.5;  // the pulse lifts the envelope to 1.5 x c
constexpr double kGuiroMinDecay = 0.005;      // s
constexpr double kGuiroInitialDecay = 0.2;    // s, before the first strike
// Band-pass centre at tune ratio 1, 1 / (2 pi sqrt(6.75e-10)) Hz.
constexpr double kGuiroCentreHz = 6125.87661579769;
constexpr double kGuiroQ = 9.0;
constexpr double kGuiroCornerHz = 1200.0;       // output high-pass at tune ratio 1
constexpr double kGuiroSlowestScrapeHz = 77.0;  // at rate 0
constexpr double kGuiroScrapeRangeHz = 48.0;    // added at rate 1 (125 Hz)
constexpr double kGuiroUpClick = 1.0;           // as the scrape passes half a cycle
constexpr double kGuiroDownClick = -0.85;       // as the scrape wraps

struct GuiroModel {
    OnePole dc;
    double scrape_inc;    // cycles a sample
    double scrape_phase;  // 0 .. 1
    int32_t scrape_edge;  // 1 in the second half of a scrape cycle
    double env_factor;    // per-sample fall of the envelope
    double envelope;
    Bandpass bp;
    OnePole hp;  // output high-pass
    double fs;
    double base_centre;  // Hz
    double pulse_amp;
    int32_t pulse_left;
};

void engine_guiro_init(GuiroModel* m, double fs);

// Moves band-pass and high-pass to ratio (clamped to 0.25..4) x their base; the high-pass comes to rest.
void engine_guiro_set_tune(GuiroModel* m, double ratio);

// Scrape speed: rate 0..1 (clamped) gives 77..125 cycles a second.
void engine_guiro_set_rate(GuiroModel* m, double rate);

// Retunes, sets decay (floored at 5 ms) and scrape rate and fires the pulse;
// the scrape and the envelope run on.
void engine_guiro_strike(GuiroModel* m, double ratio, double decay, double rate, double cv);

inline bool engine_guiro_is_sounding(const GuiroModel* m) {
    return engine_envelope_is_sounding(m->pulse_left, m->envelope);
}

inline double engine_guiro_process(GuiroModel* m) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    engine_envelope_raise(&m->envelope, c, kGuiroEnvelopeWeight);
    const double e0 = m->envelope;
    m->envelope *= m->env_factor;
    m->scrape_phase += m->scrape_inc;
    if (m->scrape_phase >= 1.0) m->scrape_phase -= 1.0;
    const int32_t s = m->scrape_phase >= 0.5 ? 1 : 0;
    double x = 0.0;
    if (s != m->scrape_edge) x = s == 1 ? kGuiroUpClick : kGuiroDownClick;
    m->scrape_edge = s;
    const double b = engine_bandpass_step(&m->bp, x * e0);
    return engine_onepole_step(&m->hp, b);
}
