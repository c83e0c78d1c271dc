// Noise voice set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/noise.h"

// clang-format off
//                                    decay (s)  band-pass centre (Hz)  Q    high-pass (Hz)  gain
const NoiseTemplate kHiHatTemplate   = {0.06,      0.0,                   0.0, 6500.0,         0.82};
// A centre above 0 switches the band-pass on, so the cymbal is the one template here that uses its
// Q.
const NoiseTemplate kCymbalTemplate  = {0.35,      kCymbalCentreHz,       1.8, 1200.0,         1.0};
const NoiseTemplate kMaracasTemplate = {0.02,      0.0,                   0.0, 3200.0,         0.48};
// clang-format on

void engine_noise_init(NoiseModel* m, const NoiseTemplate* tmpl, double fs, double centre) {
    m->tmpl = tmpl;
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->envelope = 0.0;
    m->hp = engine_onepole_highpass(1.0, tmpl->corner, m->fs);
    // Zero or a negative centre falls back to the template's; if that is 0 too, as for the
    // maracas, the band-pass is not designed and process skips it.
    const double c = centre > 0.0 ? centre : tmpl->centre;
    m->base_centre = c;
    m->centre = c;
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    if (c > 0.0) engine_bandpass_coeffs(&m->bp, c, tmpl->q, m->fs);
    m->decay = engine_at_least(tmpl->decay, kNoiseMinDecay);
    m->env_factor = engine_decay_coeff(m->decay, m->fs);
    m->pulse_left = 0;
}

void engine_noise_set_tune(NoiseModel* m, double ratio) {
    const double r = engine_clamp_ratio(ratio);
    m->hp = engine_onepole_highpass(r, m->tmpl->corner, m->fs);
    if (m->base_centre > 0.0) {
        // Works from the base and not from the current centre, so repeated tuning does not build
        // up: ratio 0.5 twice gives the cymbal about 4549 Hz both times.
        m->centre = m->base_centre * r;
        engine_bandpass_coeffs(&m->bp, m->centre, m->tmpl->q, m->fs);
    }
}

void engine_noise_strike(NoiseModel* m, double ratio, double decay, double cv) {
    engine_noise_set_tune(m, ratio);
    // The floored value is what the envelope factor below is made from: 0.001 s becomes 0.002 s.
    m->decay = engine_at_least(decay, kNoiseMinDecay);
    m->env_factor = engine_decay_coeff(m->decay, m->fs);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = engine_pulse_height(kNoisePulseWeight, cv);
}
