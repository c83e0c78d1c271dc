// Shared pieces of the processor tests: a processor fixture, a host play head,
// block rendering with MIDI in and out, and a reference engine driven the way
// the processor drives its own.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "processor/TamboroProcessor.h"
#include "../support/lane_edit.h"

namespace tamboro_test {

// A host play head. When `follow` is set, the quarter-note position moves
// with the rendered samples at `bpm`, starting from `startPpq`.
class HostPlayHead : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override {
        if (!givesPosition) return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (bpm) info.setBpm(*bpm);
        if (ppq) info.setPpqPosition(*ppq);
        return info;
    }

    bool givesPosition = true;
    bool playing = true;
    juce::Optional<double> bpm;
    juce::Optional<double> ppq;
    bool follow = false;
    double startPpq = 0.0;
};

struct TimedMidi {
    int64_t position;
    juce::MidiMessage message;
};

struct Rendered {
    std::vector<float> left, right;
    std::vector<TimedMidi> midi;  // MIDI output, positions counted from the first rendered sample

    std::vector<int64_t> noteOnPositions(int note = -1) const {
        std::vector<int64_t> positions;
        for (const auto& event : midi)
            if (event.message.isNoteOn() && (note < 0 || event.message.getNoteNumber() == note))
                positions.push_back(event.position);
        return positions;
    }
};

inline void setRaw(TamboroProcessor& processor, const char* id, float raw) {
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
}

// Renders `total` samples in blocks of `block` through the main output
// (`channels` channels), with MIDI input events at absolute sample positions.
inline Rendered renderBlocks(TamboroProcessor& processor, int64_t total, int block,
                             const std::vector<TimedMidi>& input = {}, HostPlayHead* head = nullptr, int channels = 2) {
    Rendered out;
    processor.setPlayHead(head);
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    const double rate = processor.sampleRate;
    for (int64_t start = 0; start < total; start += block) {
        const int n = static_cast<int>(std::min<int64_t>(block, total - start));
        buffer.setSize(channels, n, false, false, true);
        midi.clear();
        for (const auto& event : input)
            if (event.position >= start && event.position < start + n)
                midi.addEvent(event.message, static_cast<int>(event.position - start));
        if (head != nullptr && head->follow && head->bpm)
            head->ppq = head->startPpq + static_cast<double>(start) / rate * *head->bpm / 60.0;
        processor.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i) {
            out.left.push_back(buffer.getSample(0, i));
            if (channels > 1) out.right.push_back(buffer.getSample(1, i));
        }
        for (const auto meta : midi) out.midi.push_back({start + meta.samplePosition, meta.getMessage()});
    }
    processor.setPlayHead(nullptr);
    return out;
}

// An engine set up exactly as a freshly prepared processor sets up its own:
// reset, every parameter sent once, the tempo and the mute mask.
class ReferenceEngine {
public:
    explicit ReferenceEngine(const TamboroProcessor& processor, double tempo = 120.0, uint32_t muteMask = 0) {
        engine_init(engine.get(), 44100.0f);
        engine_reset(engine.get());
        for (const auto& slot : processor.engineSlots) {
            char text[16];
            std::snprintf(text, sizeof text, "%ld", std::lrint(slot.value->load()));
            engine_set_param(engine.get(), slot.id.c_str(), text);
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(static_cast<float>(tempo)));
        engine_set_param(engine.get(), "dly_bpm", text);
        engine_set_mute_mask(engine.get(), muteMask);
    }

    void trigger(int voice, int velocity, float gain = 1.0f) { engine_trigger(engine.get(), voice, velocity, gain); }

    // Stereo mix up to (not including) absolute sample `end`.
    void renderTo(int64_t end) {
        while (static_cast<int64_t>(left.size()) < end) {
            float l = 0.0f, r = 0.0f;
            engine_render_stereo(engine.get(), &l, &r, nullptr, 0, 1);
            left.push_back(l);
            right.push_back(r);
        }
    }

    // The same through the multi renderer: the mix without `mask`, and one voice's own signal.
    void renderMultiTo(int64_t end, uint32_t mask, int voice) {
        float frame[kNumVoices];
        while (static_cast<int64_t>(left.size()) < end) {
            float l = 0.0f, r = 0.0f;
            engine_render_multi(engine.get(), &l, &r, frame, mask, 1);
            left.push_back(l);
            right.push_back(r);
            voiceSignal.push_back(frame[voice]);
        }
    }

    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine{engine_create(), engine_destroy};
    std::vector<float> left, right, voiceSignal;
};

struct Trigger {
    int64_t position;  // host sample
    int voice, velocity;
    float gain;
};

// What the processor should put out for triggers at host samples: at 44.1 kHz
// the engine itself; at other rates the engine read through a plain linear
// interpolator, one output at a time, whose phase starts at 1 - 44100 / rate.
inline std::vector<float> expectedOutput(ReferenceEngine& reference, double rate, int64_t total,
                                         const std::vector<Trigger>& triggers, bool rightChannel = false) {
    const double ratio = 44100.0 / rate;
    double phase = 1.0 - ratio;
    float previous = 0.0f, current = 0.0f;
    std::vector<float> out;
    for (int64_t k = 0; k < total; ++k) {
        for (const auto& t : triggers)
            if (t.position == k) reference.trigger(t.voice, t.velocity, t.gain);
        float l = 0.0f, r = 0.0f;
        if (rate == 44100.0) {
            engine_render_stereo(reference.engine.get(), &l, &r, nullptr, 0, 1);
            out.push_back(rightChannel ? r : l);
            continue;
        }
        phase += ratio;
        while (phase >= 1.0) {
            previous = current;
            engine_render_stereo(reference.engine.get(), &l, &r, nullptr, 0, 1);
            current = rightChannel ? r : l;
            phase -= 1.0;
        }
        out.push_back(static_cast<float>(previous + (current - previous) * phase));
    }
    return out;
}

inline juce::MidiMessage noteOn(int note, int velocity = 100, int channel = 1) {
    return juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity));
}

class ProcessorTest : public ::testing::Test {
protected:
    void prepare(double rate, int block = 512) { processor->prepareToPlay(rate, block); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TamboroProcessor> processor = std::make_unique<TamboroProcessor>();
};

}  // namespace tamboro_test
