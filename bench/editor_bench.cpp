// The editor's per-frame and per-gesture work: one tick payload with every parameter changed
// and with nothing changed (goals 0.2 ms and 0.02 ms of a 16.7 ms frame), the state object,
// one voice preview per voice at its default and at its longest decay (goal 4 ms, so a knob
// drag redraws its waveform inside one frame) and a layered rhythm written out as lanes.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/RhythmLanes.h"
#include "editor/StateObject.h"
#include "editor/TickEvent.h"
#include "editor/VoicePreview.h"
#include "engine/engine.h"
#include "processor/TamboroProcessor.h"

namespace {

void BM_TickAllParametersChanged(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    TickCaches caches(static_cast<size_t>(processor.getParameters().size()));
    juce::uint32 now = 0;
    for (auto _ : state) {
        caches.invalidateForNewPage();
        juce::var payload;
        benchmark::DoNotOptimize(buildTick(processor, caches, now += 17, payload));
    }
}
BENCHMARK(BM_TickAllParametersChanged)->Unit(benchmark::kMicrosecond);

void BM_TickNothingChanged(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    TickCaches caches(static_cast<size_t>(processor.getParameters().size()));
    juce::uint32 now = 0;
    juce::var first;
    buildTick(processor, caches, now, first);
    for (auto _ : state) {
        juce::var payload;
        benchmark::DoNotOptimize(buildTick(processor, caches, now += 17, payload));
    }
}
BENCHMARK(BM_TickNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_StateObject(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    const juce::var ui(new juce::DynamicObject());
    const juce::var kits(new juce::DynamicObject());
    for (auto _ : state) benchmark::DoNotOptimize(buildStateObject(processor, 1152, ui, false, kits));
}
BENCHMARK(BM_StateObject)->Unit(benchmark::kMicrosecond);

// Argument: voice * 2 + (1 for the longest decay).
void BM_VoicePreview(benchmark::State& state) {
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine{engine_create(), engine_destroy};
    engine_init(engine.get(), 44100.0f);
    const int voice = static_cast<int>(state.range(0) / 2);
    std::string request = std::to_string(voice);
    if (state.range(0) % 2) request += std::string("|") + EngineVoiceIds[voice] + "_decay=127";
    state.SetLabel(std::string(EngineVoiceIds[voice]) + (state.range(0) % 2 ? " longest decay" : " default"));
    const juce::String text(request);
    for (auto _ : state) benchmark::DoNotOptimize(renderVoicePreview(engine.get(), text, 400));
}
BENCHMARK(BM_VoicePreview)->DenseRange(0, 2 * kNumVoices - 1)->Unit(benchmark::kMillisecond);

void BM_RhythmLanesPair(benchmark::State& state) {
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine{engine_create(), engine_destroy};
    engine_init(engine.get(), 44100.0f);
    const juce::Array<juce::var> args{11, 1, 1};  // Rock 1 B over the waltz: 144 ticks
    for (auto _ : state) benchmark::DoNotOptimize(rhythmLanesReply(engine.get(), args));
}
BENCHMARK(BM_RhythmLanesPair)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
