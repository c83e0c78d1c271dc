// Loop render speed under a busy pattern (every lane at all six rates with accents and fills,
// the preset rhythm layered on, every effect on), at 48 kHz, as a multiple of real time for 4
// and 16 bars at 120 BPM, the tail included. And the message thread's share of a "wav"
// command: making the render copy and starting its thread, never the render itself.
#include <benchmark/benchmark.h>

#include "exchange/FileExchange.h"
#include "exchange/LoopRender.h"
#include "tests/support/busy_processor.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;

void BM_LoopRender(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    const int bars = static_cast<int>(state.range(0));
    TamboroProcessor live;
    makeBusy(live);
    live.sequencer.setBpm(kBpm);

    double audioSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = live.createRenderClone(kBpm);
        state.ResumeTiming();
        const auto loop = renderPatternLoop(live, *copy, kRate, kBpm, bars, nullptr);
        benchmark::DoNotOptimize(loop.getReadPointer(0)[0]);
        audioSeconds += loop.getNumSamples() / kRate;
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    // Loop seconds delivered per second of rendering (the tail's rendering counts as cost).
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopRender)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What the page's "wav" call costs the message thread before it returns.
void BM_WavCommandOnTheMessageThread(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor live;
    makeBusy(live);
    const juce::Array<juce::var> command{juce::var("wav"), juce::var(16)};

    for (auto _ : state) {
        auto files = std::make_unique<FileExchange>(live, nullptr);
        files->handleCommand(command, [](const juce::var&) {});
        state.PauseTiming();
        files.reset();  // cancels the render after its current block and joins the thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WavCommandOnTheMessageThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
