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

#include "engine/filters.h"

constexpr int kDelayRingSize = 88200;  // samples, 2 s at 44.1 kHz
constexpr int kReverbCombLengths[4] = {1116, 1188, 1277, 1356};  // samples
constexpr int kReverbAllpassLengths[2] = {556, 441};             // samples
constexpr int kReverbRightSpread = 23;  // samples added to every right-reverb line
constexpr int kReverbCombCapacity = 1356 + kReverbRightSpread;
constexpr int kReverbAllpassCapacity = 556 + kReverbRightSpread;
constexpr int kIdleSkipLimit = 1 << 30;  // skipped samples folded in at once
constexpr float kStoreSteps = 2048.0f;       // grid of stored samples: 1/2048
constexpr float kDelayGlide = 0.0008f;       // per sample, about 28 ms at 44.1 kHz
constexpr float kFeedbackFlush = 1e-20f;     // feedback state below this is cleared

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
    float smoothed;  // samples, glides toward the target delay
    float fb_state;  // low-passed feedback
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

void engine_reverb_init(ReverbState* r, float fs, int spread);
void engine_reverb_resync(ReverbState* r);
void engine_delay_init(DelayLine* line, float fs);
float engine_compressor_process(CompressorState* c, float level, float amount, float fs);
float engine_distort(float x, float drive, int type, CrushHold* hold);

// Four damped combs in parallel into two all-passes in series.
inline float engine_reverb_process(ReverbState* r, float x) {
    if (r->skipped != 0) engine_reverb_resync(r);
    const float in = static_cast<float>(engine_biquad_step(&r->highpass, x));
    const float damp = 0.75f - 0.55f * r->tone;
    uint32_t stored = 0;
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        int32_t& p = r->comb_pos[k];
        float& s = r->comb_damp[k];
        const float o = r->combs[k][p];
        sum += o;
        s = (s - o) * damp + o;
        const float w = engine_quantise(s * r->decay + in);
        r->combs[k][p] = w;
        stored |= engine_float_bits(w);
        if (++p == kReverbCombLengths[k] + r->spread) p = 0;
    }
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

// One render-loop step: skips an idle reverb while the send is exactly +0.0.
inline float engine_reverb_run(ReverbState* r, float send) {
    if (r->idle && engine_float_bits(send) == 0) {
        if (++r->skipped == kIdleSkipLimit) engine_reverb_resync(r);
        return 0.0f * r->level;
    }
    return engine_reverb_process(r, send);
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
