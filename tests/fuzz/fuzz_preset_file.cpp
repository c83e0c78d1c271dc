// libFuzzer target: any bytes opened as a preset file and as a sound file on one processor.
// A refused file must change nothing; an accepted one leaves every parameter within range.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "../support/fuzz_session.h"
#include "exchange/FileHelpers.h"
#include "exchange/PresetFiles.h"
#include "processor/TamboroProcessor.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Every parameter value and the pattern's lanes: what a load may change.
std::vector<double> stateOf(TamboroProcessor& processor) {
    // Values go in by a fixed order, so two snapshots of one processor compare with == entry by
    // entry. Any new field a load may change has to be added here to be watched.
    std::vector<double> state;
    for (auto* parameter : processor.getParameters()) state.push_back(parameter->getValue());
    // Held until the return, so the lanes, swing and accent amount all come from one moment of the
    // pattern.
    const std::lock_guard<std::mutex> lock(processor.sequencer.editMutex);
    const auto& pattern = processor.sequencer.editPattern;
    for (int lane = 0; lane < kNumLanes; ++lane) {
        state.push_back(static_cast<double>(pattern.steps[lane]));
        state.push_back(static_cast<double>(pattern.accents[lane]));
        state.push_back(pattern.lengths[lane]);
        state.push_back(pattern.rates[lane]);
        for (const auto velocity : pattern.velocities[lane]) state.push_back(velocity);
    }
    state.push_back(pattern.swing);
    state.push_back(pattern.accentAmount);
    return state;
}

void checkRanges(TamboroProcessor& processor) {
    for (auto* parameter : processor.getParameters()) {
        const auto value = parameter->getValue();
        // Written as two passing comparisons, so a NaN fails both and aborts too.
        check(value >= 0.0f && value <= 1.0f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept, so each input starts from the state the previous one
    // left.
    static FuzzSession session;
    auto& processor = session.processor;
    const auto text = filehelpers::textFromBytes(juce::MemoryBlock(data, size));

    const auto before = stateOf(processor);
    const auto presetError = applyPresetText(processor, text);
    // A closed list: a new or reworded message aborts the run until it is added here.
    check(presetError.isEmpty() || presetError == "Not a Tamboro preset" || presetError == "Damaged preset" ||
          presetError == "Made by a newer Tamboro");
    if (presetError.isNotEmpty()) check(stateOf(processor) == before);

    // Taken anew because an accepted preset has just changed the state.
    const auto beforeSound = stateOf(processor);
    juce::String soundError;
    int voice = -1;
    applySoundXml(soundError, processor, text, voice);
    // Both directions count: an error with a valid voice aborts, and so does success that leaves
    // voice at -1.
    check(soundError.isEmpty() == (voice >= 0 && voice < processor.getNumVoices()));
    if (soundError.isNotEmpty()) check(stateOf(processor) == beforeSound);

    checkRanges(processor);
    return 0;
}
