// Set-up of the reverb and delay, the compressor and the distortion curves.
// Single precision and fixed to the bit: keep every operation in its order.
#include "engine/effects.h"

#include <algorithm>

namespace {

constexpr float kCompressorRelease = 0.035f;  // s, detector release
constexpr float kCompressorAttack = 0.003f;   // s, gain moving into reduction
constexpr float kCompressorRecover = 0.12f;   // s, gain moving out of reduction
constexpr float kEnvelopeFloor = 1e-9f;       // below this the detector reads -120 dB

float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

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
float engine_compressor_process(CompressorState* c, float level, float amount, float fs) {
    if (level > c->envelope) {
        c->envelope = level;
    } else {
        c->envelope = c->envelope * expf(-1.0f / (kCompressorRelease * fs));
    }
    const float e = c->envelope > kEnvelopeFloor ? 20.0f * log10f(c->envelope) : -120.0f;
    const float threshold = 10.0f - 18.0f * amount;
    const float ratio = 2.0f + 3.0f * amount;
    const float over = e - threshold;
    float target = 0.0f;
    if (over >= 3.0f) {
        target = -(1.0f - 1.0f / ratio) * over;
    } else if (over > -3.0f) {
        const float knee = over + 3.0f;  // 6 dB wide soft knee
        target = -(1.0f - 1.0f / ratio) * (knee * knee) / 12.0f;
    }
    const float time = c->gain_db > target ? kCompressorAttack : kCompressorRecover;
    const float a = expf(-1.0f / (time * fs));
    c->gain_db = a * (c->gain_db - target) + target;
    const float makeup = 2.2f * amount + 6.6f * (amount * amount);
    return powf(10.0f, (c->gain_db + makeup) / 20.0f);
}

float engine_distort(float x, float drive, int type, CrushHold* hold) {
    if (drive < 0.001f) return x;
    const float d = 1.0f + drive;
    switch (static_cast<DistortionType>(type)) {
        case DistortionType::Diode:
            // Soft and symmetric; ±0.5 in stays ±0.5 out at any drive.
            return 0.5f * tanhf(drive * x) / tanhf(0.5f * drive);
        case DistortionType::Clip:
            return clamp_float(d * x, -1.0f, 1.0f) / powf(d, 0.6f);
        case DistortionType::Sat: {
            // The square term bends the halves differently: even harmonics.
            const float u = d * x + 0.08f * d * (x * x);
            return (0.8775f * u / (1.0f + std::fabs(u)) + 0.35f * x) / powf(d, 0.42f);
        }
        case DistortionType::Bfz: {
            // Offset fuzz blended in with the drive; the constant removes the
            // offset again, 0.22 / 1.22, so silence stays silence.
            const float v = 2.5f * d * x + 0.22f;
            const float m = clamp_float((d - 0.85f) / 1.15f, 0.0f, 1.0f);
            return (1.05f * m * (v / (1.0f + std::fabs(v)) - 0.1803278625f) + (1.0f - m) * x) / powf(d, 0.65f);
        }
        case DistortionType::Pdist: {
            // Cubic soft clip of an offset signal; 0.119424 is the offset's own image.
            const float w = clamp_float(d * x + 0.12f, -1.0f, 1.0f);
            return (w - (w * w * w) / 3.0f - 0.119424f) * 1.0141988f / powf(d, 0.45f);
        }
        case DistortionType::Fold: {
            // Peaks beyond ±1 fold back inward, up to three times.
            float v = d * x;
            for (int i = 0; i < 3; ++i) {
                if (v > 1.0f) v = 2.0f - v;
                if (v < -1.0f) v = -2.0f - v;
            }
            return v / powf(d, 0.5f);
        }
        case DistortionType::Crush: {
            // Fewer levels and a longer sample-and-hold as the drive rises.
            const float levels = 9.0f / d + 1.5f;
            const float z = floorf(levels * x + 0.5f) / levels;
            const float period = 1.0f + 1.7f * drive;
            hold->phase += 1.0f;
            if (hold->phase >= period) {
                hold->phase -= period;
                hold->value = z;
            }
            return hold->value;
        }
    }
    return x;  // not a distortion type: pass the signal through
}
