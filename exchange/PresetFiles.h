#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quorvane {
class Kq8;
}

// Preset files (".tmbrpreset": every parameter and the pattern) and sound files (".tmbrsound":
// one voice's parameters). Both are XML under the same header, the root element "Quorvane"
// naming the format generation, the product and the kind of file. Message thread only.

// Preset and sound files larger than this are never read.
constexpr juce::int64 maxExchangeFileBytes = 4194304;

// A new header root for "preset" or "sound".
std::unique_ptr<juce::XmlElement> makeFileHeader(const juce::String& kind);

// Parses file text and checks its header. On failure returns nothing and sets error to
// "Not a Tamboro <word>", "Made by a newer Tamboro" or "Damaged <word>".
std::unique_ptr<juce::XmlElement> openFileHeader(const juce::String& text, const juce::String& kind,
                                                 const juce::String& word, juce::String& error);

// The processor's parameter with exactly this ID, or nullptr.
juce::RangedAudioParameter* findParameterById(juce::AudioProcessor& processor, const juce::String& id);

// The preset file text of the current state; empty when the processor gives no preset element.
juce::String presetToXml(quorvane::Kq8& processor);

// Applies preset file text; returns the error text, empty on success. Nothing changes on error.
juce::String applyPresetText(quorvane::Kq8& processor, const juce::String& text);

// The sound file text of one voice; empty for an index outside the voices.
juce::String soundToXml(quorvane::Kq8& processor, int voice);

// Applies sound file text to the voice it names, each value as a host gesture, or nothing at
// all. error is empty on success, and voice then holds the index of that voice.
void applySoundXml(juce::String& error, quorvane::Kq8& processor, const juce::String& text, int& voice);
