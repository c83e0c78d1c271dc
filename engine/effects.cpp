// Set-up of the reverb and delay, the compressor and the distortion curves.
// Single precision and fixed to the bit: keep every operation in its order.
#include "engine/effects.h"

#include <algorithm>

namespace {

constexpr float kCompressorRelease = 0.035f;  // s, detector release
constexpr float kCompressorAttack = 0.003f;   // s, gain moving into reduction
constexpr float kCompressorRecover = 0.12f;   // s, gain moving out of reduction

}  // namespace

void engine_reverb_init(ReverbState* r, float fs, int spread) {
    // The lines have room for the right reverb's spread and no more.
    r->spread = std::clamp(spread, 0, kReverbRightSpread);
    engine_highpass_coeffs(&r->highpass, r->corner, kButterworthInvQ, fs);
    r->highpass.s1 = 0.0;
    r->highpass.s2 = 0.0;
    std::memset(r->combs, 0, sizeof r->combs);
    std::memset(r->comb_pos, 0, sizeof r->comb_pos);
    std::memset(r->comb_damp, 0, sizeof r->comb_damp);
    std::memset(r->allpasses, 0, sizeof r->allpasses);
    std::memset(r->allpass_pos, 0, sizeof r->allpass_pos);
    // Counter at its top: the first silent sample makes a fresh reverb idle.
    r->silence = kReverbCombLengths[3] + r->spread;
    r->idle = 0;
    r->skipped = 0;
}

void engine_reverb_resync(ReverbState* r) {
    const int32_t n = r->skipped;
    for (int k = 0; k < 4; ++k) {
        const int32_t len = kReverbCombLengths[k] + r->spread;
        r->comb_pos[k] = (n % len + r->comb_pos[k]) % len;
    }
    for (int k = 0; k < 2; ++k) {
        const int32_t len = kReverbAllpassLengths[k] + r->spread;
        r->allpass_pos[k] = (n % len + r->allpass_pos[k]) % len;
    }
    r->skipped = 0;
}

void engine_delay_init(DelayLine* line, float fs) {
    engine_highpass_coeffs(&line->highpass, line->corner, kButterworthInvQ, fs);
    line->highpass.s1 = 0.0;
    line->highpass.s2 = 0.0;
    line->write_pos = 0;
    line->fb_state = 0.0f;
    std::memset(line->ring, 0, sizeof line->ring);
    line->silence = kDelayRingSize;
    line->idle = 0;
    line->skipped = 0;
}

// Peak detector with instant attack, soft-knee gain computer, smoothed gain
// and make-up; `amount` 0..1 lowers the threshold and raises ratio and make-up.
void engine_compressor_prepare(CompressorSettings* s, float amount, float fs) {
    s->release = expf(-1.0f / (kCompressorRelease * fs));
    s->attack = expf(-1.0f / (kCompressorAttack * fs));
    s->recover = expf(-1.0f / (kCompressorRecover * fs));
    s->threshold = 10.0f - 18.0f * amount;
    const float ratio = 2.0f + 3.0f * amount;
    s->slope = -(1.0f - 1.0f / ratio);
    s->makeup = 2.2f * amount + 6.6f * (amount * amount);
}

float engine_compressor_process(CompressorState* c, float level, float amount, float fs) {
    CompressorSettings s;
    engine_compressor_prepare(&s, amount, fs);
    return engine_compressor_step(c, &s, level);
}

void engine_distort_prepare(DistortionCurve* curve, float drive, int type) {
    curve->type = type;
    curve->drive = drive;
    curve->d = 1.0f + drive;
    curve->norm = 1.0f;
    curve->levels = 0.0f;
    curve->period = 0.0f;
    if (drive < 0.001f) return;
    const float d = curve->d;
    switch (static_cast<DistortionType>(type)) {
        case DistortionType::Diode: curve->norm = tanhf(0.5f * drive); break;
        case DistortionType::Clip: curve->norm = powf(d, 0.6f); break;
        case DistortionType::Sat: curve->norm = powf(d, 0.42f); break;
        case DistortionType::Bfz: curve->norm = powf(d, 0.65f); break;
        case DistortionType::Pdist: curve->norm = powf(d, 0.45f); break;
        case DistortionType::Fold: curve->norm = powf(d, 0.5f); break;
        case DistortionType::Crush:
            curve->levels = 9.0f / d + 1.5f;
            curve->period = 1.0f + 1.7f * drive;
            break;
    }
}

float engine_distort(float x, float drive, int type, CrushHold* hold) {
    DistortionCurve curve;
    engine_distort_prepare(&curve, drive, type);
    return engine_distort_apply(&curve, x, hold);
}
