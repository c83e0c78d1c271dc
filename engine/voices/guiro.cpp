// Guiro set-up, tuning, rate and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/guiro.h"

// Sets up, tunes and fires a guiro model for the per-sample process function; sample rate and base
// centre are stored first because the tune and rate setters, which a strike calls again, work from
// them.
void engine_guiro_init(GuiroModel* m, double fs) {
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->envelope = 0.0;
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->base_centre = kGuiroCentreHz;
    engine_guiro_set_tune(m, 1.0);
    m->env_factor = engine_decay_coeff(kGuiroInitialDecay, m->fs);
    m->pulse_left = 0;
    engine_guiro_set_rate(m, 1.0);
    m->scrape_phase = 0.0;
    m->scrape_edge = 0;
}

void engine_guiro_set_tune(GuiroModel* m, double ratio) {
    const double r = engine_clamp_ratio(ratio);
    engine_bandpass_coeffs(&m->bp, r * m->base_centre, kGuiroQ, m->fs);
    m->hp = engine_onepole_highpass(r, kGuiroCornerHz, m->fs);
}

void engine_guiro_set_rate(GuiroModel* m, double rate) {
    // At rate 0.5 this is 77 + 24 = 101 cycles a second, about 0.0021 of a cycle per sample when
    // fs is 48000.
    m->scrape_inc = (kGuiroSlowestScrapeHz + kGuiroScrapeRangeHz * engine_clamp_unit(rate)) / m->fs;
}

void engine_guiro_strike(GuiroModel* m, double ratio, double decay, double rate, double cv) {
    engine_guiro_set_tune(m, ratio);
    m->env_factor = engine_decay_coeff(engine_at_least(decay, kGuiroMinDecay), m->fs);
    engine_guiro_set_rate(m, rate);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kGuiroPulseWeight, cv);
}
