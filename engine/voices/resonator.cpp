// Resonator set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/resonator.h"

// clang-format off
//                                       frequency (Hz)  decay (s)  high-pass (Hz)
const ResonatorTemplate kRimShotTemplate = {1480.0,        0.005,     900.0};
const ResonatorTemplate kClavesTemplate  = {2630.0,        0.018,     1400.0};
// clang-format on

namespace {

// The ring falls 20 dB in the stored decay time.
void design_ring(ResonatorModel* m) {
    engine_bandpass_coeffs(&m->bp, m->frequency, engine_decay_q(m->decay, m->frequency), m->fs);
}

}  // namespace

void engine_resonator_init(ResonatorModel* m, const ResonatorTemplate* tmpl, double fs) {
    m->tmpl = tmpl;
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->hp = engine_onepole_highpass(1.0, tmpl->corner, m->fs);
    m->frequency = tmpl->frequency;
    m->decay = tmpl->decay;
    design_ring(m);
    m->last_bp = 0.0;
    m->pulse_left = 0;
}

void engine_resonator_set_tune(ResonatorModel* m, double ratio) {
    if (m->tmpl == nullptr) return;
    m->frequency = engine_clamp_ratio(ratio) * m->tmpl->frequency;
    design_ring(m);
}

void engine_resonator_set_decay(ResonatorModel* m, double decay) {
    m->decay = decay;
    if (m->tmpl != nullptr) design_ring(m);
}

void engine_resonator_strike(ResonatorModel* m, double ratio, double decay, double cv) {
    engine_resonator_set_tune(m, ratio);
    engine_resonator_set_decay(m, decay);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kResonatorPulseWeight, cv);
}
