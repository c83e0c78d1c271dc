// Engine control: set-up, reset, parameters by name, mutes, triggers, the
// effects update and the voice output stage.
#include <math.h>

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/rhythms.h"
#include "engine/voice_stage.h"

namespace {

constexpr float kFadeSeconds = 0.002f;   // mute and choke fade-out
// Example: a cv of 0.35 gives a gain of 0.5, while anything from 0.7 up gives 1.
constexpr float kVelocityKnee = 0.7f;    // below it the velocity gain falls to 0
constexpr float kTempoFloorBpm = 20.0f;  // tempos at or below are never taken
constexpr float kFallbackBpm = 120.0f;
// The value is 87,944 samples times 1000, so dividing by the rate yields milliseconds: about
// 1994.2 ms at 44,100 Hz.
constexpr float kDelayCeilingSamples = 87944000.0f;  // / fs gives ms: 256 short of the ring
constexpr uint32_t kNoiseSeed = 6520;
constexpr double kSqrt2 = 1.4142135623730951;

// The number a text begins with, as strtod reads it; no number reads as 0.
double leading_number(const char* text) {
    // strtod may not be given a null pointer, so a null text is read as 0 here.
    if (text == nullptr) return 0.0;
    return std::strtod(text, nullptr);
}

// Round half up (add 0.5, drop the fraction toward zero), saturating at the
// 32-bit range; NaN gives 0.
int32_t round_half_up(double v) {
    if (isnan(v)) return 0;
    const double r = v + 0.5;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. A text such as "inf" therefore ends up at INT32_MAX and is clamped by the
    // caller.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void start_fade(DrumEngine* e, int v) {
    VoiceOutputState& o = e->voice_out[v];
    // A fade that is already running or has reached 0 is left alone, so repeated mutes or chokes
    // do not restart it. The slope is fixed, not the duration: at 44,100 Hz it is -1/88.2 per
    // sample, and a voice already at 0.5 needs about 1 ms.
    if (o.fade > 0.0f && o.fade_rate == 0.0f) o.fade_rate = -1.0f / (kFadeSeconds * e->sample_rate);
}

// Silences a voice of a choke group: its fade starts and its envelope drops
// to 0 at once, so it stops as soon as its own pulse has ended.
void choke(DrumEngine* e, int v) {
    start_fade(e, v);
    if (v == kVoiceHh) e->hh.envelope = 0.0;
    else if (v == kVoiceMa) e->ma.envelope = 0.0;
    else if (v == kVoiceTb) e->tb.envelope = 0.0;
}

double tune_ratio(const DrumEngine* e, int v) {
    const double t = e->values[e->voice_params[v].tune];
    // A flagged voice stores its tune in semitones, so 12 gives a ratio of 2 and -12 gives 0.5.
    // For the others the stored value is the ratio itself.
    return EngineSemitoneFlags[v] ? pow(2.0, t / 12.0) : t;
}

// Each voice's parameter rows: the voice id followed by these suffixes names them.
struct VoiceParamName {
    const char* suffix;
    // A pointer to member lets one loop in engine_init fill every index field.
    int32_t VoiceParamIndices::*index;
    bool choice;  // a row of EngineChoiceTable, else of EngineParamTable
};

constexpr VoiceParamName kVoiceParamNames[] = {
    {"_tune", &VoiceParamIndices::tune, false},
    {"_decay", &VoiceParamIndices::decay, false},
    {"_drive", &VoiceParamIndices::drive, false},
    {"_level", &VoiceParamIndices::level, false},
    {"_dist_type", &VoiceParamIndices::dist_type, true},
    {"_rev", &VoiceParamIndices::rev, false},
    {"_dly", &VoiceParamIndices::dly, false},
    {"_pan", &VoiceParamIndices::pan, false},
};

}  // namespace

// The zero fill matters: engine_init leaves fields such as mute_mask, pingpong and the Crush holds
// unwritten and relies on them being 0.
DrumEngine* engine_create() { return static_cast<DrumEngine*>(std::calloc(1, sizeof(DrumEngine))); }

// Pairs with the calloc in engine_create; a null pointer is accepted.
void engine_destroy(DrumEngine* e) { std::free(e); }

// Expects zero-filled storage. The order matters: parameter values and name lookups come first,
// because the effects update reads values through the looked-up indices.
void engine_init(DrumEngine* e, float fs) {
    e->sample_rate = fs;
    for (int i = 0; i < kNumEngineParams; ++i) {
        e->raw[i] = EngineParamTable[i].def;
        e->values[i] = engine_param_value(i, e->raw[i]);
    }
    for (int i = 0; i < kNumEngineChoices; ++i) e->choices[i] = EngineChoiceTable[i].def;

    // The longest name built here is a two-letter id plus "_dist_type", 12 characters and the
    // terminator, so 32 bytes leave room.
    char name[32];
    for (int v = 0; v < kNumVoices; ++v) {
        VoiceParamIndices& p = e->voice_params[v];
        for (const VoiceParamName& row : kVoiceParamNames) {
            std::snprintf(name, sizeof name, "%s%s", EngineVoiceIds[v], row.suffix);
            // The member selector row.index is resolved before .* applies it to p. For the first
            // voice and first row this stores the row of "bd_tune" in p.tune.
            p.*row.index = row.choice ? engine_find_choice(name) : engine_find_param(name);
        }
        e->voice_out[v].velocity_gain = 1.0f;
        e->voice_out[v].fade = 1.0f;
        e->voice_out[v].fade_rate = 0.0f;
    }

    e->idx_sd_snappy = engine_find_param("sd_snappy");
    e->idx_gu_rate = engine_find_param("gu_rate");
    e->idx_master_drive = engine_find_param("master_drive");
    e->idx_volume = engine_find_param("volume");
    e->idx_vel_depth = engine_find_param("vel_depth");
    e->idx_comp = engine_find_param("comp");
    e->idx_rev_decay = engine_find_param("rev_decay");
    e->idx_rev_tone = engine_find_param("rev_tone");
    e->idx_rev_hpf = engine_find_param("rev_hpf");
    e->idx_rev_level = engine_find_param("rev_level");
    e->idx_dly_fdbk = engine_find_param("dly_fdbk");
    e->idx_dly_tone = engine_find_param("dly_tone");
    e->idx_dly_hpf = engine_find_param("dly_hpf");
    e->idx_dly_level = engine_find_param("dly_level");
    e->idx_dly_time = engine_find_choice("dly_time");
    e->idx_dly_pp = engine_find_choice("dly_pp");
    e->idx_master_dist = engine_find_choice("master_dist");
    e->idx_hat_choke = engine_find_choice("hat_choke");
    e->idx_rhy_style = engine_find_choice("rhy_style");
    e->idx_rhy_style2 = engine_find_choice("rhy_style2");
    e->idx_rhy_ab = engine_find_choice("rhy_ab");

    // A fixed seed makes the noise state start from the same point after every set-up and reset.
    e->noise_state = kNoiseSeed;

    const double rate = fs;
    engine_drum_init(&e->bd, &kBassDrumTemplate, rate);
    engine_drum_init(&e->lc, &kLowCongaTemplate, rate);
    engine_drum_init(&e->lb, &kLowBongoTemplate, rate);
    engine_drum_init(&e->hb, &kHiBongoTemplate, rate);
    engine_resonator_init(&e->rs, &kRimShotTemplate, rate);
    engine_resonator_init(&e->cl, &kClavesTemplate, rate);
    engine_noise_init(&e->cy, &kCymbalTemplate, rate, kCymbalCentreHz);
    engine_noise_init(&e->hh, &kHiHatTemplate, rate, 0.0);
    engine_noise_init(&e->ma, &kMaracasTemplate, rate, 0.0);
    engine_snare_init(&e->sd, rate);
    engine_metal_init(&e->mb, rate);
    engine_cowbell_init(&e->cb, rate);
    engine_guiro_init(&e->gu, rate);
    engine_tambourine_init(&e->tb, rate);

    // Everything differs from the "last" values, so the update sets it all.
    e->delay_a.tempo = kFallbackBpm;
    // This equals the tempo just set, so it is the -1 in last_dly_time, which no stored choice can
    // equal, that forces the first delay time to be computed.
    e->last_bpm = kFallbackBpm;
    e->last_rev_hpf = -1.0f;
    e->last_dly_hpf = -1.0f;
    e->last_dly_time = -1;
    engine_update_effects(e);

    engine_reverb_init(&e->reverb_left, fs, 0);
    engine_delay_init(&e->delay_a, fs);
    e->reverb_right.corner = e->reverb_left.corner;
    engine_reverb_init(&e->reverb_right, fs, kReverbRightSpread);
    // The effects update writes the delay corner to delay_a alone, so delay_b takes its copy here,
    // ahead of its own set-up call.
    e->delay_b.corner = e->delay_a.corner;
    engine_delay_init(&e->delay_b, fs);

    e->compressor.gain_db = 0.0f;
    e->compressor.envelope = 0.0f;
    e->active_mask = kAllVoicesMask;
    // The delay starts at its target time instead of gliding there.
    e->delay_a.smoothed = e->delay_a.delay_ms * 0.001f * fs;
}

// Clears all sound state but keeps the sample rate, parameters, choices, tempo and mutes. They are
// copied to the stack first, since the memset wipes the whole record.
void engine_reset(DrumEngine* e) {
    int32_t raw[kNumEngineParams];
    int32_t choices[kNumEngineChoices];
    std::memcpy(raw, e->raw, sizeof raw);
    std::memcpy(choices, e->choices, sizeof choices);
    const float fs = e->sample_rate;
    const float tempo = e->delay_a.tempo;
    const uint32_t mute = e->mute_mask;

    std::memset(static_cast<void*>(e), 0, sizeof(DrumEngine));
    engine_init(e, fs);

    for (int i = 0; i < kNumEngineParams; ++i) {
        e->raw[i] = raw[i];
        // The mapped values are not saved; they are derived again from the raw ones.
        e->values[i] = engine_param_value(i, raw[i]);
    }
    std::memcpy(e->choices, choices, sizeof choices);
    // The test fails for a record whose tempo was never set and is still 0; the fallback from
    // engine_init then stays.
    if (tempo > kTempoFloorBpm) e->delay_a.tempo = tempo;
    // engine_init ran this update with the default parameters, so it has to run again for the
    // restored ones. The delay time may move, which is why the smoothed delay is set once more
    // below.
    engine_update_effects(e);
    e->delay_a.smoothed = e->delay_a.delay_ms * 0.001f * fs;
    e->mute_mask = mute;
}

// Returns 1 when the name is known, even if the value was clamped or a tempo was ignored, and 0
// for an unknown name or a null engine or name.
int32_t engine_set_param(DrumEngine* e, const char* name, const char* text) {
    if (e == nullptr || name == nullptr) return 0;
    if (std::strcmp(name, "dly_bpm") == 0) {
        const float t = static_cast<float>(leading_number(text));
        // Exactly 20 is refused and 20.5 is taken. Text without a number, "default" included,
        // reads as 0 and leaves the tempo unchanged.
        if (t > kTempoFloorBpm) {
            e->delay_a.tempo = t;
            engine_update_effects(e);
        }
        return 1;
    }
    const bool want_default = text != nullptr && std::strcmp(text, "default") == 0;

    const int32_t i = engine_find_param(name);
    if (i >= 0) {
        const int32_t raw = want_default ? EngineParamTable[i].def : round_half_up(leading_number(text));
        // Examples: "63.5" stores 64, "200" stores 127 and "-3" stores 0.
        e->raw[i] = clamp_int(raw, 0, 127);
        e->values[i] = engine_param_value(i, e->raw[i]);
        engine_update_effects(e);
        return 1;
    }
    const int32_t c = engine_find_choice(name);
    if (c >= 0) {
        const int32_t v = want_default ? EngineChoiceTable[c].def : round_half_up(leading_number(text));
        // The clamp keeps the index inside the choice's range: with a count of 3, "7" stores 2.
        e->choices[c] = clamp_int(v, 0, EngineChoiceTable[c].count - 1);
        engine_update_effects(e);
        return 1;
    }
    return 0;
}

void engine_update_effects(DrumEngine* e) {
    // Any parameter change wakes the idle effects.
    e->reverb_left.idle = 0;
    e->reverb_right.idle = 0;
    e->delay_a.idle = 0;

    for (ReverbState* r : {&e->reverb_left, &e->reverb_right}) {
        r->decay = e->values[e->idx_rev_decay];
        r->tone = e->values[e->idx_rev_tone];
        r->level = e->values[e->idx_rev_level];
    }
    e->delay_a.feedback = e->values[e->idx_dly_fdbk];
    e->delay_a.tone = e->values[e->idx_dly_tone];
    e->delay_a.level = e->values[e->idx_dly_level];

    const float rev_hpf = e->values[e->idx_rev_hpf];
    // The coefficients are computed again just when the corner moves. The negated equality also
    // lets a NaN through as a change.
    if (!(rev_hpf == e->last_rev_hpf)) {
        for (ReverbState* r : {&e->reverb_left, &e->reverb_right}) {
            r->corner = rev_hpf;
            engine_highpass_coeffs(&r->highpass, rev_hpf, kSqrt2, e->sample_rate);
        }
        e->last_rev_hpf = rev_hpf;
    }
    const float dly_hpf = e->values[e->idx_dly_hpf];
    if (!(dly_hpf == e->last_dly_hpf)) {
        e->delay_a.corner = dly_hpf;
        engine_highpass_coeffs(&e->delay_a.highpass, dly_hpf, kSqrt2, e->sample_rate);
        e->last_dly_hpf = dly_hpf;
    }

    const int32_t on = (e->idx_dly_pp >= 0 && e->choices[e->idx_dly_pp] != 0) ? 1 : 0;
    // The right line is cleared on the switch from off to on, so echoes left from an earlier use
    // are not heard. Clearing it on every update would cut its echoes whenever any parameter
    // moved.
    if (on && !e->pingpong) {
        std::memset(e->delay_b.ring, 0, sizeof e->delay_b.ring);
        e->delay_b.fb_state = 0.0f;
    }
    e->pingpong = on;

    const int32_t c = e->choices[e->idx_dly_time];
    const float b = e->delay_a.tempo;
    // This early return skips all that follows, so work needed on every update must go above it.
    if (c == e->last_dly_time && b == e->last_bpm) return;
    const int32_t t = clamp_int(c, 0, 15);
    const float tempo = b > kTempoFloorBpm ? b : kFallbackBpm;
    const float ceiling = kDelayCeilingSamples / e->sample_rate;
    // One beat at 120 BPM is 500 ms. Four beats at 60 BPM would be 4000 ms, which the ceiling cuts
    // to about 1994 ms at 44,100 Hz.
    const float ms = EngineDelayBeats[t] * 60000.0f / tempo;
    e->delay_a.delay_ms = ms < ceiling ? ms : ceiling;
    // The tempo and choice are stored as read, before fallback and clamping, so that the
    // comparison above matches next time.
    e->last_bpm = b;
    e->last_dly_time = c;
}

void engine_set_mute_mask(DrumEngine* e, uint32_t mask) {
    // Bits beyond the fourteen voices are dropped.
    e->mute_mask = mask & kAllVoicesMask;
    for (int v = 0; v < kNumVoices; ++v) {
        if (e->mute_mask & (1u << v)) {
            start_fade(e, v);
        } else if (e->voice_out[v].fade_rate < 0.0f) {
            // Unmuting stops a running fade where it is.
            e->voice_out[v].fade_rate = 0.0f;
        }
    }
}

void engine_trigger(DrumEngine* e, int32_t voice, int32_t velocity, float gain) {
    if (voice < 0 || voice >= kNumVoices || velocity < 1) return;
    // A muted voice ignores the strike completely: no choke, no active bit and no change to its
    // fade.
    if (e->mute_mask & (1u << voice)) return;
    const int32_t v = velocity < 127 ? velocity : 127;
    // The depth blends between full strength and the played velocity. Velocity 64 gives 1 at depth
    // 0, about 0.75 at depth 0.5 and about 0.50 at depth 1.
    const float cv = 1.0f - (1.0f - static_cast<float>(v) * (1.0f / 127.0f)) * e->values[e->idx_vel_depth];

    e->active_mask |= 1u << voice;
    VoiceOutputState& o = e->voice_out[voice];
    // A new strike cancels a fade left by a mute or choke; without this the voice would stay
    // turned down.
    o.fade = 1.0f;
    o.fade_rate = 0.0f;
    // Above the knee the gain stops rising, but cv itself still goes to the voice model through
    // engine_voice_strike.
    o.velocity_gain = (cv < kVelocityKnee ? cv / kVelocityKnee : 1.0f) * gain;

    switch (e->choices[e->idx_hat_choke]) {
        case 1:  // MA/TB
            if (voice == kVoiceMa) choke(e, kVoiceTb);
            else if (voice == kVoiceTb) choke(e, kVoiceMa);
            break;
        case 2:  // All3
            if (voice == kVoiceHh || voice == kVoiceMa || voice == kVoiceTb) {
                // Each of the three silences the other two and never itself.
                for (int other : {kVoiceHh, kVoiceMa, kVoiceTb})
                    if (other != voice) choke(e, other);
            }
            break;
        default: break;
    }
    engine_voice_strike(e, voice, cv);
}

float engine_voice_output(DrumEngine* e, int v, float x) {
    VoiceStage st;
    // The stage is prepared afresh on every call, so this form handles one sample without the
    // caller keeping a VoiceStage.
    engine_voice_stage_prepare(e, v, &st);
    return engine_voice_stage(e, v, &st, x);
}

void engine_voice_strike(DrumEngine* e, int v, double cv) {
    // The tune and decay rows are used unchecked, so engine_init must have found both by name.
    const double ratio = tune_ratio(e, v);
    const double decay = e->values[e->voice_params[v].decay];
    switch (v) {
        case kVoiceBd: engine_drum_strike(&e->bd, ratio, decay, cv); break;
        // The snare takes the raw 0..127 setting here, whereas the guiro's extra argument below is
        // a mapped value.
        case kVoiceSd: engine_snare_strike(&e->sd, ratio, decay, e->raw[e->idx_sd_snappy], cv); break;
        case kVoiceRs: engine_resonator_strike(&e->rs, ratio, decay, cv); break;
        case kVoiceHh: engine_noise_strike(&e->hh, ratio, decay, cv); break;
        case kVoiceCy: engine_noise_strike(&e->cy, ratio, decay, cv); break;
        case kVoiceMa: engine_noise_strike(&e->ma, ratio, decay, cv); break;
        case kVoiceCl: engine_resonator_strike(&e->cl, ratio, decay, cv); break;
        case kVoiceHb: engine_drum_strike(&e->hb, ratio, decay, cv); break;
        case kVoiceLb: engine_drum_strike(&e->lb, ratio, decay, cv); break;
        case kVoiceLc: engine_drum_strike(&e->lc, ratio, decay, cv); break;
        case kVoiceCb: engine_cowbell_strike(&e->cb, ratio, decay, cv); break;
        case kVoiceTb: engine_tambourine_strike(&e->tb, ratio, decay, cv); break;
        case kVoiceGu: engine_guiro_strike(&e->gu, ratio, decay, e->values[e->idx_gu_rate], cv); break;
        case kVoiceMb: engine_metal_strike(&e->mb, ratio, decay, cv); break;
        default: break;
    }
}

bool engine_voice_is_sounding(const DrumEngine* e, int v) { return engine_voice_sounding_inline(e, v); }

double engine_voice_process(DrumEngine* e, int v, double noise) { return engine_voice_process_inline(e, v, noise); }

float engine_pan_position(const DrumEngine* e, int v) {
    const int32_t idx = e->voice_params[v].pan;
    if (idx < 0) return 0.0f;
    const int32_t raw = e->raw[idx];
    // There are 64 steps below centre and 63 above, so each side has its own divisor: raw 0 gives
    // -1, 64 gives 0 and 127 gives 1. A voice without a pan row sits at the centre.
    return raw >= 64 ? static_cast<float>(raw - 64) / 63.0f : static_cast<float>(raw - 64) / 64.0f;
}

uint32_t engine_rhythm_step(const DrumEngine* e, int32_t step, int32_t* accent) {
    // The lookup takes the rhy_ab choice between the two styles, so the argument order differs
    // from the order of the index fields.
    return engine_rhythm_lookup(e->choices[e->idx_rhy_style], e->choices[e->idx_rhy_ab], e->choices[e->idx_rhy_style2],
                                step, accent);
}
