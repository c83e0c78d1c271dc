// Tamboro drum synthesis engine: the public interface.
//
// One plain record, DrumEngine, holds everything an engine needs (parameters,
// fourteen voice models, effect states and delay memory) so that it is
// allocated once, set up once and never allocates again. Free functions take
// the engine first and report by return value only. An engine has no threads
// or locks: each instance is used by one thread at a time.
//
// The engine always runs at the rate it was set up for (the callers use
// 44,100 Hz). Filter and voice arithmetic is double precision; mixing,
// effects and the master chain single precision. Every sample a renderer
// writes lies strictly between -8 and 8; anything else is written as 0.
#pragma once

#include <cstdint>

#include "engine/effects.h"
#include "engine/filters.h"
#include "engine/voices/cowbell.h"
#include "engine/voices/drum.h"
#include "engine/voices/guiro.h"
#include "engine/voices/metal.h"
#include "engine/voices/noise.h"
#include "engine/voices/resonator.h"
#include "engine/voices/snare.h"
#include "engine/voices/tambourine.h"

// Voice order: the bit of every 14-bit voice mask, the channel of every
// per-voice frame and the prefix of each voice's parameter names.
enum DrumVoice {
    kVoiceBd,
    kVoiceSd,
    kVoiceRs,
    kVoiceHh,
    kVoiceCy,
    kVoiceMa,
    kVoiceCl,
    kVoiceHb,
    kVoiceLb,
    kVoiceLc,
    kVoiceCb,
    kVoiceTb,
    kVoiceGu,
    kVoiceMb,
    kNumVoices
};

// Each voice's id in voice order, the prefix of its parameter names: the one list of them, which
// the processor's voice table and the host parameters take.
inline constexpr const char* EngineVoiceIds[kNumVoices] = {
    "bd", "sd", "rs", "hh", "cy", "ma", "cl", "hb", "lb", "lc", "cb", "tb", "gu", "mb",
};

constexpr int kNumEngineParams = 110;
constexpr int kNumEngineChoices = 23;
constexpr uint32_t kAllVoicesMask = 0x3fff;

// One continuous parameter: raw values 0..127 map onto min..max.
struct EngineParamDef {
    const char* name;
    float min;
    float max;
    int32_t curve;  // 1 exponential, 0 linear
    int32_t def;    // default raw value 0..127
};

// One choice parameter: the stored value is an index 0..count-1.
struct EngineChoiceDef {
    const char* name;
    int32_t count;
    int32_t def;
};

extern const EngineParamDef EngineParamTable[kNumEngineParams];
extern const EngineChoiceDef EngineChoiceTable[kNumEngineChoices];
extern const uint8_t EngineSemitoneFlags[kNumVoices];
extern const float EngineCalibrationGains[kNumVoices];
extern const float EngineDelayBeats[16];

// Rows of each voice's parameters, resolved by name at set-up (-1 when missing).
struct VoiceParamIndices {
    int32_t tune, decay, drive, level, dist_type, rev, dly, pan;
};

// The voice output stage's state: velocity gain, mute/choke fade, Crush hold.
struct VoiceOutputState {
    float velocity_gain;
    float fade;       // 0..1; 1 after a trigger
    float fade_rate;  // added to the fade each sample; 0 or negative
    CrushHold crush;
};

struct DrumEngine {
    float sample_rate;
    int32_t raw[kNumEngineParams];
    float values[kNumEngineParams];
    int32_t choices[kNumEngineChoices];
    VoiceParamIndices voice_params[kNumVoices];
    VoiceOutputState voice_out[kNumVoices];

    // Global indices.
    int32_t idx_sd_snappy, idx_gu_rate, idx_master_dist, idx_hat_choke;
    int32_t idx_rhy_style, idx_rhy_style2, idx_rhy_ab;
    int32_t idx_master_drive, idx_volume, idx_vel_depth, idx_comp;

    CrushHold master_crush[2];  // left, right
    ReverbState reverb_left;
    DelayLine delay_a;  // the plain delay, and the ping-pong's left line; holds the tempo
    CompressorState compressor;
    ReverbState reverb_right;
    DelayLine delay_b;  // the ping-pong's right line

    // Effect indices and the ping-pong flag as seen by the last effects update.
    int32_t idx_dly_pp;
    int32_t pingpong;
    int32_t idx_rev_decay, idx_rev_tone, idx_rev_hpf, idx_rev_level;
    int32_t idx_dly_fdbk, idx_dly_tone, idx_dly_hpf, idx_dly_level;
    int32_t idx_dly_time;

    // Change detection for the effects update.
    float last_rev_hpf, last_dly_hpf;
    int32_t last_dly_time;
    float last_bpm;

    uint32_t mute_mask;
    uint32_t active_mask;

    DrumModel bd, lc, lb, hb;
    ResonatorModel rs, cl;
    NoiseModel hh, cy, ma;
    SnareModel sd;
    MetalModel mb;
    CowbellModel cb;
    GuiroModel gu;
    TambourineModel tb;

    uint32_t noise_state;
};

// Parameter tables.
int32_t engine_find_param(const char* name);
int32_t engine_find_choice(const char* name);
float engine_param_value(int32_t index, int32_t raw);

// Engine control.
DrumEngine* engine_create();  // zero-filled heap storage, not yet initialised; null on failure
void engine_init(DrumEngine* e, float sample_rate);
void engine_reset(DrumEngine* e);
void engine_destroy(DrumEngine* e);
int32_t engine_set_param(DrumEngine* e, const char* name, const char* text);
void engine_set_mute_mask(DrumEngine* e, uint32_t mask);
void engine_trigger(DrumEngine* e, int32_t voice, int32_t velocity, float gain);

// Preset rhythms: the voices sounding at a step of the selected style, and
// through accent (may be null) whether the step is accented.
uint32_t engine_rhythm_step(const DrumEngine* e, int32_t step, int32_t* accent);

// Renderers: (engine, first output, second output, frames, 14-bit mask, n).
// Each reads only the arguments it needs; n <= 0 writes nothing.
void engine_render_mono(DrumEngine* e, float* out, float* unused, float* frames, uint32_t unused_mask, int32_t n);
void engine_render_stereo(DrumEngine* e, float* left, float* right, float* unused_frames, uint32_t unused_mask,
                          int32_t n);
void engine_render_multi(DrumEngine* e, float* left, float* right, float* frames, uint32_t mask, int32_t n);

// Internal steps shared by engine control and the render loops.
void engine_update_effects(DrumEngine* e);
float engine_voice_output(DrumEngine* e, int voice, float x);
void engine_voice_strike(DrumEngine* e, int voice, double cv);
bool engine_voice_is_sounding(const DrumEngine* e, int voice);
double engine_voice_process(DrumEngine* e, int voice, double noise);
float engine_pan_position(const DrumEngine* e, int voice);

// The output guard: nothing at or beyond +-8 (NaN included) leaves the engine.
inline float engine_output_guard(float x) { return (x > -8.0f && x < 8.0f) ? x : 0.0f; }
