// Shared pieces of the state-object and tick tests: processors as each wrapper makes them, an
// update checker that never goes online, and small readers of juce::var objects.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

namespace editor_state_test {
// A processor as the given wrapper creates it; busesAsStandalone gives it the standalone
// program's single output bus. The module's shared update thread is let go at once.
inline std::unique_ptr<TamboroProcessor> makeProcessor(juce::AudioProcessor::WrapperType wrapper,
                                                       bool busesAsStandalone) {
    const auto saved = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType =
        busesAsStandalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_VST3;
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
    auto processor = std::make_unique<TamboroProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = saved;
    processor->updateCheck.reset();
    return processor;
}

// An update checker whose thread is never started; tests publish its answer by hand.
inline std::shared_ptr<quorvane::Kq10> offlineChecker() {
    quorvane::UpdateCheckConfig config;
    config.url = "http://127.0.0.1:9/";
    config.settingsFile = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("unused.settings");
    return std::make_shared<quorvane::Kq10>(config);
}

inline void setRaw(TamboroProcessor& processor, const juce::String& id, float raw) {
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
}

inline juce::StringArray keysOf(const juce::var& object) {
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties()) keys.add(property.name.toString());

    return keys;
}

inline bool has(const juce::var& object, const char* key) {
    return object.getDynamicObject() != nullptr && object.getDynamicObject()->hasProperty(key);
}

inline juce::var member(const juce::var& object, const char* key) { return object.getProperty(key, {}); }
}  // namespace editor_state_test
