// The engine's effects: stereo reverb, tempo-synced delay (plain or ping-pong),
// master-bus compressor and the seven distortion curves.
//
// The arithmetic here is fixed to the bit: single precision throughout (powf,
// tanhf, expf, log10f), the input high-passes in double with the result taken
// as float, and every operation in the order written. Renders are compared bit
// for bit, so do not reorder, fuse or "simplify" any of it.
//
// The reverb combs and the delay rings store only multiples of 1/2048, so their
// tails end in exact zeros. Each effect then notices when it has gone silent
// (the idle flag); the render loop stops running an idle effect while its send
// is exactly +0.0 and only counts the skipped samples, which the effect folds
// into its positions before it runs again, so skipping changes nothing audible.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "engine/filters.h"

constexpr int kDelayRingSize = 88200;                            // samples, 2 s at 44.1 kHz
constexpr int kReverbCombLengths[4] = {1116, 1188, 1277, 1356};  // samples
constexpr int kReverbAllpassLengths[2] = {556, 441};             // samples
constexpr int kReverbRightSpread = 23;                           // samples added to every right-reverb line
constexpr int kReverbCombCapacity = 1356 + kReverbRightSpread;
constexpr int kReverbAllpassCapacity = 556 + kReverbRightSpread;
constexpr int kIdleSkipLimit = 1 << 30;    // skipped samples folded in at once
constexpr float kStoreSteps = 2048.0f;     // grid of stored samples: 1/2048
constexpr float kDelayGlide = 0.0008f;     // per sample, about 28 ms at 44.1 kHz
constexpr float kFeedbackFlush = 1e-20f;   // feedback state below this is cleared
constexpr float kCompressorFloor = 1e-9f;  // below this the detector reads -120 dB

// Held value and phase of the Crush curve's sample-and-hold.
struct CrushHold {
    float value;
    float phase;
};

enum class DistortionType : int { Diode = 0, Clip, Sat, Bfz, Pdist, Fold, Crush };

struct ReverbState {
    float decay;   // comb feedback
    float tone;    // 0 dark .. 1 bright
    float corner;  // Hz, input high-pass
    float level;   // output gain
    Biquad highpass;
    int32_t spread;  // added to every line length
    float combs[4][kReverbCombCapacity];
    int32_t comb_pos[4];
    float comb_damp[4];
    float allpasses[2][kReverbAllpassCapacity];
    int32_t allpass_pos[2];
    int32_t silence;  // consecutive samples that stored only +0.0
    int32_t idle;     // 1: silent, may be skipped while the send is +0.0
    int32_t skipped;  // samples skipped since the last run
};

struct DelayLine {
    float feedback;
    float tone;      // 0 dark .. 1 bright repeats
    float corner;    // Hz, input high-pass
    float level;     // output gain
    float delay_ms;  // target delay time
    float tempo;     // BPM
    Biquad highpass;
    float ring[kDelayRingSize];
    int32_t write_pos;
    float smoothed;   // samples, glides toward the target delay
    float fb_state;   // low-passed feedback
    int32_t silence;  // consecutive zero writes
    int32_t idle;     // 1: silent, may be skipped while the send is +0.0
    int32_t skipped;  // samples skipped since the last run
};

struct CompressorState {
    float gain_db;   // smoothed gain change, 0 or below
    float envelope;  // detector level
};

inline uint32_t engine_float_bits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Snaps a stored sample to the 1/2048 grid, toward zero.
inline float engine_quantise(float x) { return std::trunc(x * kStoreSteps) / kStoreSteps; }

// A distortion curve at one drive: the normalising powers and the Crush
// levels and hold period depend only on the drive, so a render computes them
// once for all its samples.
struct DistortionCurve {
    int type;      // DistortionType; anything else passes the signal through
    float drive;   // below 0.001 the curve is off
    float d;       // 1 + drive
    float norm;    // the curve's output divisor (Diode: tanh(drive / 2))
    float levels;  // Crush: quantiser levels
    float period;  // Crush: samples a value is held
};

// The compressor's settings at one amount and rate, fixed for a render.
struct CompressorSettings {
    float release;    // detector fall a sample
    float attack;     // gain smoothing into reduction
    float recover;    // gain smoothing out of reduction
    float threshold;  // dB
    float slope;      // -(1 - 1 / ratio)
    float makeup;     // dB
};

void engine_reverb_init(ReverbState* r, float fs, int spread);
void engine_reverb_resync(ReverbState* r);
void engine_delay_init(DelayLine* line, float fs);
void engine_compressor_prepare(CompressorSettings* s, float amount, float fs);
float engine_compressor_process(CompressorState* c, float level, float amount, float fs);
void engine_distort_prepare(DistortionCurve* curve, float drive, int type);
float engine_distort(float x, float drive, int type, CrushHold* hold);

// Snaps four stored samples to the 1/2048 grid toward zero, as
// engine_quantise does each: below 2^23 steps through an integer conversion
// that keeps the sign of a zero, beyond (and for inf and NaN) unchanged.
inline __m128 engine_quantise4(__m128 x) {
    const __m128 t = _mm_mul_ps(x, _mm_set1_ps(kStoreSteps));
    const __m128 sign = _mm_and_ps(t, _mm_set1_ps(-0.0f));
    const __m128 whole = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(t)), sign);
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), t), _mm_set1_ps(8388608.0f));
    const __m128 q = _mm_or_ps(_mm_and_ps(small, whole), _mm_andnot_ps(small, t));
    return _mm_mul_ps(q, _mm_set1_ps(1.0f / kStoreSteps));
}

// The reverb's first half: input high-pass and the four damped combs side by
// side (their sum in comb order); returns the bits of everything stored.
inline uint32_t engine_reverb_combs(ReverbState* r, float x, float* in, float* sum) {
    if (r->skipped != 0) engine_reverb_resync(r);
    *in = static_cast<float>(engine_biquad_step(&r->highpass, x));
    const float damp = 0.75f - 0.55f * r->tone;
    const float o0 = r->combs[0][r->comb_pos[0]], o1 = r->combs[1][r->comb_pos[1]];
    const float o2 = r->combs[2][r->comb_pos[2]], o3 = r->combs[3][r->comb_pos[3]];
    float total = 0.0f;
    total += o0;
    total += o1;
    total += o2;
    total += o3;
    *sum = total;
    const __m128 o = _mm_setr_ps(o0, o1, o2, o3);
    __m128 s = _mm_loadu_ps(r->comb_damp);
    s = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s, o), _mm_set1_ps(damp)), o);
    _mm_storeu_ps(r->comb_damp, s);
    float w[4];
    _mm_storeu_ps(w, engine_quantise4(_mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(r->decay)), _mm_set1_ps(*in))));
    uint32_t stored = 0;
    for (int k = 0; k < 4; ++k) {
        int32_t& p = r->comb_pos[k];
        r->combs[k][p] = w[k];
        stored |= engine_float_bits(w[k]);
        if (++p == kReverbCombLengths[k] + r->spread) p = 0;
    }
    return stored;
}

// The reverb's second half: the two all-passes, the silence count and the
// idle test; returns the output.
inline float engine_reverb_tail(ReverbState* r, float sum, uint32_t stored) {
    float y = 0.25f * sum;
    for (int k = 0; k < 2; ++k) {
        int32_t& p = r->allpass_pos[k];
        const float b = r->allpasses[k][p];
        const float w = b * 0.5f + y;
        r->allpasses[k][p] = w;
        stored |= engine_float_bits(w);
        y = b - 0.5f * y;
        if (++p == kReverbAllpassLengths[k] + r->spread) p = 0;
    }
    // Idle once every line has been overwritten with +0.0 in full and nothing
    // else holds energy: from then on zeros in give zeros out.
    const int32_t top = kReverbCombLengths[3] + r->spread;
    if (stored != 0) {
        r->silence = 0;
    } else if (r->silence < top) {
        ++r->silence;
    }
    const uint32_t damp_bits = engine_float_bits(r->comb_damp[0]) | engine_float_bits(r->comb_damp[1]) |
                               engine_float_bits(r->comb_damp[2]) | engine_float_bits(r->comb_damp[3]);
    r->idle = r->silence == top && damp_bits == 0 && engine_biquad_is_idle(&r->highpass);
    return y * r->level;
}

// Four damped combs in parallel into two all-passes in series.
inline float engine_reverb_process(ReverbState* r, float x) {
    float in, sum;
    const uint32_t stored = engine_reverb_combs(r, x, &in, &sum);
    return engine_reverb_tail(r, sum, stored);
}

// One render-loop step: skips an idle reverb while the send is exactly +0.0.
inline float engine_reverb_run(ReverbState* r, float send) {
    if (r->idle && engine_float_bits(send) == 0) {
        if (++r->skipped == kIdleSkipLimit) engine_reverb_resync(r);
        return 0.0f * r->level;
    }
    return engine_reverb_process(r, send);
}

// Both reverbs of the stereo pair on the same send, stage by stage side by
// side so that each one's work overlaps the other's; each gives exactly what
// engine_reverb_run would.
inline void engine_reverb_run_pair(ReverbState* left, ReverbState* right, float send, float* out_left,
                                   float* out_right) {
    const bool silent = engine_float_bits(send) == 0;
    if ((left->idle && silent) || (right->idle && silent)) {
        *out_left = engine_reverb_run(left, send);
        *out_right = engine_reverb_run(right, send);
        return;
    }
    float in_l, in_r, sum_l, sum_r;
    const uint32_t stored_l = engine_reverb_combs(left, send, &in_l, &sum_l);
    const uint32_t stored_r = engine_reverb_combs(right, send, &in_r, &sum_r);
    *out_left = engine_reverb_tail(left, sum_l, stored_l);
    *out_right = engine_reverb_tail(right, sum_r, stored_r);
}

// Linear interpolation `distance` samples behind `position`.
inline float engine_delay_read(const DelayLine* line, int position, float distance) {
    float r = static_cast<float>(position) - distance;
    while (r < 0.0f) r += static_cast<float>(kDelayRingSize);
    const int i = static_cast<int>(r);
    const float f = r - static_cast<float>(i);
    const int i0 = i >= kDelayRingSize ? i - kDelayRingSize : i;
    const int i1 = i0 + 1 == kDelayRingSize ? 0 : i0 + 1;
    return (line->ring[i1] - line->ring[i0]) * f + line->ring[i0];
}

// Moves the write position on by the samples skipped while the line was idle.
inline void engine_delay_fold_skipped(DelayLine* line) {
    line->write_pos = (line->skipped % kDelayRingSize + line->write_pos) % kDelayRingSize;
    line->skipped = 0;
}

// Glides the read distance toward the delay time, so tempo and note-value
// changes bend the repeats' pitch instead of jumping.
inline void engine_delay_glide(DelayLine* line, float fs) {
    const float target = line->delay_ms * 0.001f * fs;
    line->smoothed = (target - line->smoothed) * kDelayGlide + line->smoothed;
}

// Low-passes a repeat on its way back into the ring; `params` gives tone and feedback.
inline float engine_delay_feedback(const DelayLine* params, float state, float out) {
    const float c = params->tone * 0.6f + 0.06f;
    const float s = (out * params->feedback - state) * c + state;
    return std::fabs(s) < kFeedbackFlush ? 0.0f : s;
}

inline float engine_delay_process(DelayLine* line, float x, float fs) {
    if (line->skipped != 0) engine_delay_fold_skipped(line);
    const float in = static_cast<float>(engine_biquad_step(&line->highpass, x));
    const float old = line->smoothed;
    engine_delay_glide(line, fs);
    const float out = engine_delay_read(line, line->write_pos, line->smoothed);
    line->fb_state = engine_delay_feedback(line, line->fb_state, out);
    const float w = engine_quantise(line->fb_state + in);
    line->ring[line->write_pos] = w;
    if (++line->write_pos == kDelayRingSize) line->write_pos = 0;
    // Idle once the whole ring holds +0.0, the glide has settled and nothing
    // else holds energy.
    if (engine_float_bits(w) != 0) {
        line->silence = 0;
        line->idle = 0;
    } else {
        if (line->silence < kDelayRingSize) ++line->silence;
        line->idle = line->silence == kDelayRingSize && engine_float_bits(line->fb_state) == 0 &&
                     engine_float_bits(line->smoothed) == engine_float_bits(old) &&
                     engine_biquad_is_idle(&line->highpass);
    }
    return out * line->level;
}

// One render-loop step of the plain delay: skips an idle line while the send is exactly +0.0.
inline float engine_delay_run(DelayLine* line, float send, float fs) {
    if (line->idle && engine_float_bits(send) == 0) {
        if (++line->skipped == kIdleSkipLimit) engine_delay_fold_skipped(line);
        return 0.0f * line->level;
    }
    return engine_delay_process(line, send, fs);
}

// Two rings crossed: the input enters the left line, each line's repeats feed
// the other, so the echoes alternate left, right, left... Line A carries the
// parameters, position and glide; line B only its ring and feedback state.
inline float engine_delay_process_pingpong(DelayLine* a, DelayLine* b, float x, float fs, float* right) {
    if (a->skipped != 0) engine_delay_fold_skipped(a);
    const float in = static_cast<float>(engine_biquad_step(&a->highpass, x));
    engine_delay_glide(a, fs);
    const int p = a->write_pos;
    const float out_a = engine_delay_read(a, p, a->smoothed);
    const float out_b = engine_delay_read(b, p, a->smoothed);
    a->fb_state = engine_delay_feedback(a, a->fb_state, out_a);
    b->fb_state = engine_delay_feedback(a, b->fb_state, out_b);
    a->ring[p] = engine_quantise(b->fb_state + in);
    b->ring[p] = engine_quantise(a->fb_state);
    if (++a->write_pos == kDelayRingSize) a->write_pos = 0;
    a->silence = 0;
    a->idle = 0;
    *right = a->level * out_b;
    return a->level * out_a;
}

inline float engine_clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One sample of a prepared curve: the same arithmetic as engine_distort.
inline float engine_distort_apply(const DistortionCurve* curve, float x, CrushHold* hold) {
    const float drive = curve->drive;
    if (drive < 0.001f) return x;
    const float d = curve->d;
    switch (static_cast<DistortionType>(curve->type)) {
        case DistortionType::Diode:
            // Soft and symmetric; ±0.5 in stays ±0.5 out at any drive.
            return 0.5f * tanhf(drive * x) / curve->norm;
        case DistortionType::Clip: return engine_clamp_float(d * x, -1.0f, 1.0f) / curve->norm;
        case DistortionType::Sat: {
            // The square term bends the halves differently: even harmonics.
            const float u = d * x + 0.08f * d * (x * x);
            return (0.8775f * u / (1.0f + std::fabs(u)) + 0.35f * x) / curve->norm;
        }
        case DistortionType::Bfz: {
            // Offset fuzz blended in with the drive; the constant removes the
            // offset again, 0.22 / 1.22, so silence stays silence.
            const float v = 2.5f * d * x + 0.22f;
            const float m = engine_clamp_float((d - 0.85f) / 1.15f, 0.0f, 1.0f);
            return (1.05f * m * (v / (1.0f + std::fabs(v)) - 0.1803278625f) + (1.0f - m) * x) / curve->norm;
        }
        case DistortionType::Pdist: {
            // Cubic soft clip of an offset signal; 0.119424 is the offset's own image.
            const float w = engine_clamp_float(d * x + 0.12f, -1.0f, 1.0f);
            return (w - (w * w * w) / 3.0f - 0.119424f) * 1.0141988f / curve->norm;
        }
        case DistortionType::Fold: {
            // Peaks beyond ±1 fold back inward, up to three times.
            float v = d * x;
            for (int i = 0; i < 3; ++i) {
                if (v > 1.0f) v = 2.0f - v;
                if (v < -1.0f) v = -2.0f - v;
            }
            return v / curve->norm;
        }
        case DistortionType::Crush: {
            // Fewer levels and a longer sample-and-hold as the drive rises.
            const float levels = curve->levels;
            const float z = floorf(levels * x + 0.5f) / levels;
            hold->phase += 1.0f;
            if (hold->phase >= curve->period) {
                hold->phase -= curve->period;
                hold->value = z;
            }
            return hold->value;
        }
    }
    return x;  // not a distortion type: pass the signal through
}

// One sample of the compressor at prepared settings: the same arithmetic as
// engine_compressor_process.
inline float engine_compressor_step(CompressorState* c, const CompressorSettings* s, float level) {
    if (level > c->envelope) {
        c->envelope = level;
    } else {
        c->envelope = c->envelope * s->release;
    }
    const float e = c->envelope > kCompressorFloor ? 20.0f * log10f(c->envelope) : -120.0f;
    const float over = e - s->threshold;
    float target = 0.0f;
    if (over >= 3.0f) {
        target = s->slope * over;
    } else if (over > -3.0f) {
        const float knee = over + 3.0f;  // 6 dB wide soft knee
        target = s->slope * (knee * knee) / 12.0f;
    }
    const float a = c->gain_db > target ? s->attack : s->recover;
    c->gain_db = a * (c->gain_db - target) + target;
    return powf(10.0f, (c->gain_db + s->makeup) / 20.0f);
}
