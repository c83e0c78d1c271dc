// Shared pieces of the state and kit tests: a processor whose kit library is a
// fresh temporary folder, and helpers that move state documents in and out.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>
#include <vector>

#include "exchange/KitFiles.h"
#include "processor/TamboroProcessor.h"

namespace tamboro_state_test {

// Gives tests a way to read and change a processor's parameters and pattern, and to turn its state
// into a blob or XML and back. The XML helpers are built on the blob helpers, so edited documents
// enter through setStateInformation in JUCE's binary envelope, as a saved state does. StateTest
// owns the temporary kit folder and a first processor, and makes further ones that use the same
// folder.
inline float raw(const TamboroProcessor& processor, const juce::String& id) {
    return processor.parameters.getRawParameterValue(id)->load();
}

// setValueNotifyingHost expects a normalised value, hence the conversion: in a linear range of 0
// to 127, 64 becomes about 0.504. A failed ASSERT leaves this helper but not the calling test.
inline void setRaw(TamboroProcessor& processor, const juce::String& id, float value) {
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The copy is made before the lock is released. The mutex is not recursive, so the caller must not
// already hold it.
inline SequencerPattern editPattern(TamboroProcessor& processor) {
    const std::lock_guard<std::mutex> lock(processor.sequencer.editMutex);
    return processor.sequencer.editPattern;
}

inline juce::MemoryBlock stateBlob(TamboroProcessor& processor) {
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

inline std::unique_ptr<juce::XmlElement> stateXml(TamboroProcessor& processor) {
    const auto blob = stateBlob(processor);
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

inline void loadBlob(TamboroProcessor& processor, const juce::MemoryBlock& blob) {
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

inline void loadXml(TamboroProcessor& processor, const juce::XmlElement& xml) {
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    loadBlob(processor, blob);
}

inline juce::XmlElement* sequencerOf(juce::XmlElement& state) { return state.getChildByName("SEQUENCER"); }

// Returns the first child with this id, whatever its tag, or null; the document keeps ownership.
inline juce::XmlElement* paramOf(juce::XmlElement& state, const juce::String& id) {
    return state.getChildByAttribute("id", id);
}

inline std::unique_ptr<juce::XmlElement> readFixture(const char* name) {
    return juce::parseXML(juce::File(TAMBORO_TEST_FIXTURES).getChildFile(name));
}

// Records which parameters were set and which were set inside a gesture, by parameter id.
class ParameterLog : public juce::AudioProcessorListener {
public:
    // Registers itself by address and keeps a reference, so the log must be destroyed before the
    // processor it observes.
    explicit ParameterLog(TamboroProcessor& observed) : processor(observed) { processor.addListener(this); }
    ~ParameterLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { changed.add(idOf(index)); }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
        gestures.add(idOf(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::StringArray changed, gestures;

private:
    juce::String idOf(int index) const {
        return dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index])->getParameterID();
    }

    TamboroProcessor& processor;
};

class StateTest : public ::testing::Test {
protected:
    StateTest() {
        kitsFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("tamboro-state-test-" +
                                       juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        kitsFolder.createDirectory();
        // Comes last because makeProcessor hands over the folder's path, which has to be set by
        // then.
        processor = makeProcessor();
    }

    ~StateTest() override {
        // The processor goes first, so it no longer exists when its kit folder is deleted.
        processor.reset();
        kitsFolder.deleteRecursively(false);
    }

    // Every processor of a test shares the test's kit library.
    std::unique_ptr<TamboroProcessor> makeProcessor() {
        auto made = std::make_unique<TamboroProcessor>();
        made->kitsFolder = kitsFolder.getFullPathName();
        return made;
    }

    void writeKit(const juce::String& name, const std::vector<KitValue>& values) {
        auto folder = kitsFolder.getFullPathName();
        ASSERT_TRUE(kitfiles::save(folder, name, values)) << name;
    }

    // The byte count leaves out the terminating zero, and the block copies the bytes, so it
    // outlives the text.
    juce::MemoryBlock kitFileBytes(const juce::String& name, const std::vector<KitValue>& values) {
        const auto text = kitfiles::toJson(name, values);
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Declared first so that JUCE is initialised before the other members and shut down after
    // them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File kitsFolder;
    std::unique_ptr<TamboroProcessor> processor;
};

}  // namespace tamboro_state_test
