// The processor as the file services see it: voices, note maps, the pattern
// snapshot, the preset element and offline render copies, plus the processor's
// own juce::AudioProcessor side for parameters, state and block processing.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "processor/PatternSnapshot.h"

namespace quorvane {

class Kq8 {
public:
    virtual ~Kq8() = default;

    virtual juce::AudioProcessor& getAudioProcessor() = 0;
    virtual std::unique_ptr<juce::XmlElement> createPresetXml() = 0;
    virtual bool applyPresetXml(const juce::XmlElement& preset) = 0;
    virtual int getNumVoices() const = 0;
    virtual juce::String getVoiceId(int voice) const = 0;
    virtual juce::String getVoiceName(int voice) const = 0;
    virtual juce::StringArray getVoiceParameterIds(int voice) const = 0;
    virtual PatternSnapshot getPatternSnapshot() = 0;
    virtual bool isHostTempoInUse() const = 0;
    virtual bool isGmNoteMapOn() const = 0;
    virtual int getNoteForVoice(int voice, bool gm) const = 0;
    virtual int getVoiceForNote(int note, bool gm) const = 0;
    virtual std::unique_ptr<juce::AudioProcessor> createRenderClone(double bpm) = 0;
    // Stops the transport of a processor made by createRenderClone; anything else is left alone.
    virtual void stopRenderClone(juce::AudioProcessor* clone) = 0;
};

}  // namespace quorvane
