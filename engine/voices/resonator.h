// Resonator: rim shot and claves.
//
// A hard, short pulse rings a narrow band-pass at the voice's pitch; the ring
// is then high-passed to take out the body and leave the wooden knock. No
// saturation: these voices are meant to stay sharp.
//
// Arithmetic is double precision and fixed to the bit: keep the order of operations.
#pragma once

#include <cstdint>

#include "engine/filters.h"

constexpr double kResonatorPulseWeight = 0.6;     // share of the pulse height that follows velocity
constexpr double kResonatorExcitationGain = 6.0;  // pulse into the band-pass

struct ResonatorTemplate {
    double frequency;  // Hz
    double decay;      // s
    double corner;     // Hz, output high-pass (not tuned)
};

extern const ResonatorTemplate kRimShotTemplate;
extern const ResonatorTemplate kClavesTemplate;

struct ResonatorModel {
    const ResonatorTemplate* tmpl;
    OnePole dc;
    Bandpass bp;  // the ring
    OnePole hp;   // output high-pass at the template corner
    double fs;
    double frequency;  // Hz
    double decay;      // s
    double pulse_amp;
    double last_bp;  // latest band-pass output: the sounding test listens here
    int32_t pulse_left;
};

void engine_resonator_init(ResonatorModel* m, const ResonatorTemplate* tmpl, double fs);

// Tunes to ratio (clamped to 0.25..4) x the template frequency. A model without a template is left alone.
void engine_resonator_set_tune(ResonatorModel* m, double ratio);

// Stores decay (s) and redesigns the ring when the model has a template.
void engine_resonator_set_decay(ResonatorModel* m, double decay);

// Retunes and fires the pulse; filter states are kept.
void engine_resonator_strike(ResonatorModel* m, double ratio, double decay, double cv);

inline bool engine_resonator_is_sounding(const ResonatorModel* m) {
    return m->pulse_left > 0 || std::fabs(m->last_bp) > kRingSilence;
}

inline double engine_resonator_process(ResonatorModel* m) {
    const double e = kResonatorExcitationGain * engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
    m->last_bp = engine_bandpass_step(&m->bp, e);
    return engine_onepole_step(&m->hp, m->last_bp);
}
