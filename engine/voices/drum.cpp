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
    // The template is kept by pointer, so it must outlive the model.
    m->tmpl = tmpl;
    m->fs = engine_model_rate(fs);
    m->dc = engine_dc_blocker(m->fs);
    m->bp.s1 = 0.0;
    m->bp.s2 = 0.0;
    m->body = engine_onepole_highpass(1.0, kDrumBodyCornerHz, m->fs);
    m->last_out = 0.0;
    m->pulse_left = 0;
    m->pitch_env = 0.0;
    // Per-sample factor that brings the pitch envelope down to 1/e after kDrumPitchSweepSeconds.
    m->pitch_factor = std::exp(-1.0 / (kDrumPitchSweepSeconds * m->fs));
    m->frequency = tmpl->frequency;
    m->decay = tmpl->decay;
    engine_drum_update(m);
}

void engine_drum_update(DrumModel* m) {
    if (m->tmpl == nullptr) return;
    m->q = engine_at_least(engine_decay_q(m->decay, m->frequency), kDrumMinQ);
    // The gain is relative to the lowest q, so it is 1 at the floor and grows with longer rings.
    m->q_gain = m->q / kDrumMinQ;
    engine_bandpass_coeffs(&m->bp, m->frequency, m->q, m->fs);
    engine_sweep_prepare(&m->sweep, m->frequency, m->q, m->fs);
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

namespace {

constexpr int32_t kDrumBlock = 64;

// Renders up to n samples and returns how many it ran before the drum fell silent. n must not
// exceed kDrumBlock, the size of the stack buffers.
int32_t drum_run_block(DrumModel* m, double* out, int32_t n) {
    // The sweep's offsets ahead of time: it runs while the envelope is above kRingSilence.
    double offset[kDrumBlock], b0[kDrumBlock], a1[kDrumBlock], a2[kDrumBlock], y[kDrumBlock];
    int32_t sweeping = 0;
    for (double env = m->pitch_env; sweeping < n && env > kRingSilence; ++sweeping) {
        env *= m->pitch_factor;
        offset[sweeping] = env;
    }
    if (sweeping > 0) engine_bandpass_sweep_block(&m->sweep, offset, sweeping, b0, a1, a2);

    const double gain = m->tmpl->gain;
    int32_t i = 0;
    for (; i < n; ++i) {
        // Saturation is applied only after the loop, so within a block the ring test reads the
        // unsaturated y; the first sample has no y before it and uses the last output of the
        // previous block.
        const bool sounding =
            m->pulse_left > 0 || (i == 0 ? std::fabs(m->last_out) > kRingSilence : engine_saturated_rings(y[i - 1]));
        if (!sounding) break;
        const double c = engine_pulse_step(&m->pulse_amp, &m->pulse_left, &m->dc);
        const double e = c * gain * kDrumExcitationGain;
        // Once the sweep is over, the filter keeps the last swept coefficients.
        if (i < sweeping) {
            m->bp.b0 = b0[i];
            m->bp.a1 = a1[i];
            m->bp.a2 = a2[i];
        }
        const double b = engine_bandpass_step(&m->bp, e);
        const double h = engine_onepole_step(&m->body, e);
        y[i] = b * m->q_gain + kDrumBodyMix * h;
    }
    if (i > 0) {
        // Stores the envelope for the samples actually run: with 40 swept, stopping after 10 keeps
        // offset[9], while running all 64 keeps offset[39].
        if (sweeping > 0) m->pitch_env = offset[(i < sweeping ? i : sweeping) - 1];
        engine_saturate_block(y, out, i);
        m->last_out = out[i - 1];
    }
    return i;
}

}  // namespace

// Splits the request into blocks, so n = 150 runs as 64, 64 and 22. A result below n means the
// drum went quiet, and the rest of out is left unwritten.
int32_t engine_drum_run(DrumModel* m, double* out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        const int32_t len = n - done < kDrumBlock ? n - done : kDrumBlock;
        const int32_t ran = drum_run_block(m, out + done, len);
        done += ran;
        if (ran < len) break;
    }
    return done;
}
