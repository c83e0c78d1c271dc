// Cowbell set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/cowbell.h"

// Sets up a cowbell, retunes it and starts strikes, leaving the per-sample work to
// engine_cowbell_process. Init must run first, because it stores the rate that tuning and striking
// read. A strike loads a new pulse without resetting the oscillator phases or the envelope.
void engine_cowbell_init(CowbellModel* m, double fs) {
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->envelope = 0.0;
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->osc1.phase = 0.0;
    m->osc2.phase = 0.5;
    engine_cowbell_set_tune(m, 1.0);
    m->env_factor = engine_decay_coeff(kCowbellInitialDecay, m->fs);
    m->pulse_left = 0;
}

void engine_cowbell_set_tune(CowbellModel* m, double ratio) {
    const double r = engine_clamp_ratio(ratio);
    m->osc1.increment = engine_osc_increment(kCowbellOsc1Hz * r, m->fs);
    m->osc2.increment = engine_osc_increment(kCowbellOsc2Hz * r, m->fs);
    engine_bandpass_coeffs(&m->bp, kCowbellCentreHz * r, kCowbellQ, m->fs);
    m->hp = engine_onepole_highpass(r, kCowbellCornerHz, m->fs);
}

void engine_cowbell_strike(CowbellModel* m, double ratio, double decay, double cv) {
    engine_cowbell_set_tune(m, ratio);
    // A decay of 0.001 s is raised to 0.002 s here.
    m->env_factor = engine_decay_coeff(engine_at_least(decay, kCowbellMinDecay), m->fs);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kCowbellPulseWeight, cv);
}
