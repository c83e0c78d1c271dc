/*
 * Renders a pattern into a loop whose ringing end is already mixed into its start, and packs such
 * a buffer into WAV bytes. The render keeps one running frame position that begins at minus the
 * latency, and foldIn turns it into a place in the loop. The pattern pass ends with that position
 * exactly at the loop length, so the tail pass carries on from the loop's first frame.
 */
#include "exchange/LoopRender.h"

#include "processor/Kq8.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace {
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr double longestLoopSeconds = 600.0;
constexpr double longestTailSeconds = 30.0;
constexpr double quietSeconds = 0.5;
constexpr float quietLevel = 0.000001f;

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Adds the block to the loop, starting at position p (negative positions are the processor's
// latency and are dropped) and wrapping at the loop's end.
void foldIn(juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& block, juce::int64& p) {
    const auto n = (juce::int64)loop.getNumSamples();

    // The remainder is taken only from p = 0 on, since % of a negative number would index before
    // the buffer. With n = 192000, p = 192005 adds to frame 5.
    for (int i = 0; i < block.getNumSamples(); ++i, ++p)
        if (p >= 0)
            for (int ch = 0; ch < numChannels; ++ch) loop.getWritePointer(ch)[p % n] += block.getReadPointer(ch)[i];
}

float peakOf(const juce::AudioBuffer<float>& block) {
    if (block.hasBeenCleared()) return 0.0f;

    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch) peak = juce::jmax(peak, block.getMagnitude(ch, 0, block.getNumSamples()));

    return peak;
}
}  // namespace

juce::AudioBuffer<float> renderPatternLoop(quorvane::Kq8& live, juce::AudioProcessor& copy, double sampleRate,
                                           double bpm, int bars, const std::atomic<bool>* cancel) {
    // Two bars at 120 BPM and 48000 Hz give 2 * 4 * 60 / 120 * 48000 = 192000 frames.
    const auto n = (juce::int64)std::llrint(bars * 4 * 60.0 / bpm * sampleRate);

    if (!(n > 0) || n > (juce::int64)(sampleRate * longestLoopSeconds)) return {};

    copy.setPlayConfigDetails(0, numChannels, sampleRate, blockSize);
    copy.prepareToPlay(sampleRate, blockSize);
    const auto latency = (juce::int64)copy.getLatencySamples();

    juce::AudioBuffer<float> loop(numChannels, (int)n);
    loop.clear();
    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::MidiBuffer midi;

    // The pattern itself: its own sequencer makes the notes.
    juce::int64 p = -latency;

    // Running latency frames past n makes up for those dropped at the start. Only the last block
    // can be shorter than 512.
    for (auto remaining = n + latency; remaining > 0;) {
        const auto count = (int)juce::jmin(remaining, (juce::int64)blockSize);
        block.setSize(numChannels, count, false, false, true);
        block.clear();
        copy.processBlock(block, midi);
        midi.clear();
        foldIn(loop, block, p);

        if (cancelled(cancel)) return {};

        remaining -= count;
    }

    // The tail: no new notes, and what still rings wraps onto the start of the loop until it
    // has been quiet for half a second.
    live.stopRenderClone(&copy);
    const auto maxTail = (juce::int64)(sampleRate * longestTailSeconds);
    const auto quietNeeded = (juce::int64)(sampleRate * quietSeconds);
    juce::int64 quiet = 0, rendered = 0;

    while (maxTail > 0 && quiet < quietNeeded) {
        block.setSize(numChannels, blockSize, false, false, true);
        block.clear();
        copy.processBlock(block, midi);
        midi.clear();
        foldIn(loop, block, p);
        // One louder block restarts the count, so a short gap between echoes does not end the
        // tail. At 48000 Hz the 24000 quiet frames take 47 blocks.
        quiet = peakOf(block) < quietLevel ? quiet + blockSize : 0;

        if (cancelled(cancel)) return {};

        rendered += blockSize;

        if (rendered >= maxTail) break;
    }

    copy.releaseResources();
    return loop;
}

juce::MemoryBlock encodeWav(const juce::AudioBuffer<float>& loop, double sampleRate) {
    juce::MemoryBlock bytes;

    if (loop.getNumSamples() == 0 || loop.getNumChannels() == 0) return bytes;

    auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
    // At 32 bits the samples are floating point, so sums above 1.0 from the folded tail are stored
    // unclipped.
    std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
        stream.get(), sampleRate, (unsigned int)loop.getNumChannels(), 32, {}, 0));

    if (writer == nullptr) return {};

    stream.release();  // the writer owns it now

    const auto written = writer->writeFromAudioSampleBuffer(loop, 0, loop.getNumSamples());
    writer.reset();  // completes the header

    if (!written) return {};

    return bytes;
}
