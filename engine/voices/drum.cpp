// Resonant drum set-up and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/drum.h"

// clang-format off
//                                   frequency (Hz)  decay (s)  gain
const DrumTemplate kBassDrumTemplate = {62.5,          0.1,       2.05};
const DrumTemplate kHiBongoTemplate  = {600.0,         0.04,      1.0};
const DrumTemplate kLowBongoTemplate = {400.0,         0.04,      1.0};
const DrumTemplate kLowCongaTemplate = {208.0,         0.15,      1.0};
// clang-format on

void engine_drum_init(DrumModel* m, const DrumTemplate* tmpl, double fs) {
    m->tmpl = tmpl;
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->body = engine_onepole_highpass(1.0, kDrumBodyCornerHz, m->fs);
    m->last_out = 0.0;
    m->pulse_left = 0;
    m->pitch_env = 0.0;
    m->pitch_factor = std::exp(-1.0 / (kDrumPitchSweepSeconds * m->fs));
    m->frequency = tmpl->frequency;
    m->decay = tmpl->decay;
    engine_drum_update(m);
}

void engine_drum_update(DrumModel* m) {
    if (m->tmpl == nullptr) return;
    m->q = engine_at_least(engine_decay_q(m->decay, m->frequency), kDrumMinQ);
    m->q_gain = m->q / kDrumMinQ;
    engine_bandpass_coeffs(&m->bp, m->frequency, m->q, m->fs);
}

void engine_drum_strike(DrumModel* m, double ratio, double decay, double cv) {
    if (m->tmpl == nullptr) return;
    m->frequency = engine_clamp_ratio(ratio) * m->tmpl->frequency;
    m->decay = decay;
    engine_drum_update(m);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pitch_env = kDrumPitchSweepDepth;
    m->pulse_amp = engine_pulse_height(kDrumPulseWeight, cv);
}
