// The processor's pattern snapshot and the MIDI file dragged out of the editor.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

#include "processor/TamboroProcessor.h"
#include "../processor/processor_fixture.h"

namespace {

class PatternExportTest : public ::testing::Test {
protected:
    // What the processor sees after a host block that gave a position (or none).
    void simulateHost(bool position, double bpm) {
        // Writes the values straight into the processor, so a test can set up a host's answer
        // without rendering a block.
        processor->sequencer.hostPositionFlag.store(position);
        processor->hostBpm.store(bpm);
    }

    // Declared before the processor because members are destroyed in reverse order: JUCE's message
    // system has to outlive the processor that uses it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TamboroProcessor> processor = std::make_unique<TamboroProcessor>();
};

// Note numbers of the note-ons in a written file's note track.
std::vector<int> noteOns(const juce::File& file) {
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    // The false argument stops JUCE from adding note-offs of its own, so the tracks are read as
    // written.
    EXPECT_TRUE(midi.readFrom(stream, false));
    std::vector<int> notes;
    // A file without exactly two tracks gives an empty list, which then fails the caller's
    // comparison.
    if (midi.getNumTracks() == 2)
        for (const auto* holder : *midi.getTrack(1))
            if (holder->message.isNoteOn()) notes.push_back(holder->message.getNoteNumber());
    return notes;
}

TEST_F(PatternExportTest, DefaultPatternGivesFourteenEmptySixteenthLanes) {
    const auto snapshot = processor->getPatternSnapshot();
    EXPECT_EQ(snapshot.bpm, 120.0);
    EXPECT_EQ(snapshot.swing, 0.5);
    EXPECT_EQ(snapshot.capacity, 64);
    EXPECT_FALSE(snapshot.pitchEnabled);
    ASSERT_EQ(snapshot.lanes.size(), 14u);
    for (const auto& lane : snapshot.lanes) {
        // The snapshot carries all 64 stored steps although the lane plays 16; the length is given
        // separately.
        EXPECT_EQ(lane.steps, std::vector<uint8_t>(64, 0));
        EXPECT_EQ(lane.velocities, std::vector<uint8_t>(64, 110));
        EXPECT_TRUE(lane.pitches.empty());
        EXPECT_EQ(lane.channel, 0);
        EXPECT_EQ(lane.length, 16);
        // Beats are quarter notes, so a sixteenth is 0.25.
        EXPECT_EQ(lane.stepBeats, 0.25);
        EXPECT_TRUE(lane.swing);
    }
}

TEST_F(PatternExportTest, StepsReadOnOrAccentedFromTheEditedPattern) {
    // Step 63 lies beyond the length of 12 and must still appear in the snapshot. Step 3 is both
    // on and accented, while step 7 has an accent but is not on.
    auto edit = laneEdit(2, (1ull << 0) | (1ull << 3) | (1ull << 63), 5, 12, (1ull << 3) | (1ull << 7));
    edit.hasVelocities = true;
    // Velocities run from 1 to 64, a different one for each step, so a shifted or swapped entry
    // would show.
    for (int k = 0; k < 64; ++k) edit.velocities[k] = static_cast<uint8_t>(1 + k);
    processor->sequencer.setLane(edit);  // no block has run: only the edited pattern holds it

    const auto snapshot = processor->getPatternSnapshot();
    const auto& shot = snapshot.lanes[2];
    std::vector<uint8_t> steps(64, 0);
    steps[0] = 1;
    steps[3] = 2;
    steps[63] = 1;  // an accent without its step (7) was never stored
    // The values are 0 for off, 1 for on and 2 for accented.
    EXPECT_EQ(shot.steps, steps);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(shot.velocities[k], 1 + k);
    EXPECT_EQ(shot.length, 12);
    EXPECT_EQ(shot.stepBeats, 0.125);
    EXPECT_EQ(snapshot.lanes[1].steps, std::vector<uint8_t>(64, 0));
}

TEST_F(PatternExportTest, RateGivesStepBeatsAndSwing) {
    struct Case {
        int rate;
        double beats;
        bool swing;
    };
    // The triplet rates are two thirds of a straight step: 1/3 against 0.5, and 1/6 against 0.25.
    // Swing applies to the straight eighths, sixteenths and thirty-seconds, not to quarters or
    // triplets.
    const Case cases[] = {{0, 1.0, false}, {1, 0.5, true},        {2, 1.0 / 3.0, false},
                          {3, 0.25, true}, {4, 1.0 / 6.0, false}, {5, 0.125, true}};
    processor->sequencer.setSwing(0.75);
    // The rate doubles as the lane number, so one snapshot shows all six rates side by side.
    for (const auto& c : cases) processor->sequencer.setLane(laneEdit(c.rate, 1, c.rate));
    const auto snapshot = processor->getPatternSnapshot();
    EXPECT_EQ(snapshot.swing, 0.75);
    for (const auto& c : cases) {
        EXPECT_EQ(snapshot.lanes[c.rate].stepBeats, c.beats) << c.rate;
        EXPECT_EQ(snapshot.lanes[c.rate].swing, c.swing) << c.rate;
    }
}

TEST_F(PatternExportTest, HostTempoCountsOnlyWithHostPosition) {
    struct Case {
        bool position;
        double hostBpm, expected;
    };
    // A host tempo of 0 is passed over even when the host gives a position, and the pattern's own
    // 133 is used.
    const Case cases[] = {{true, 98.5, 98.5}, {false, 98.5, 133.0}, {true, 0.0, 133.0}};
    processor->sequencer.setBpm(133.0);
    for (const auto& c : cases) {
        simulateHost(c.position, c.hostBpm);
        EXPECT_EQ(processor->getPatternSnapshot().bpm, c.expected) << c.position << " " << c.hostBpm;
    }
}

TEST_F(PatternExportTest, DragFileIsNamedByTempoRoundedHalfToEven) {
    struct Case {
        bool position;
        double hostBpm;
        const char* name;
    };
    // The two halves show the rule: 98.5 goes down to 98 and 99.5 goes up to 100, the even
    // neighbour in both cases.
    const Case cases[] = {
        {true, 98.5, "Tamboro pattern 98 BPM.mid"},
        {true, 99.5, "Tamboro pattern 100 BPM.mid"},
        {true, 140.6, "Tamboro pattern 141 BPM.mid"},
        {false, 98.5, "Tamboro pattern 120 BPM.mid"},  // no host position: the pattern's tempo
    };
    for (const auto& c : cases) {
        simulateHost(c.position, c.hostBpm);
        const juce::File file(processor->writePatternMidiFile());
        EXPECT_EQ(file.getFileName(), c.name);
        EXPECT_TRUE(file.existsAsFile()) << c.name;
        EXPECT_EQ(file.getParentDirectory(), processor->midiExportFolder);
    }
}

TEST_F(PatternExportTest, DragFolderIsPrivateAndGoesWithTheProcessor) {
    const juce::File file(processor->writePatternMidiFile());
    const auto folder = file.getParentDirectory();
    EXPECT_EQ(folder.getParentDirectory(), juce::File::getSpecialLocation(juce::File::tempDirectory));
    const auto name = folder.getFileName();
    ASSERT_TRUE(name.startsWith("Quorvane Tamboro "));
    const auto digits = name.fromFirstOccurrenceOf("Quorvane Tamboro ", false, false);
    // containsOnly is true for an empty text, so the check for at least one digit has to stand
    // beside it.
    EXPECT_TRUE(digits.isNotEmpty() && digits.containsOnly("0123456789abcdef")) << name;

    // The second processor lives at the same time as the first, so a shared folder name would be
    // noticed.
    TamboroProcessor other;
    EXPECT_NE(juce::File(other.writePatternMidiFile()).getParentDirectory(), folder);

    // Destroying the processor has to remove the folder with the file still in it. The folder
    // variable is a path of its own and stays usable.
    processor.reset();
    EXPECT_FALSE(folder.exists());
}

TEST_F(PatternExportTest, TwoDragsLeaveOnlyTheSecondFile) {
    const juce::File first(processor->writePatternMidiFile());
    // The new tempo changes the file name from 120 to 90 BPM. With an unchanged name, the second
    // file would simply replace the first and say nothing about the clean-up.
    processor->sequencer.setBpm(90.0);
    const juce::File second(processor->writePatternMidiFile());
    EXPECT_EQ(second.getParentDirectory(), first.getParentDirectory());
    // Folders are counted too, so nothing of any kind may be left next to the new file.
    const auto files = processor->midiExportFolder.findChildFiles(juce::File::findFilesAndDirectories, false);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].getFileName(), "Tamboro pattern 90 BPM.mid");
}

TEST_F(PatternExportTest, HiHatNoteFollowsTheNoteMap) {
    const std::pair<float, int> cases[] = {{1.0f, 46}, {0.0f, 39}};
    // Only the first step of lane 3 is on, so the written file must hold exactly one note-on.
    processor->sequencer.setLane(laneEdit(3, 1));
    for (const auto& [noteMap, note] : cases) {
        tamboro_test::setRaw(*processor, "note_map", noteMap);
        EXPECT_EQ(noteOns(juce::File(processor->writePatternMidiFile())), std::vector<int>{note}) << noteMap;
    }
}

TEST_F(PatternExportTest, FolderThatCannotBeMadeGivesNoPath) {
    // TemporaryFile only picks a path, so the file is created by hand. Since a plain file stands
    // where the parent folder should be, no folder can be made below it.
    juce::TemporaryFile blocker;
    ASSERT_TRUE(blocker.getFile().create().wasOk());
    processor->midiExportFolder = blocker.getFile().getChildFile("export");
    // The failure is reported as an empty path.
    EXPECT_EQ(processor->writePatternMidiFile(), juce::String());
}

}  // namespace
