// The three render loops. Each sample runs the same pipeline: noise, voices,
// pan and sends, reverb, delay, master distortion, compressor, volume, guard.
// The loops differ only in what they mix and write (see RenderMode).
//
// The voices and the effects share no state, so the loops take them in turn
// over stretches of up to 64 samples: every sounding voice runs its stretch
// (the drums and the snare with their saturators over the whole block), then
// the sums are formed voice by voice in voice order, then the effects and the
// master chain run sample by sample. Every sample comes out exactly as in a
// sample-by-sample loop, whatever the lengths of the calls.
#include <math.h>

#include <type_traits>

#include "engine/engine.h"
#include "engine/voice_stage.h"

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
        for (int32_t i = 0; i < n * kNumVoices; ++i)
            frames[i] = mode == RenderMode::Multi ? engine_output_guard(0.0f * volume) : 0.0f;
    return true;
}

constexpr int32_t kStretch = 64;  // samples the voices run at a time

// A voice model's own run over a stretch: as many samples as it sounds for,
// its raw output converted to float into out.
template <typename Model, typename Sounding, typename Process>
int32_t run_model(Model* m, Sounding sounding, Process process, const double* noise, float* out, int32_t n) {
    int32_t i = 0;
    for (; i < n; ++i) {
        if (!sounding(m)) break;
        out[i] = static_cast<float>(process(m, noise[i]));
    }
    return i;
}

int32_t run_model(DrumModel* m, const double*, float* out, int32_t n) {
    double raw[kStretch];
    const int32_t ran = engine_drum_run(m, raw, n);
    for (int32_t i = 0; i < ran; ++i) out[i] = static_cast<float>(raw[i]);
    return ran;
}

int32_t run_model(SnareModel* m, const double* noise, float* out, int32_t n) {
    double raw[kStretch];
    const int32_t ran = engine_snare_run(m, noise, raw, n);
    for (int32_t i = 0; i < ran; ++i) out[i] = static_cast<float>(raw[i]);
    return ran;
}

// Runs one voice over a stretch of samples until it retires, writing its
// output-stage samples to out; returns how many samples it ran.
template <typename Model, typename Sounding, typename Process>
int32_t run_voice(DrumEngine* e, int v, Model* m, Sounding sounding, Process process, const VoiceStage* st,
                  const double* noise, float* out, int32_t n) {
    VoiceOutputState& o = e->voice_out[v];
    int32_t i = 0;
    if (o.fade_rate < 0.0f || !(o.fade > 0.0f)) {
        // A fade in progress moves sample by sample and may end the voice.
        for (; i < n; ++i) {
            if (!(o.fade > 0.0f && sounding(m))) break;
            const float s = static_cast<float>(process(m, noise[i]));
            out[i] = engine_voice_stage(e, v, st, s);
        }
        return i;
    }
    // The fade holds still for the whole stretch: the model runs first, then
    // the output stage over the samples it ran, as engine_voice_stage would.
    if constexpr (std::is_same_v<Model, DrumModel> || std::is_same_v<Model, SnareModel>) {
        i = run_model(m, noise, out, n);
    } else {
        i = run_model(m, sounding, process, noise, out, n);
    }
    const float calibration = st->calibration, level = st->level, velocity = o.velocity_gain, fade = o.fade;
    if (st->curve.drive >= 0.001f) {
        for (int32_t j = 0; j < i; ++j) {
            const float x = engine_distort_apply(&st->curve, out[j] * calibration, &o.crush);
            out[j] = x * level * velocity * fade;
        }
    } else {
        for (int32_t j = 0; j < i; ++j) out[j] = out[j] * calibration * level * velocity * fade;
    }
    return i;
}

int32_t run_voice(DrumEngine* e, int v, const VoiceStage* st, const double* noise, float* out, int32_t n) {
    switch (v) {
        case kVoiceBd:
        case kVoiceHb:
        case kVoiceLb:
        case kVoiceLc: {
            DrumModel* m = v == kVoiceBd ? &e->bd : v == kVoiceHb ? &e->hb : v == kVoiceLb ? &e->lb : &e->lc;
            return run_voice(
                e, v, m, [](const DrumModel* d) { return engine_drum_is_sounding(d); },
                [](DrumModel* d, double) { return engine_drum_process(d); }, st, noise, out, n);
        }
        case kVoiceSd:
            return run_voice(
                e, v, &e->sd, [](const SnareModel* d) { return engine_snare_is_sounding(d); },
                [](SnareModel* d, double x) { return engine_snare_process(d, x); }, st, noise, out, n);
        case kVoiceRs:
        case kVoiceCl:
            return run_voice(
                e, v, v == kVoiceRs ? &e->rs : &e->cl,
                [](const ResonatorModel* d) { return engine_resonator_is_sounding(d); },
                [](ResonatorModel* d, double) { return engine_resonator_process(d); }, st, noise, out, n);
        case kVoiceHh:
        case kVoiceCy:
        case kVoiceMa:
            return run_voice(
                e, v,
                v == kVoiceHh   ? &e->hh
                : v == kVoiceCy ? &e->cy
                                : &e->ma,
                [](const NoiseModel* d) { return engine_noise_is_sounding(d); },
                [](NoiseModel* d, double x) { return engine_noise_process(d, x); }, st, noise, out, n);
        case kVoiceCb:
            return run_voice(
                e, v, &e->cb, [](const CowbellModel* d) { return engine_cowbell_is_sounding(d); },
                [](CowbellModel* d, double) { return engine_cowbell_process(d); }, st, noise, out, n);
        case kVoiceTb:
            return run_voice(
                e, v, &e->tb, [](const TambourineModel* d) { return engine_tambourine_is_sounding(d); },
                [](TambourineModel* d, double x) { return engine_tambourine_process(d, x); }, st, noise, out, n);
        case kVoiceGu:
            return run_voice(
                e, v, &e->gu, [](const GuiroModel* d) { return engine_guiro_is_sounding(d); },
                [](GuiroModel* d, double) { return engine_guiro_process(d); }, st, noise, out, n);
        case kVoiceMb:
            return run_voice(
                e, v, &e->mb, [](const MetalModel* d) { return engine_metal_is_sounding(d); },
                [](MetalModel* d, double) { return engine_metal_process(d); }, st, noise, out, n);
        default: return 0;
    }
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
    DistortionCurve master;
    engine_distort_prepare(&master, master_drive, master_dist - 1);
    CompressorSettings comp_settings;
    engine_compressor_prepare(&comp_settings, comp, fs);

    // A centred voice plays at full level on both sides; panning only
    // lowers the opposite side.
    float gain_l[kNumVoices], gain_r[kNumVoices], send_rev[kNumVoices], send_dly[kNumVoices];
    VoiceStage stage[kNumVoices];
    for (int v = 0; v < kNumVoices; ++v) {
        engine_voice_stage_prepare(e, v, &stage[v]);
        const float p = engine_pan_position(e, v);
        gain_l[v] = p > 0.0f ? 1.0f - p : 1.0f;
        gain_r[v] = p < 0.0f ? 1.0f + p : 1.0f;
        const VoiceParamIndices& ip = e->voice_params[v];
        send_rev[v] = ip.rev >= 0 ? e->values[ip.rev] : 0.0f;
        send_dly[v] = ip.dly >= 0 ? e->values[ip.dly] : 0.0f;
    }

    double noise[kStretch];
    float voice_out[kNumVoices][kStretch];

    for (int32_t start = 0; start < n; start += kStretch) {
        const int32_t len = n - start < kStretch ? n - start : kStretch;
        for (int32_t i = 0; i < len; ++i) noise[i] = next_noise(&e->noise_state);

        // Voices: each active one runs until the stretch ends or it stops
        // sounding; a stopped voice is retired and keeps its state. After
        // it stopped, a voice's samples read +0.0: adding them changes no sum,
        // since a sum that starts at +0.0 is never -0.0.
        const uint32_t voices = e->active_mask;
        for (uint32_t pending = voices; pending != 0; pending &= pending - 1) {
            const int v = __builtin_ctz(pending);
            const int32_t ran = run_voice(e, v, &stage[v], noise, voice_out[v], len);
            if (ran < len) e->active_mask &= ~(1u << v);
            for (int32_t j = ran; j < len; ++j) voice_out[v][j] = 0.0f;
        }

        // Mix and sends, voice by voice in voice order for every sample of the stretch.
        float mix_l[kStretch], mix_r[kStretch], rev_sends[kStretch], dly_sends[kStretch];
        for (int32_t j = 0; j < len; ++j) mix_l[j] = mix_r[j] = rev_sends[j] = dly_sends[j] = 0.0f;
        for (uint32_t pending = voices; pending != 0; pending &= pending - 1) {
            const int v = __builtin_ctz(pending);
            const float* o = voice_out[v];
            if (mode == RenderMode::Mono) {
                for (int32_t j = 0; j < len; ++j) mix_l[j] += o[j];
            } else if (mode == RenderMode::Stereo || !(mask & (1u << v))) {
                const float gl = gain_l[v], gr = gain_r[v];
                for (int32_t j = 0; j < len; ++j) mix_l[j] += o[j] * gl;
                for (int32_t j = 0; j < len; ++j) mix_r[j] += o[j] * gr;
            }
            if (e->voice_params[v].rev >= 0) {
                const float g = send_rev[v];
                for (int32_t j = 0; j < len; ++j) rev_sends[j] += o[j] * g;
            }
            if (e->voice_params[v].dly >= 0) {
                const float g = send_dly[v];
                for (int32_t j = 0; j < len; ++j) dly_sends[j] += o[j] * g;
            }
        }

        for (int32_t j = 0; j < len; ++j) {
            const int32_t i = start + j;
            float* frame = mode == RenderMode::Stereo ? nullptr : frames + i * kNumVoices;
            if (frame != nullptr) {
                for (int v = 0; v < kNumVoices; ++v) frame[v] = 0.0f;
                for (uint32_t pending = voices; pending != 0; pending &= pending - 1) {
                    const int v = __builtin_ctz(pending);
                    frame[v] = voice_out[v][j];
                }
            }
            float left = mix_l[j], right = mix_r[j];
            const float rev_send = rev_sends[j], dly_send = dly_sends[j];

            // Both reverbs hear the same send; the right one's longer lines
            // decorrelate the sides. Mono uses the left one only.
            if (mode == RenderMode::Mono) {
                left += engine_reverb_run(&e->reverb_left, rev_send);
            } else {
                float wet_left, wet_right;
                engine_reverb_run_pair(&e->reverb_left, &e->reverb_right, rev_send, &wet_left, &wet_right);
                left += wet_left;
                right += wet_right;
            }

            if (pingpong) {
                float echo_right = 0.0f;
                const float echo_left =
                    engine_delay_process_pingpong(&e->delay_a, &e->delay_b, dly_send, fs, &echo_right);
                right += echo_right;
                left += echo_left;
            } else {
                const float echo = engine_delay_run(&e->delay_a, dly_send, fs);
                right += echo;
                left += echo;
            }

            if (master_dist >= 1) {
                left = engine_distort_apply(&master, left, &e->master_crush[0]);
                if (mode != RenderMode::Mono) right = engine_distort_apply(&master, right, &e->master_crush[1]);
            }

            if (comp > 0.001f) {
                const float level = mode == RenderMode::Mono ? fabsf(left) : fmaxf(fabsf(left), fabsf(right));
                const float g = engine_compressor_step(&e->compressor, &comp_settings, level);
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
