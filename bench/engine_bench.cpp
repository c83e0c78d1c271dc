// Engine render cost: a busy mix (every voice re-triggered each sixteenth note
// at 120 BPM, all effects on), single voice hits as the voice preview renders
// them, and an idle engine. Reported as samples a second and as the real-time
// factor at 44,100 Hz.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <cstdio>
#include <vector>

#include "engine/engine.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 64;
constexpr double kSixteenthSamples = kRate * 60.0 / 120.0 / 4.0;  // 5,512.5

// Denormals are flushed, as the processor's block processing does.
void flushDenormals() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

struct EngineHolder {
    DrumEngine* e = engine_create();
    EngineHolder() {
        flushDenormals();
        engine_init(e, static_cast<float>(kRate));
    }
    ~EngineHolder() { engine_destroy(e); }
};

void setBusyMix(DrumEngine* e) {
    static const char* const sends[] = {"sd", "rs", "hh", "cy", "ma", "cl", "hb", "lb", "lc", "cb", "tb", "gu", "mb"};
    char name[32];
    for (const char* id : sends) {
        std::snprintf(name, sizeof name, "%s_rev", id);
        engine_set_param(e, name, "40");
        std::snprintf(name, sizeof name, "%s_dly", id);
        engine_set_param(e, name, "30");
    }
    engine_set_param(e, "dly_pp", "1");
    engine_set_param(e, "master_dist", "3");
    engine_set_param(e, "master_drive", "30");
    engine_set_param(e, "comp", "80");
    engine_set_param(e, "sd_drive", "20");
    engine_set_param(e, "sd_dist_type", "6");
}

void report(benchmark::State& state, int64_t samples) {
    state.SetItemsProcessed(samples);
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}

void BM_BusyMix(benchmark::State& state) {
    EngineHolder h;
    setBusyMix(h.e);
    float left[kBlock], right[kBlock];
    double nextHit = 0.0, position = 0.0;
    int64_t samples = 0;
    for (auto _ : state) {
        if (position >= nextHit) {
            for (int v = 0; v < kNumVoices; ++v) engine_trigger(h.e, v, 100, 1.0f);
            nextHit += kSixteenthSamples;
        }
        engine_render_stereo(h.e, left, right, nullptr, 0, kBlock);
        benchmark::DoNotOptimize(left[0]);
        position += kBlock;
        samples += kBlock;
    }
    report(state, samples);
}
BENCHMARK(BM_BusyMix)->MinTime(1.0);

// One hit of each voice in turn as the editor's voice preview renders it:
// engine reset, full level, mono in 256-sample pieces until the voice retires.
void BM_VoicePreview(benchmark::State& state) {
    EngineHolder h;
    constexpr int kPiece = 256;
    constexpr int kMaxSamples = 88200;
    std::vector<float> mono(kPiece), frames(kPiece * kNumVoices);
    char name[32];
    int64_t samples = 0;
    int voice = 0;
    for (auto _ : state) {
        engine_reset(h.e);
        std::snprintf(name, sizeof name, "%s_level", EngineVoiceIds[voice]);
        engine_set_param(h.e, name, "127");
        engine_set_mute_mask(h.e, 0);
        engine_trigger(h.e, voice, 127, 1.0f);
        for (int start = 0; start < kMaxSamples && (h.e->active_mask & (1u << voice)) != 0; start += kPiece) {
            engine_render_mono(h.e, mono.data(), nullptr, frames.data(), 0, kPiece);
            samples += kPiece;
        }
        benchmark::DoNotOptimize(frames[0]);
        voice = (voice + 1) % kNumVoices;
    }
    report(state, samples);
}
BENCHMARK(BM_VoicePreview)->MinTime(1.0);

void BM_Idle(benchmark::State& state) {
    EngineHolder h;
    float left[kBlock], right[kBlock];
    engine_render_stereo(h.e, left, right, nullptr, 0, kBlock);  // retire the voices, let effects idle
    int64_t samples = 0;
    for (auto _ : state) {
        engine_render_stereo(h.e, left, right, nullptr, 0, kBlock);
        benchmark::DoNotOptimize(left[0]);
        samples += kBlock;
    }
    report(state, samples);
}
BENCHMARK(BM_Idle)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
