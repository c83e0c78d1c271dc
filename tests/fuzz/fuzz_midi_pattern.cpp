// libFuzzer target: any bytes read as a MIDI pattern file. The result is either one of the
// import errors or a grid of the asked size with a whole number of bars.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>

#include "exchange/MidiPatternFile.h"
#include "processor/VoiceTable.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const juce::MemoryBlock bytes(data, size);
    const bool gm = size > 0 && (data[size - 1] & 1) != 0;
    const auto result = midiToPattern(bytes, 14, 64, gm, [](int note, bool map) { return voiceForNote(note, map); });

    if (result.error.isNotEmpty()) {
        check(result.error == "Not a MIDI file" || result.error == "MIDI timing not in beats" ||
              result.error == "No Tamboro notes in the file");
        check(result.steps.empty() && result.velocities.empty());
        return 0;
    }

    check(result.length == 16 || result.length == 32 || result.length == 48 || result.length == 64);
    check(result.steps.size() == 14 && result.velocities.size() == 14);
    check(result.tempo >= 0.0 && std::isfinite(result.tempo));
    int placed = 0;
    for (size_t lane = 0; lane < 14; ++lane) {
        check(result.steps[lane].size() == 64 && result.velocities[lane].size() == 64);
        for (size_t k = 0; k < 64; ++k) {
            const auto step = result.steps[lane][k];
            const auto velocity = result.velocities[lane][k];
            check(step <= 2 && velocity >= 1 && velocity <= 127);
            check(step == 0 || static_cast<int>(k) < result.length);
            placed += step != 0 ? 1 : 0;
        }
    }
    check(result.noteCount >= placed);
    return 0;
}
