// Metal beat set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/metal.h"

// Sets up, tunes and fires the three-oscillator metal voice; the sample rate is stored first
// because the increments and filter coefficients derive from it, and a strike retunes before it
// loads the pulse that process plays out.
void engine_metal_init(MetalModel* m, double fs) {
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->envelope = 0.0;
    m->osc1.phase = 0.0;
    // The three phases start apart, so the squares do not set out in step.
    m->osc2.phase = 0.37;
    m->osc3.phase = 0.71;
    engine_metal_set_tune(m, 1.0);
    m->env_factor = engine_decay_coeff(kMetalInitialDecay, m->fs);
    m->pulse_left = 0;
}

void engine_metal_set_tune(MetalModel* m, double ratio) {
    const double r = engine_clamp_ratio(ratio);
    // One ratio scales all three, so their proportions hold: at 0.5 they run at 3085, 2810 and
    // 2040 Hz.
    m->osc1.increment = engine_osc_increment(kMetalOsc1Hz * r, m->fs);
    m->osc2.increment = engine_osc_increment(kMetalOsc2Hz * r, m->fs);
    m->osc3.increment = engine_osc_increment(kMetalOsc3Hz * r, m->fs);
    m->hp = engine_onepole_highpass(r, kMetalCornerHz, m->fs);
}

void engine_metal_strike(MetalModel* m, double ratio, double decay, double cv) {
    engine_metal_set_tune(m, ratio);
    m->env_factor = engine_decay_coeff(engine_at_least(decay, kMetalMinDecay), m->fs);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kMetalPulseWeight, cv);
}
