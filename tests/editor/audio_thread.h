// The processor rendered in real time on a thread of its own, as an audio device would.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "processor/TamboroProcessor.h"

namespace editor_test {
// Renders the processor in real time on a thread of its own, as an audio device would, and
// keeps the loudest output sample.
class AudioThread {
public:
    explicit AudioThread(TamboroProcessor& p) : processor(p) {
        processor.prepareToPlay(44100.0, 512);
        thread = std::thread([this] { run(); });
    }

    ~AudioThread() {
        running = false;
        thread.join();
        processor.releaseResources();
    }

    std::atomic<float> peak{0.0f};

private:
    void run() {
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;

        while (running) {
            buffer.clear();
            midi.clear();
            processor.processBlock(buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                peak = juce::jmax(peak.load(), buffer.getMagnitude(channel, 0, buffer.getNumSamples()));

            std::this_thread::sleep_for(std::chrono::milliseconds(11));
        }
    }

    TamboroProcessor& processor;
    std::atomic<bool> running{true};
    std::thread thread;
};
}  // namespace editor_test
