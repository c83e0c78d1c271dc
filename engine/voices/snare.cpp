// Snare set-up, tuning and strike. Fixed to the bit: keep the order of operations.
#include "engine/voices/snare.h"

// Sets up, tunes and fires the snare, and renders it in blocks. Tuning reads the stored decay, so
// init and strike both write the decay first. A block steps filters and envelope sample by sample,
// then saturates the tone and mixes in the wires in a second pass. This constant, about 1.065, is
// both the floor of the tone's Q and the divisor of its gain, which therefore stays at 1 or more.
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
    // A tone decay of 0.06 s gives the wires 0.027 s; one of 0.004 s would give 0.0018 s and is
    // raised to 0.002 s.
    m->noise_factor = engine_decay_coeff(engine_at_least(kSnareNoiseDecayShare * decay, kSnareMinNoiseDecay), m->fs);
    m->snappy = kSnareMaxSnappy * engine_clamp_unit(snappy_raw / 127.0);
    m->pulse_left = engine_pulse_samples(m->fs);
    m->pulse_amp = kSnarePulseWeight * cv + kSnarePulseFloor;
}

namespace {

constexpr int32_t kSnareBlock = 64;

int32_t snare_run_block(SnareModel* m, const double* noise, double* out, int32_t n) {
    double tone_in[kSnareBlock], wires[kSnareBlock];
    int32_t i = 0;
    for (; i < n; ++i) {
        // The saturator has not run yet inside the block, so the ring test judges the previous
        // sample by its unsaturated input; the first sample uses last_tone, left by the run
        // before.
        const bool rings = i == 0 ? std::fabs(m->last_tone) > kRingSilence : engine_saturated_rings(tone_in[i - 1]);
        if (!(m->pulse_left > 0 || rings || m->noise_env > kEnvelopeSilence)) break;
        const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
        const double b = engine_bandpass_step(&m->bp, kSnareToneDrive * c);
        tone_in[i] = b * m->q_gain;
        engine_envelope_raise(&m->noise_env, c, kSnareNoiseWeight);
        const double x = m->noise_env * noise[i];
        m->noise_env *= m->noise_factor;
        wires[i] = engine_onepole_step(&m->noise_hp, x);
    }
    if (i > 0) {
        engine_saturate_block(tone_in, out, i);
        // Taken before the mix below overwrites out, because the ring test needs the tone alone,
        // without ducking or wires.
        m->last_tone = out[i - 1];
        const double s = m->snappy;
        for (int32_t j = 0; j < i; ++j) out[j] = out[j] * (1.0 - kSnareToneDuck * s) + s * wires[j];
    }
    return i;
}

}  // namespace

int32_t engine_snare_run(SnareModel* m, const double* noise, double* out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        const int32_t len = n - done < kSnareBlock ? n - done : kSnareBlock;
        const int32_t ran = snare_run_block(m, noise + done, out + done, len);
        done += ran;
        // A short block means the snare fell silent, so the rest of out stays unwritten; otherwise
        // 150 samples run as 64, 64 and 22.
        if (ran < len) break;
    }
    return done;
}
