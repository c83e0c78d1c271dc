// Tambourine set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/tambourine.h"

// Sets up, tunes and fires the tambourine for the per-sample process function; sample rate and
// base centre are stored before tuning because the filters are designed from them, and a strike
// retunes before it loads the pulse.
void engine_tambourine_init(TambourineModel* m, double fs) {
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->envelope = 0.0;
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->base_centre = kTambourineCentreHz;
    engine_tambourine_set_tune(m, 1.0);
    m->env_factor = engine_decay_coeff(kTambourineInitialDecay, m->fs);
    m->pulse_left = 0;
}

void engine_tambourine_set_tune(TambourineModel* m, double ratio) {
    // The one clamped ratio moves both filters, so their proportion holds: at 2 the band-pass sits
    // near 6998 Hz and the high-pass at 4000 Hz.
    const double r = engine_clamp_ratio(ratio);
    engine_bandpass_coeffs(&m->bp, r * m->base_centre, kTambourineQ, m->fs);
    m->hp = engine_onepole_highpass(r, kTambourineCornerHz, m->fs);
}

void engine_tambourine_strike(TambourineModel* m, double ratio, double decay, double cv) {
    engine_tambourine_set_tune(m, ratio);
    m->env_factor = engine_decay_coeff(engine_at_least(decay, kTambourineMinDecay), m->fs);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kTambourinePulseWeight, cv);
}
