// Shared pieces of the editor tests: a processor as the VST3 wrapper makes it, its editor with
// its real web view, and calls of the web functions as the page makes them. The message loop
// runs through pumpUntil and pumpFor (../support/message_pump.h).
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

#include "../support/message_pump.h"
#include "editor/TamboroEditor.h"
#include "editor/UiSettings.h"
#include "processor/TamboroProcessor.h"

namespace editor_test {
// One answer of a web function, counted.
struct Answer {
    int calls = 0;
    juce::var value;
};

inline std::unique_ptr<TamboroProcessor> makePluginProcessor() {
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<TamboroProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    processor->updateCheck.reset();
    return processor;
}

inline juce::var objectFrom(const juce::String& json) { return juce::JSON::parse(json); }

inline juce::File uiSettingsFile() { return uisettings::getOptions().getDefaultFile(); }

// A processor and its editor, as a host opens it; the UI settings file starts absent.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiSettingsFile().deleteFile();
        processor = makePluginProcessor();
        openEditor();
    }

    void TearDown() override {
        editor.reset();
        processor.reset();
    }

    void openEditor() {
        editor.reset();
        editor.reset(dynamic_cast<TamboroEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
    }

    // Calls a web function with the arguments as the page sends them.
    Answer call(const juce::String& name, const std::vector<juce::var>& list = {}) {
        juce::Array<juce::var> args;

        for (const auto& item : list) args.add(item);

        auto answer = std::make_shared<Answer>();
        editor->callWebFunction(name, args, [answer](const juce::var& v) {
            ++answer->calls;
            answer->value = v;
        });
        return *answer;
    }

    float value(const char* id) const { return processor->parameters.getParameter(id)->getValue(); }

    SequencerPattern pattern() const {
        const std::lock_guard<std::mutex> lock(processor->sequencer.editMutex);
        return processor->sequencer.editPattern;
    }

    std::unique_ptr<TamboroProcessor> processor;
    std::unique_ptr<TamboroEditor> editor;
};
}  // namespace editor_test
