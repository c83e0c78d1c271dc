// The three render loops. Each sample runs the same pipeline: noise, voices,
// pan and sends, reverb, delay, master distortion, compressor, volume, guard.
// The loops differ only in what they mix and write (see RenderMode).
#include <math.h>

#include "engine/engine.h"

namespace {

enum class RenderMode { Mono, Stereo, Multi };

// One step of the shared white-noise generator (xorshift32), as -1 .. just under 1.
inline double next_noise(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return static_cast<double>(static_cast<int32_t>(x)) * (1.0 / 2147483648.0);
}

// Adds n skipped samples to an idle effect's count, folding at the limit
// exactly where n single skips would.
template <typename Fold>
void skip_samples(int32_t* skipped, int32_t n, Fold fold) {
    while (n > 0) {
        const int32_t step = n < kIdleSkipLimit - *skipped ? n : kIdleSkipLimit - *skipped;
        *skipped += step;
        n -= step;
        if (*skipped == kIdleSkipLimit) fold();
    }
}

// With no voice active and every effect idle, nothing but the noise generator
// and the skip counts moves, and every sample is the same: run all n at once.
template <RenderMode mode>
bool render_idle(DrumEngine* e, float* out1, float* out2, float* frames, int32_t n, int32_t master_dist, float comp,
                 float volume, bool pingpong) {
    const bool stereo_reverb = mode != RenderMode::Mono;
    if (e->active_mask != 0 || master_dist >= 1 || comp > 0.001f || pingpong || !e->delay_a.idle ||
        !e->reverb_left.idle || (stereo_reverb && !e->reverb_right.idle))
        return false;

    float left = 0.0f, right = 0.0f;
    left += 0.0f * e->reverb_left.level;
    if (stereo_reverb) right += 0.0f * e->reverb_right.level;
    const float echo = 0.0f * e->delay_a.level;
    right += echo;
    left += echo;
    left = engine_output_guard(left * volume);
    right = engine_output_guard(right * volume);

    skip_samples(&e->reverb_left.skipped, n, [e] { engine_reverb_resync(&e->reverb_left); });
    if (stereo_reverb) skip_samples(&e->reverb_right.skipped, n, [e] { engine_reverb_resync(&e->reverb_right); });
    skip_samples(&e->delay_a.skipped, n, [e] { engine_delay_fold_skipped(&e->delay_a); });

    for (int32_t i = 0; i < n; ++i) {
        next_noise(&e->noise_state);
        out1[i] = left;
        if (mode != RenderMode::Mono) out2[i] = right;
    }
    if (mode != RenderMode::Stereo)
        for (int32_t i = 0; i < n * kNumVoices; ++i) frames[i] = mode == RenderMode::Multi ? engine_output_guard(0.0f * volume) : 0.0f;
    return true;
}

template <RenderMode mode>
void render(DrumEngine* e, float* out1, float* out2, float* frames, uint32_t mask, int32_t n) {
    if (n <= 0) return;

    // Read once per call: nothing may change parameters during a render.
    const int32_t master_dist = e->choices[e->idx_master_dist];
    const float master_drive = e->values[e->idx_master_drive];
    const float comp = e->values[e->idx_comp];
    const float volume = e->values[e->idx_volume];
    const bool pingpong = mode != RenderMode::Mono && e->pingpong != 0;
    const float fs = e->sample_rate;
    if (render_idle<mode>(e, out1, out2, frames, n, master_dist, comp, volume, pingpong)) return;

    // A centred voice plays at full level on both sides; panning only
    // lowers the opposite side.
    float gain_l[kNumVoices], gain_r[kNumVoices], send_rev[kNumVoices], send_dly[kNumVoices];
    for (int v = 0; v < kNumVoices; ++v) {
        const float p = engine_pan_position(e, v);
        gain_l[v] = p > 0.0f ? 1.0f - p : 1.0f;
        gain_r[v] = p < 0.0f ? 1.0f + p : 1.0f;
        const VoiceParamIndices& ip = e->voice_params[v];
        send_rev[v] = ip.rev >= 0 ? e->values[ip.rev] : 0.0f;
        send_dly[v] = ip.dly >= 0 ? e->values[ip.dly] : 0.0f;
    }

    for (int32_t i = 0; i < n; ++i) {
        float* frame = mode == RenderMode::Stereo ? nullptr : frames + i * kNumVoices;
        if (frame != nullptr)
            for (int v = 0; v < kNumVoices; ++v) frame[v] = 0.0f;

        const double noise = next_noise(&e->noise_state);
        float left = 0.0f, right = 0.0f, rev_send = 0.0f, dly_send = 0.0f;

        // Only the active voices, lowest bit (voice order) first.
        for (uint32_t pending = e->active_mask; pending != 0; pending &= pending - 1) {
            const int v = __builtin_ctz(pending);
            const uint32_t bit = 1u << v;
            if (!(e->voice_out[v].fade > 0.0f && engine_voice_is_sounding(e, v))) {
                // Retired: the model keeps its state until the next trigger.
                e->active_mask &= ~bit;
                continue;
            }
            const float s = static_cast<float>(engine_voice_process(e, v, noise));
            const float o = engine_voice_output(e, v, s);
            if (mode == RenderMode::Mono) {
                frame[v] = o;
                left += o;
            } else {
                if (mode == RenderMode::Multi) frame[v] = o;
                if (mode == RenderMode::Stereo || !(mask & bit)) {
                    left += o * gain_l[v];
                    right += o * gain_r[v];
                }
            }
            if (e->voice_params[v].rev >= 0) rev_send += o * send_rev[v];
            if (e->voice_params[v].dly >= 0) dly_send += o * send_dly[v];
        }

        // Both reverbs hear the same send; the right one's longer lines
        // decorrelate the sides. Mono uses the left one only.
        left += engine_reverb_run(&e->reverb_left, rev_send);
        if (mode != RenderMode::Mono) right += engine_reverb_run(&e->reverb_right, rev_send);

        if (pingpong) {
            float echo_right = 0.0f;
            const float echo_left = engine_delay_process_pingpong(&e->delay_a, &e->delay_b, dly_send, fs, &echo_right);
            right += echo_right;
            left += echo_left;
        } else {
            const float echo = engine_delay_run(&e->delay_a, dly_send, fs);
            right += echo;
            left += echo;
        }

        if (master_dist >= 1) {
            left = engine_distort(left, master_drive, master_dist - 1, &e->master_crush[0]);
            if (mode != RenderMode::Mono)
                right = engine_distort(right, master_drive, master_dist - 1, &e->master_crush[1]);
        }

        if (comp > 0.001f) {
            const float level = mode == RenderMode::Mono ? fabsf(left) : fmaxf(fabsf(left), fabsf(right));
            const float g = engine_compressor_process(&e->compressor, level, comp, fs);
            left *= g;
            right *= g;
        }

        left *= volume;
        right *= volume;
        out1[i] = engine_output_guard(left);
        if (mode != RenderMode::Mono) out2[i] = engine_output_guard(right);
        if (mode == RenderMode::Multi)
            for (int v = 0; v < kNumVoices; ++v) frame[v] = engine_output_guard(frame[v] * volume);
    }
}

}  // namespace

void engine_render_mono(DrumEngine* e, float* out, float*, float* frames, uint32_t, int32_t n) {
    render<RenderMode::Mono>(e, out, nullptr, frames, 0, n);
}

void engine_render_stereo(DrumEngine* e, float* left, float* right, float*, uint32_t, int32_t n) {
    render<RenderMode::Stereo>(e, left, right, nullptr, 0, n);
}

void engine_render_multi(DrumEngine* e, float* left, float* right, float* frames, uint32_t mask, int32_t n) {
    render<RenderMode::Multi>(e, left, right, frames, mask & kAllVoicesMask, n);
}
