// The loop render: its length, the folding of the tail onto the start, its stopping rules, the
// WAV bytes as outside readers (sox, sndfile-info) see them, and the render thread beside a
// live processor.
#include "exchange/FileHelpers.h"
#include "exchange/LoopRender.h"

#include "../support/busy_processor.h"
#include "../support/lane_edit.h"
#include "exchange_fixture.h"

#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace exchange_test;

// A processor whose output is a function of its own sample count, with a reported latency;
// it counts what the renderer asks of it.
class ScriptedProcessor final : public juce::AudioProcessor {
public:
    ScriptedProcessor(int latency, std::function<float(juce::int64 sample)> output)
        : AudioProcessor(BusesProperties().withOutput("Out", juce::AudioChannelSet::stereo())),
          script(std::move(output)) {
        setLatencySamples(latency);
    }

    const juce::String getName() const override { return "scripted"; }
    void prepareToPlay(double, int) override { ++prepared; }
    void releaseResources() override { ++released; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++samples) {
            const float value = script(samples);
            if (value != 0.0f)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch) buffer.setSample(ch, i, value * (ch + 1));
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    std::function<float(juce::int64)> script;
    juce::int64 samples = 0;
    int prepared = 0, released = 0;
};

constexpr double kRate = 44100.0;
constexpr juce::int64 kTwoSeconds = 88200;  // 1 bar at 120 BPM

class LoopRenderTest : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor live;
};

juce::String soxInfo(const juce::File& wav, const char* option) {
    return runTool({"sox", "--i", option, wav.getFullPathName()}).trim();
}

}  // namespace

TEST_F(LoopRenderTest, LatencyIsDroppedAndTheTailWrapsOntoTheStart) {
    // 64 samples of latency, then 2 s of loop at 0.5 and a 3 s tail at 0.25: the tail's first
    // 2 s land on the whole loop, its last second again on the first second.
    const juce::int64 latency = 64, tail = 3 * 44100;
    ScriptedProcessor copy(static_cast<int>(latency), [=](juce::int64 s) {
        const auto p = s - latency;
        return p < 0 ? 9.0f : p < kTwoSeconds ? 0.5f : p < kTwoSeconds + tail ? 0.25f : 0.0f;
    });
    const auto loop = renderPatternLoop(live, copy, kRate, 120.0, 1, nullptr);
    ASSERT_EQ(loop.getNumChannels(), 2);
    ASSERT_EQ(loop.getNumSamples(), kTwoSeconds);
    for (juce::int64 p : {juce::int64{0}, juce::int64{44099}, juce::int64{44100}, kTwoSeconds - 1}) {
        const float expected = p < 44100 ? 1.0f : 0.75f;
        EXPECT_FLOAT_EQ(loop.getSample(0, static_cast<int>(p)), expected) << p;
        EXPECT_FLOAT_EQ(loop.getSample(1, static_cast<int>(p)), 2.0f * expected) << p;
    }
    EXPECT_EQ(copy.prepared, 1);
    EXPECT_EQ(copy.released, 1);

    // The tail stops after half a second of silence, counted in whole blocks of 512.
    const auto quietBlocks = (22050 + 511) / 512;
    const auto tailBlocks = (tail + 511) / 512 + quietBlocks;
    EXPECT_EQ(copy.samples, latency + kTwoSeconds + tailBlocks * 512);
}

TEST_F(LoopRenderTest, TailStopsAfterHalfASecondOfSilenceOrAfterThirtySeconds) {
    ScriptedProcessor silentAfterLoop(0, [](juce::int64 s) { return s < kTwoSeconds ? 0.1f : 0.0f; });
    renderPatternLoop(live, silentAfterLoop, kRate, 120.0, 1, nullptr);
    EXPECT_EQ(silentAfterLoop.samples, kTwoSeconds + 44 * 512);  // 22,528 samples

    ScriptedProcessor neverSilent(0, [](juce::int64) { return 0.001f; });
    const auto loop = renderPatternLoop(live, neverSilent, kRate, 120.0, 1, nullptr);
    EXPECT_EQ(neverSilent.samples, kTwoSeconds + (30 * 44100 + 511) / 512 * 512);
    EXPECT_EQ(loop.getNumSamples(), kTwoSeconds);
}

TEST_F(LoopRenderTest, ImpossibleLengthsAndCancelGiveNoLoop) {
    ScriptedProcessor copy(0, [](juce::int64) { return 0.1f; });
    // 16 bars at 6 BPM last 640 s, beyond ten minutes: nothing is prepared.
    EXPECT_EQ(renderPatternLoop(live, copy, kRate, 6.0, 16, nullptr).getNumSamples(), 0);
    EXPECT_EQ(renderPatternLoop(live, copy, kRate, 1e12, 1, nullptr).getNumSamples(), 0);
    EXPECT_EQ(copy.prepared, 0);
    EXPECT_TRUE(encodeWav({}, kRate).isEmpty());

    const std::atomic<bool> cancel{true};
    EXPECT_EQ(renderPatternLoop(live, copy, kRate, 120.0, 1, &cancel).getNumSamples(), 0);
    EXPECT_EQ(copy.samples, 512) << "cancelled after the first block";
}

TEST_F(LoopRenderTest, WavIsStereoFloatOfTheLoopsLengthForOutsideReaders) {
    struct Row {
        int bars;
        double bpm, rate;
        juce::int64 samples;
    };
    const Row rows[] = {{1, 120.0, 44100.0, 88200}, {4, 97.5, 48000.0, 472615}, {3, 133.0, 96000.0, 519699}};
    const auto folder = freshFolder("loops");
    makeBusy(live);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        live.sequencer.setBpm(row.bpm);
        const auto copy = live.createRenderClone(row.bpm);
        const auto loop = renderPatternLoop(live, *copy, row.rate, row.bpm, row.bars, nullptr);
        ASSERT_EQ(loop.getNumSamples(), row.samples);
        EXPECT_GT(loop.getMagnitude(0, 0, loop.getNumSamples()), 0.01f);

        const auto bytes = encodeWav(loop, row.rate);
        const auto file = folder.getChildFile("loop " + juce::String(row.samples) + ".wav");
        ASSERT_TRUE(filehelpers::replaceWithData(file, bytes.getData(), bytes.getSize()));
        EXPECT_EQ(soxInfo(file, "-c"), "2");
        EXPECT_EQ(soxInfo(file, "-r"), juce::String(static_cast<int>(row.rate)));
        EXPECT_EQ(soxInfo(file, "-s"), juce::String(row.samples));
        EXPECT_EQ(soxInfo(file, "-b"), "32");
        EXPECT_EQ(soxInfo(file, "-e"), "Floating Point PCM");
        const auto info = runTool({"sndfile-info", file.getFullPathName()});
        EXPECT_TRUE(info.contains("IEEE_FLOAT")) << info;
        EXPECT_TRUE(info.contains("Frames      : " + juce::String(row.samples) + "\n")) << info;
    }
}

// A clave echoing through the delay and the reverb into the next bar. Played on and on, the sound settles
// into a cycle of one bar; the loop, its tail folded onto its start, is that cycle, so played
// end to start it continues across the seam exactly as inside, with no drop and no click.
TEST_F(LoopRenderTest, LoopIsTheSettledCycleOfThePattern) {
    live.sequencer.setLane(laneEdit(6, uint64_t{1} << 8));  // one clave in the middle of the bar
    live.sequencer.setEnabled(true);
    setPlain(live, "cl_rev", 127.0f);
    setPlain(live, "cl_dly", 127.0f);

    const auto copy = live.createRenderClone(120.0);
    const auto loop = renderPatternLoop(live, *copy, kRate, 120.0, 1, nullptr);
    const int n = loop.getNumSamples();
    ASSERT_EQ(n, kTwoSeconds);

    // The same pattern played for 16 bars.
    const auto endless = live.createRenderClone(120.0);
    endless->setPlayConfigDetails(0, 2, kRate, 512);
    endless->prepareToPlay(kRate, 512);
    const int latency = endless->getLatencySamples();
    const int total = 16 * n + latency;
    juce::AudioBuffer<float> played(2, total), block(2, 512);
    juce::MidiBuffer midi;
    for (int at = 0; at < total; at += 512) {
        const int count = std::min(512, total - at);
        block.setSize(2, count, false, false, true);
        block.clear();
        endless->processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch) played.copyFrom(ch, at, block, ch, 0, count);
    }
    const auto settled = [&](int ch, int i) { return played.getSample(ch, latency + 15 * n + i); };
    const auto worstAgainstSettled = [&](int bar, const juce::AudioBuffer<float>* loopBuffer, int length) {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i) {
                const float a =
                    loopBuffer != nullptr ? loopBuffer->getSample(ch, i) : played.getSample(ch, latency + bar * n + i);
                worst = std::max(worst, std::abs(a - settled(ch, i)));
            }
        return worst;
    };
    const float peak = played.getMagnitude(0, latency, total - latency);

    // By bar 14 the sound has settled into its cycle.
    EXPECT_LT(worstAgainstSettled(14, nullptr, n), peak * 1e-6f);

    // The first half of the bar holds no hit of its own, only the echoes of the bar before: the
    // first bar played has none of them, the loop has them folded in. (Only roughly: the copy
    // starts fresh, and its first hit sounds a few per cent quieter than a settled one.)
    const int half = n / 2;
    float echoes = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < half; ++i) echoes = std::max(echoes, std::abs(settled(ch, i)));
    EXPECT_GT(echoes, peak * 0.01f);
    EXPECT_GT(worstAgainstSettled(0, nullptr, half), echoes * 0.9f);
    EXPECT_LT(worstAgainstSettled(0, &loop, half), echoes * 0.1f);

    // Across the seam the loop continues as the settled play does: no jump beyond the
    // sample-to-sample steps around it.
    for (int ch = 0; ch < 2; ++ch) {
        float steepest = 0.0f;
        for (int i = n - 2000; i < n - 1; ++i)
            steepest = std::max(steepest, std::abs(loop.getSample(ch, i + 1) - loop.getSample(ch, i)));
        for (int i = 0; i < 2000; ++i)
            steepest = std::max(steepest, std::abs(loop.getSample(ch, i + 1) - loop.getSample(ch, i)));
        EXPECT_LE(std::abs(loop.getSample(ch, 0) - loop.getSample(ch, n - 1)), 1.5f * steepest) << ch;
    }
}

// The render copy runs on its own thread while the live processor goes on processing: the live
// output is sample for sample that of a twin that renders nothing. (Runs under ThreadSanitizer.)
TEST(RenderThreadTest, LiveOutputIsUntouchedWhileARenderRuns) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor live, twin;
    for (auto* p : {&live, &twin}) {
        makeBusy(*p);
        p->setPlayConfigDetails(0, 2, 48000.0, 512);
        p->prepareToPlay(48000.0, 512);
    }
    const auto copy = live.createRenderClone(120.0);

    std::atomic<bool> done{false};
    juce::AudioBuffer<float> loop;
    std::thread render([&] {
        loop = renderPatternLoop(live, *copy, 48000.0, 120.0, 16, nullptr);
        done = true;
    });

    juce::AudioBuffer<float> a(2, 512), b(2, 512);
    juce::MidiBuffer midiA, midiB;
    int blocks = 0, differing = 0;
    for (; blocks < 3000 && (blocks < 200 || !done); ++blocks) {
        a.clear();
        b.clear();
        live.processBlock(a, midiA);
        twin.processBlock(b, midiB);
        midiA.clear();
        midiB.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i) differing += a.getSample(ch, i) != b.getSample(ch, i) ? 1 : 0;
    }
    render.join();
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(loop.getNumSamples(), 16 * 2 * 48000);
    EXPECT_GT(a.getMagnitude(0, 0, 512) + loop.getMagnitude(0, 0, loop.getNumSamples()), 0.0f);
}
