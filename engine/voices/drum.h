// Resonant drum: bass drum, hi bongo, low bongo and low conga.
//
// A 1 ms trigger pulse rings a band-pass tuned to the drum's pitch; a short
// upward pitch sweep at the strike gives the skin's "thump", and a high-passed
// copy of the pulse adds the stick's click. The sum goes through the
// asymmetric saturator, which rounds off loud hits.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kDrumPulseWeight = 0.5;         // share of the pulse height that follows velocity
constexpr double kDrumMinQ = 0.612;              // the ring never gets broader than this
constexpr double kDrumBodyCornerHz = 700.0;      // high-pass of the click path
constexpr double kDrumBodyMix = 0.55;            // click level against the ring
constexpr double kDrumExcitationGain = 3.2;      // on top of the template gain
constexpr double kDrumPitchSweepDepth = 0.035;   // relative pitch offset at a strike
constexpr double kDrumPitchSweepSeconds = 0.03;  // time constant of the sweep's fall

struct DrumTemplate {
    double frequency;  // Hz
    double decay;      // s
    double gain;
};

extern const DrumTemplate kBassDrumTemplate;
extern const DrumTemplate kHiBongoTemplate;
extern const DrumTemplate kLowBongoTemplate;
extern const DrumTemplate kLowCongaTemplate;

struct DrumModel {
    const DrumTemplate* tmpl;
    OnePole dc;
    Bandpass bp;          // the ring
    BandpassSweep sweep;  // the ring's design at the drum's own pitch
    OnePole body;         // the click path
    double fs;
    double frequency;  // Hz, template frequency x tune ratio
    double decay;      // s
    double q;          // at least kDrumMinQ
    double q_gain;     // q / kDrumMinQ: a longer ring is also a louder one
    double last_out;   // latest saturated output
    double pulse_amp;
    double pitch_env;     // relative frequency offset of the sweep
    double pitch_factor;  // per-sample fall of the sweep
    int32_t pulse_left;
};

void engine_drum_init(DrumModel* m, const DrumTemplate* tmpl, double fs);

// Designs the ring for the stored frequency and decay. A model without a template is left alone.
void engine_drum_update(DrumModel* m);

// Retunes (ratio clamped to 0.25..4) and fires the pulse. Filter states are
// kept, so a hit on a ringing drum adds to the ring.
void engine_drum_strike(DrumModel* m, double ratio, double decay, double cv);

inline bool engine_drum_is_sounding(const DrumModel* m) {
    return m->pulse_left > 0 || std::fabs(m->last_out) > kRingSilence;
}

inline double engine_drum_process(DrumModel* m) {
    const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    const double e = c * m->tmpl->gain * kDrumExcitationGain;
    // The pitch starts a little sharp and glides down to the drum's tuning.
    if (m->pitch_env > kRingSilence) {
        m->pitch_env *= m->pitch_factor;
        engine_bandpass_sweep(&m->bp, &m->sweep, m->pitch_env);
    }
    const double b = engine_bandpass_step(&m->bp, e);
    const double h = engine_onepole_step(&m->body, e);
    const double y = b * m->q_gain + kDrumBodyMix * h;
    m->last_out = engine_saturate(y);
    return m->last_out;
}

// Runs the drum for up to n samples while it sounds, exactly as that many
// engine_drum_is_sounding and engine_drum_process calls would, and writes
// each output to out. Returns how many samples it ran. The sweep's designs
// and the saturator run over the whole block at once.
int32_t engine_drum_run(DrumModel* m, double* out, int32_t n);
