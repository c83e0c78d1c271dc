// Processor block cost at 48 kHz under a busy pattern: every lane playing at
// all six rates with accents and fills, the preset rhythm layered on, reverb,
// ping-pong delay, master distortion and compressor on. Reported as the
// real-time factor for 64, 256 and 1024-sample blocks.
#include <benchmark/benchmark.h>

#include "tests/support/busy_processor.h"

namespace {

constexpr double kRate = 48000.0;

void BM_ProcessBlock(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    const int blockSize = static_cast<int>(state.range(0));
    TamboroProcessor p;
    makeBusy(p);
    p.prepareToPlay(kRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int64_t samples = 0;
    for (auto _ : state) {
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        samples += blockSize;
    }
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlock)->Arg(64)->Arg(256)->Arg(1024)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
