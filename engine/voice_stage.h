// The per-voice dispatch and the voice output stage, inline for the render
// loops. Engine control's exported forms (engine_voice_output,
// engine_voice_is_sounding, engine_voice_process) are these same functions.
#pragma once

#include "engine/engine.h"

// Routes a voice number to its model, to ask whether it still sounds or to get its next sample,
// and turns that sample into the voice's output. Both switches must pair a voice with the same
// model, or one model would be tested while another is rendered. engine_voice_stage_prepare must
// fill a VoiceStage before engine_voice_stage uses it; fade, velocity gain and crush state live in
// the engine and carry over between samples.
inline bool engine_voice_sounding_inline(const DrumEngine* e, int v) {
    switch (v) {
        case kVoiceBd: return engine_drum_is_sounding(&e->bd);
        case kVoiceSd: return engine_snare_is_sounding(&e->sd);
        case kVoiceRs: return engine_resonator_is_sounding(&e->rs);
        case kVoiceHh: return engine_noise_is_sounding(&e->hh);
        case kVoiceCy: return engine_noise_is_sounding(&e->cy);
        case kVoiceMa: return engine_noise_is_sounding(&e->ma);
        case kVoiceCl: return engine_resonator_is_sounding(&e->cl);
        case kVoiceHb: return engine_drum_is_sounding(&e->hb);
        case kVoiceLb: return engine_drum_is_sounding(&e->lb);
        case kVoiceLc: return engine_drum_is_sounding(&e->lc);
        case kVoiceCb: return engine_cowbell_is_sounding(&e->cb);
        case kVoiceTb: return engine_tambourine_is_sounding(&e->tb);
        case kVoiceGu: return engine_guiro_is_sounding(&e->gu);
        case kVoiceMb: return engine_metal_is_sounding(&e->mb);
        default: return false;
    }
}

// The caller supplies the noise sample, which reaches only sd, hh, cy, ma and tb. An unknown voice
// number yields silence.
inline double engine_voice_process_inline(DrumEngine* e, int v, double noise) {
    switch (v) {
        case kVoiceBd: return engine_drum_process(&e->bd);
        case kVoiceSd: return engine_snare_process(&e->sd, noise);
        case kVoiceRs: return engine_resonator_process(&e->rs);
        case kVoiceHh: return engine_noise_process(&e->hh, noise);
        case kVoiceCy: return engine_noise_process(&e->cy, noise);
        case kVoiceMa: return engine_noise_process(&e->ma, noise);
        case kVoiceCl: return engine_resonator_process(&e->cl);
        case kVoiceHb: return engine_drum_process(&e->hb);
        case kVoiceLb: return engine_drum_process(&e->lb);
        case kVoiceLc: return engine_drum_process(&e->lc);
        case kVoiceCb: return engine_cowbell_process(&e->cb);
        case kVoiceTb: return engine_tambourine_process(&e->tb, noise);
        case kVoiceGu: return engine_guiro_process(&e->gu);
        case kVoiceMb: return engine_metal_process(&e->mb);
        default: return 0.0;
    }
}

// A voice's output-stage parameters, read once per render.
struct VoiceStage {
    float calibration;
    float level;
    DistortionCurve curve;
};

// Unlike the switches, this indexes arrays with v directly, so v must be a valid voice.
inline void engine_voice_stage_prepare(const DrumEngine* e, int v, VoiceStage* st) {
    const VoiceParamIndices& p = e->voice_params[v];
    st->calibration = EngineCalibrationGains[v];
    st->level = e->values[p.level];
    engine_distort_prepare(&st->curve, e->values[p.drive], e->choices[p.dist_type]);
}

// Fade, calibration gain, distortion, level and velocity gain.
inline float engine_voice_stage(DrumEngine* e, int v, const VoiceStage* st, float x) {
    VoiceOutputState& o = e->voice_out[v];
    // A negative rate marks a running fade. From 1.0 at -0.25 a call, the gain goes 0.75, 0.5,
    // 0.25, and the fourth call ends it.
    if (o.fade_rate < 0.0f) {
        o.fade += o.fade_rate;
        if (o.fade <= 0.0f) {
            o.fade = 0.0f;
            o.fade_rate = 0.0f;
        }
    }
    // Tested outside the fade branch so that a finished fade stays silent on later calls.
    if (o.fade <= 0.0f) return 0.0f;
    x = x * st->calibration;
    // Calibration comes before the distortion and so affects how hard the curve is driven; level,
    // velocity and fade only scale the result.
    if (st->curve.drive >= 0.001f) x = engine_distort_apply(&st->curve, x, &o.crush);
    return x * st->level * o.velocity_gain * o.fade;
}
