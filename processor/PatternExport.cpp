// The sequencer's pattern as a snapshot for the file services, and the MIDI
// file the user drags out of the editor. Message thread.
#include "processor/TamboroProcessor.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include "exchange/MidiPatternFile.h"

namespace {

constexpr uint8_t kStepOn = 1;
constexpr uint8_t kStepAccented = 2;

}  // namespace

PatternSnapshot TamboroProcessor::getPatternSnapshot() {
    // The pattern as last edited on the page, not the audio thread's copy.
    const SequencerPattern pattern = [this] {
        const std::lock_guard<std::mutex> lock(sequencer.editMutex);
        return sequencer.editPattern;
    }();

    PatternSnapshot snapshot;
    snapshot.bpm = isHostTempoInUse() ? hostBpm.load() : pattern.bpm;
    snapshot.swing = pattern.swing;
    snapshot.capacity = kMaxSteps;
    snapshot.pitchEnabled = false;
    snapshot.lanes.reserve(kNumLanes);
    for (int i = 0; i < kNumLanes; ++i) {
        PatternSnapshotLane lane;
        lane.steps.reserve(kMaxSteps);
        for (int k = 0; k < kMaxSteps; ++k) {
            const uint64_t bit = uint64_t{1} << k;
            lane.steps.push_back((pattern.steps[i] & bit) == 0     ? 0
                                 : (pattern.accents[i] & bit) != 0 ? kStepAccented
                                                                   : kStepOn);
        }
        lane.velocities.assign(std::begin(pattern.velocities[i]), std::end(pattern.velocities[i]));
        lane.length = pattern.lengths[i];
        lane.stepBeats = SequencerRateTable[pattern.rates[i]];
        lane.swing = pattern.rates[i] % 2 == 1;  // eighths, sixteenths and thirty-seconds swing
        snapshot.lanes.push_back(std::move(lane));
    }
    return snapshot;
}

juce::String TamboroProcessor::writePatternMidiFile() {
    // One private folder per processor, named at its first export; the destructor removes it.
    if (midiExportFolder.getFullPathName().isEmpty())
        midiExportFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("Quorvane Tamboro " +
                                             juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));

    // The folder holds only the latest drag's file, which stays for the drop target to read.
    midiExportFolder.deleteRecursively(false);
    if (midiExportFolder.createDirectory().failed()) return {};

    const PatternSnapshot snapshot = getPatternSnapshot();
    const juce::MemoryBlock bytes =
        patternToMidi(snapshot, [this](int voice) { return getNoteForVoice(voice, isGmNoteMapOn()); });
    if (bytes.isEmpty()) return {};

    // The tempo in the name rounds halves to even: 98.5 BPM gives "98".
    const auto tempo = static_cast<juce::int64>(std::nearbyint(snapshot.bpm));
    const auto file = midiExportFolder.getChildFile("Tamboro pattern " + juce::String(tempo) + " BPM.mid");
    return file.replaceWithData(bytes.getData(), bytes.getSize()) ? file.getFullPathName() : juce::String();
}
