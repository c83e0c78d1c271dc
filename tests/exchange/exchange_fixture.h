// Shared pieces of the file-exchange tests: fresh folders under the temporary HOME, the outside
// tools (python3-mido, sox), processors in a known state, and a message loop on which JUCE's own
// file chooser window is driven (../support/file_chooser.h), which needs an X display
// (xvfb-run -a).
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>

#include "../support/file_chooser.h"
#include "../support/message_pump.h"
#include "../support/window_manager_atoms.h"
#include "exchange/FileExchange.h"
#include "processor/TamboroProcessor.h"

namespace exchange_test {

inline juce::File freshFolder(const juce::String& name) {
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name);
    folder.deleteRecursively();
    EXPECT_TRUE(folder.createDirectory().wasOk());
    return folder;
}

// Runs an outside program and returns what it printed; fails the test when it cannot run or
// reports an error.
inline juce::String runTool(const juce::StringArray& command) {
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut)) {
        ADD_FAILURE() << "cannot run " << command.joinIntoString(" ");
        return {};
    }
    const auto output = process.readAllProcessOutput();
    EXPECT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ") << "\n" << output;
    return output;
}

// The outside MIDI reader and writer (Debian's python3-mido).
inline juce::String mido(const juce::String& verb, const juce::File& path) {
    return runTool({"/usr/bin/python3", TAMBORO_MIDO_TOOL, verb, path.getFullPathName()});
}

inline juce::String replyText(const juce::var& reply) { return reply["msg"].toString(); }

inline juce::String presetText(TamboroProcessor& processor) {
    const auto preset = processor.createPresetXml();
    return preset != nullptr ? preset->toString() : juce::String();
}

inline SequencerPattern editPattern(TamboroProcessor& processor) {
    const std::lock_guard<std::mutex> lock(processor.sequencer.editMutex);
    return processor.sequencer.editPattern;
}

inline void setPlain(TamboroProcessor& processor, const juce::String& id, float value) {
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float plain(TamboroProcessor& processor, const juce::String& id) {
    return processor.parameters.getRawParameterValue(id)->load();
}

// Every host parameter at a value of its own, away from its default.
inline void scrambleParameters(TamboroProcessor& processor, int seed) {
    juce::Random random(seed);
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() != "fill") ranged->setValueNotifyingHost(random.nextFloat());
}

inline bool& loopStopped() {
    static bool stopped = false;
    return stopped;
}

inline void stopLoop() { loopStopped() = true; }

// Runs the message loop until stopLoop() or the time is up; true when it was stopped. Unlike
// JUCE's runDispatchLoop, it can run again afterwards.
inline bool runLoop(int timeoutMs) {
    loopStopped() = false;
    return pumpUntil([] { return loopStopped(); }, timeoutMs);
}

// One reply of the service, counted.
struct Reply {
    int calls = 0;
    juce::var value;

    FileExchange::Completion catcher(bool stopsLoop = false) {
        return [this, stopsLoop](const juce::var& v) {
            ++calls;
            value = v;
            if (stopsLoop) stopLoop();
        };
    }
    juce::String text() const { return replyText(value); }
};

// Each step runs on a message loop of its own, which ends with stopLoop().
class MessageLoopTest : public ::testing::Test {
protected:
    void runSteps(std::function<void()> firstStep, int timeoutMs = 30000) {
        juce::MessageManager::callAsync(std::move(firstStep));
        ASSERT_TRUE(runLoop(timeoutMs)) << "the loop never ended";
    }

    WindowManagerAtoms windowManagerAtoms;  // before anything of JUCE's connects
    juce::ScopedJuceInitialiser_GUI gui;
};

}  // namespace exchange_test
