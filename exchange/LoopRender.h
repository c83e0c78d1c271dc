#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quorvane {
class Kq8;
}

// The pattern rendered offline into a seamless loop, and the loop as WAV bytes. Runs on the
// render thread, on a private render copy of the processor that nothing else uses meanwhile.

// Plays the copy's pattern for `bars` bars of 4/4 at `bpm`, then lets it ring until it falls
// silent (at most 30 s) and folds that tail onto the start of the loop, so each repetition
// carries the ringing of the one before. Returns 2 channels of exactly the loop's length, or
// an empty buffer when the loop would be empty or longer than ten minutes, or when `cancel`
// is set (checked after every block).
juce::AudioBuffer<float> renderPatternLoop(quorvane::Kq8& live, juce::AudioProcessor& copy, double sampleRate,
                                           double bpm, int bars, const std::atomic<bool>* cancel);

// A RIFF/WAVE file of 32-bit floating-point samples; empty for an empty buffer or a failed write.
juce::MemoryBlock encodeWav(const juce::AudioBuffer<float>& loop, double sampleRate);
