// The built Tamboro.vst3 as a host loads it: through JUCE's VST3 hosting code, at 44.1 kHz and
// 512-sample blocks. Null when the bundle holds no plug-in or it does not load.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin() {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, TAMBORO_VST3_BUNDLE);

    if (types.isEmpty()) return nullptr;

    juce::String error;
    return format.createInstanceFromDescription(*types[0], 44100.0, 512, error);
}
