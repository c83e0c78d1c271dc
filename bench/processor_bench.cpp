// Processor block cost at 48 kHz under a busy pattern: every lane playing, the
// preset rhythm on, reverb, ping-pong delay, master distortion and compressor
// on. Reported as the real-time factor for 64, 256 and 1024-sample blocks.
#include <benchmark/benchmark.h>

#include "processor/TamboroProcessor.h"

namespace {

constexpr double kRate = 48000.0;

void setParam(TamboroProcessor& p, const char* id, float value) {
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

void BM_ProcessBlock(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI gui;
    const int blockSize = static_cast<int>(state.range(0));
    TamboroProcessor p;
    for (int lane = 0; lane < kNumLanes; ++lane) {
        LaneEdit edit;
        edit.lane = lane;
        edit.steps = ~0ull;
        edit.accents = 0x1111111111111111ull;
        p.sequencer.setLane(edit);
    }
    p.sequencer.setEnabled(true);
    p.sequencer.start();
    setParam(p, "rhy_mode", 1.0f);
    setParam(p, "dly_pp", 1.0f);
    setParam(p, "master_dist", 3.0f);
    setParam(p, "master_drive", 30.0f);
    setParam(p, "comp", 80.0f);
    for (const char* id : {"sd_rev", "hh_rev", "cy_rev", "cl_dly", "cb_dly", "tb_rev", "mb_dly"}) setParam(p, id, 60.0f);
    p.prepareToPlay(kRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int64_t samples = 0;
    for (auto _ : state) {
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        samples += blockSize;
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlock)->Arg(64)->Arg(256)->Arg(1024)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
