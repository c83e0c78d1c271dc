// Snare set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/snare.h"

const double engine_snare_min_q = 0.5 * std::sqrt(68.0 / 15.0);

void engine_snare_init(SnareModel* m, double fs) {
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->noise_env = 0.0;
    m->noise_hp = engine_onepole_highpass(1.0, kSnareNoiseCornerHz, m->fs);
    m->last_tone = 0.0;
    m->pulse_left = 0;
    m->decay = kSnareInitialDecay;
    engine_snare_set_tune(m, 1.0);
    m->noise_factor = engine_decay_coeff(kSnareInitialNoiseDecay, m->fs);
    m->snappy = kSnareInitialSnappy;
}

void engine_snare_set_tune(SnareModel* m, double ratio) {
    const double f = engine_clamp_ratio(ratio) * kSnareFrequencyHz;
    m->frequency = f;
    const double q = engine_at_least(engine_decay_q(m->decay, f), engine_snare_min_q);
    m->q_gain = q / engine_snare_min_q;
    engine_bandpass_coeffs(&m->bp, f, q, m->fs);
}

void engine_snare_strike(SnareModel* m, double ratio, double decay, int snappy_raw, double cv) {
    m->decay = decay;
    engine_snare_set_tune(m, ratio);
    m->noise_factor = engine_decay_coeff(engine_at_least(kSnareNoiseDecayShare * decay, kSnareMinNoiseDecay), m->fs);
    m->snappy = kSnareMaxSnappy * engine_clamp_unit(snappy_raw / 127.0);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = kSnarePulseWeight * cv + kSnarePulseFloor;
}
