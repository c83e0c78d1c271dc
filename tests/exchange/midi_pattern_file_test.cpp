// The pattern as a MIDI file, read back with JUCE's own MIDI file reader:
// layout, bar count, tempo, note ticks with swing, velocities and event order.
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

#include "exchange/MidiPatternFile.h"

namespace {

// Lanes keep the default length, step size and swing of PatternSnapshotLane unless a test sets
// them. The vectors hold 64 entries whatever the lane's length, so a test can place a step beyond
// that length. Velocity 110 is the number seen in the expected note texts below.
PatternSnapshot emptySnapshot(double bpm = 120.0, double swing = 0.5) {
    PatternSnapshot snapshot;
    snapshot.bpm = bpm;
    snapshot.swing = swing;
    for (int i = 0; i < 14; ++i) {
        PatternSnapshotLane lane;
        lane.steps.assign(64, 0);
        lane.velocities.assign(64, 110);
        snapshot.lanes.push_back(lane);
    }
    return snapshot;
}

int plainNote(int lane) { return 36 + lane; }

// The false passed to readFrom stops JUCE from adding missing note-offs, so the tests see only
// what was written. The stream reads the caller's bytes without copying them; a temporary passed
// in lives until the call is over, and the returned file has its own messages.
juce::MidiFile readBack(const juce::MemoryBlock& bytes, int* fileType = nullptr) {
    juce::MemoryInputStream stream(bytes, false);
    juce::MidiFile file;
    EXPECT_TRUE(file.readFrom(stream, false, fileType));
    return file;
}

// One text per event: "<tick> <what>", notes as "on|off ch<channel> <note> <velocity>".
std::vector<std::string> describe(const juce::MidiMessageSequence& track) {
    std::vector<std::string> events;
    for (const auto* holder : track) {
        const auto& m = holder->message;
        // Notes are judged by their raw bytes because JUCE's isNoteOff also accepts a note-on with
        // velocity 0. Here such an event would read "on", so the text shows which form was
        // written.
        const uint8_t* raw = m.getRawData();
        std::string what;
        if (m.isTrackNameEvent()) {
            what = "name " + m.getTextFromTextMetaEvent().toStdString();
        } else if (m.isTempoMetaEvent()) {
            // Bytes 0 to 2 are the meta marker, type and length; the tempo follows, high byte
            // first. 07 a1 20 gives 500000.
            what = "tempo " + std::to_string((raw[3] << 16) | (raw[4] << 8) | raw[5]);
        } else if (m.isTimeSignatureMetaEvent()) {
            int numerator = 0, denominator = 0;
            m.getTimeSignatureInfo(numerator, denominator);
            what = "time " + std::to_string(numerator) + "/" + std::to_string(denominator);
        } else if (m.isEndOfTrackMetaEvent()) {
            what = "end";
        } else {
            what = std::string((raw[0] & 0xf0) == 0x90   ? "on"
                               : (raw[0] & 0xf0) == 0x80 ? "off"
                                                         : "other") +
                   " ch" + std::to_string(m.getChannel()) + " " + std::to_string(raw[1]) + " " + std::to_string(raw[2]);
        }
        events.push_back(std::to_string(static_cast<int>(m.getTimeStamp())) + " " + what);
    }
    return events;
}

// Ticks of the note-ons (or note-offs) of the note track.
std::vector<int> noteTicks(const juce::MidiFile& file, bool on) {
    // Track 1 holds the notes, track 0 the tempo. Ticks come back in file order, lanes mixed.
    std::vector<int> ticks;
    for (const auto* holder : *file.getTrack(1))
        if (on ? holder->message.isNoteOn() : holder->message.isNoteOff())
            ticks.push_back(static_cast<int>(holder->message.getTimeStamp()));
    return ticks;
}

// Relies on the end-of-track event being kept as the last event of the sequence. The track must
// not be empty.
int endTick(const juce::MidiMessageSequence& track) {
    return static_cast<int>(track.getEventPointer(track.getNumEvents() - 1)->message.getTimeStamp());
}

// Value 1 is a plain hit, 2 an accent. Steps index the 64-entry vector directly, so they must stay
// below 64.
void setSteps(PatternSnapshotLane& lane, const std::vector<int>& steps, uint8_t value = 1) {
    for (int k : steps) lane.steps[k] = value;
}

TEST(MidiPatternFile, EmptyPatternIsOneBarOfMetaEvents) {
    int fileType = 0;
    const auto file = readBack(patternToMidi(emptySnapshot(), plainNote), &fileType);
    EXPECT_EQ(fileType, 1);
    EXPECT_EQ(file.getTimeFormat(), 96);
    ASSERT_EQ(file.getNumTracks(), 2);
    EXPECT_EQ(describe(*file.getTrack(0)),
              (std::vector<std::string>{"0 name Tamboro", "0 tempo 500000", "0 time 4/4", "384 end"}));
    EXPECT_EQ(describe(*file.getTrack(1)), (std::vector<std::string>{"0 name Tamboro drums", "384 end"}));
}

TEST(MidiPatternFile, BarsCoverTheLongestLaneThatPlays) {
    struct Case {
        int length;
        double stepBeats;
        int step;
        int bars;
    };
    const Case cases[] = {
        {16, 0.25, 0, 1},                                              // one bar of sixteenths
        {16, 0.25 + 1e-13, 15, 1},                                     // a hair over four beats is still one bar
        {17, 0.25, 16, 2},         {24, 0.25, 0, 2}, {64, 0.5, 0, 8},  // 32 beats of eighths
        {64, 1.0, 63, 16},                                             // the longest lane a pattern holds
        {64, 1.5, 0, 16},                                              // longer lanes are cut at 16 bars
        {8, 1.0, 20, 1},                                               // a step past the lane's length never plays
    };
    for (const auto& c : cases) {
        auto snapshot = emptySnapshot();
        auto& lane = snapshot.lanes[4];
        lane.length = c.length;
        lane.stepBeats = c.stepBeats;
        setSteps(lane, {c.step});
        const auto file = readBack(patternToMidi(snapshot, plainNote));
        // Both tracks must end on the same tick, including the one without notes.
        EXPECT_EQ(endTick(*file.getTrack(0)), c.bars * 384) << c.length << " x " << c.stepBeats;
        EXPECT_EQ(endTick(*file.getTrack(1)), c.bars * 384) << c.length << " x " << c.stepBeats;
    }
}

// The value is 60,000,000 / BPM, rounded. 3 BPM would need 20,000,000, above the three-byte limit
// of 16,777,215, and 0 BPM, which can't be divided by, is expected to give that same limit.
TEST(MidiPatternFile, TempoIsMicrosecondsPerQuarterNote) {
    const std::pair<double, int> cases[] = {
        {120.0, 500000}, {97.5, 615385}, {1000.0, 60000}, {2000.0, 60000},  // limited to 1000 BPM
        {3.0, 16777215},                                                    // slower than three bytes can hold
        {0.0, 16777215},
    };
    for (const auto& [bpm, microseconds] : cases) {
        const auto file = readBack(patternToMidi(emptySnapshot(bpm), plainNote));
        EXPECT_EQ(describe(*file.getTrack(0))[1], "0 tempo " + std::to_string(microseconds)) << bpm;
    }
}

// A swung step on an odd position is late by (2 x swing - 1) of a step, and the position is
// counted through the whole file, not within the lane. With three steps and swing 0.75 the second
// pass starts at position 3, so its hit falls at 72 + 12 = 84, while the third pass at position 6
// stays on 144.
TEST(MidiPatternFile, StepTicksFollowSwingAndTheFileEnd) {
    struct Case {
        const char* what;
        int length;
        double stepBeats;
        bool laneSwings;
        double swing;
        std::vector<int> steps;
        std::vector<int> ons, offs;
    };
    // The 80-step lane makes a file of 5 bars although it cycles at 64, so its hit returns at 64 x
    // 24 = 1536. With 13 steps of 0.3 beats, the second pass starts at 374.4 ticks; swing adds
    // 14.4 and takes it past 384. In the one-step case, 383.6 rounds to 384, the end itself, and
    // is dropped too. In the last case the hit at 380 would end at 386 and is cut to 384.
    const Case cases[] = {
        {"straight sixteenths", 16, 0.25, true, 0.5, {0, 1, 15}, {0, 24, 360}, {6, 30, 366}},
        {"swing 0.66 puts odd steps 7.68 ticks late", 16, 0.25, true, 0.66, {1, 2, 3}, {32, 48, 80}, {38, 54, 86}},
        {"triplets never swing", 12, 1.0 / 3.0, false, 0.75, {0, 1, 2}, {0, 32, 64}, {6, 38, 70}},
        {"an odd cycle swings other steps on each pass",
         3,
         0.25,
         true,
         0.75,
         {0},
         {0, 84, 144, 228, 288, 372},
         {6, 90, 150, 234, 294, 378}},
        {"the cycle repeats to the end of the file", 24, 0.25, true, 0.5, {0, 20}, {0, 480, 576}, {6, 486, 582}},
        {"a lane longer than 64 steps cycles at 64", 80, 0.25, true, 0.5, {0}, {0, 1536}, {6, 1542}},
        {"a step swung past the end is dropped", 13, 0.3, true, 0.75, {0}, {0}, {6}},
        {"the same step unswung stays", 13, 0.3, false, 0.75, {0}, {0, 374}, {6, 380}},
        {"a step rounding onto the end is dropped", 1, 383.6 / 96.0, false, 0.5, {0}, {0}, {6}},
        {"the last note-off is held at the end",
         1,
         0.99,
         false,
         0.5,
         {0},
         {0, 95, 190, 285, 380},
         {6, 101, 196, 291, 384}},
    };
    for (const auto& c : cases) {
        auto snapshot = emptySnapshot(120.0, c.swing);
        auto& lane = snapshot.lanes[0];
        lane.length = c.length;
        lane.stepBeats = c.stepBeats;
        lane.swing = c.laneSwings;
        setSteps(lane, c.steps);
        const auto file = readBack(patternToMidi(snapshot, plainNote));
        EXPECT_EQ(noteTicks(file, true), c.ons) << c.what;
        EXPECT_EQ(noteTicks(file, false), c.offs) << c.what;
    }
}

// Lane 5 spans 8 beats and sets the file to two bars, while lane 0 starts over after four
// sixteenths, or 96 ticks. Lane 5's own note is 41, so the filter on 36 keeps it out of the list.
TEST(MidiPatternFile, ShortLaneRepeatsThroughLongerFile) {
    auto snapshot = emptySnapshot();
    snapshot.lanes[0].length = 4;
    setSteps(snapshot.lanes[0], {0});
    snapshot.lanes[5].length = 8;
    snapshot.lanes[5].stepBeats = 1.0;
    setSteps(snapshot.lanes[5], {7});
    const auto file = readBack(patternToMidi(snapshot, plainNote));
    std::vector<int> bassDrum;
    for (const auto* holder : *file.getTrack(1))
        if (holder->message.isNoteOn() && holder->message.getNoteNumber() == 36)
            bassDrum.push_back(static_cast<int>(holder->message.getTimeStamp()));
    EXPECT_EQ(bassDrum, (std::vector<int>{0, 96, 192, 288, 384, 480, 576, 672}));
}

// Limits apply after the accent is added: 110 + 17 is exactly 127, and 127 stays there. A plain
// hit stored as 0 is raised to 1, because velocity 0 would turn the note-on into a note-off.
TEST(MidiPatternFile, AccentsAddSeventeenWithinMidiRange) {
    struct Case {
        uint8_t step, stored;
        int played;
    };
    const Case cases[] = {
        {2, 100, 117}, {2, 110, 127}, {2, 127, 127}, {2, 0, 17}, {1, 100, 100}, {1, 127, 127}, {1, 0, 1}, {1, 200, 127},
    };
    for (const auto& c : cases) {
        auto snapshot = emptySnapshot();
        snapshot.lanes[6].steps[0] = c.step;
        snapshot.lanes[6].velocities[0] = c.stored;
        const auto file = readBack(patternToMidi(snapshot, plainNote));
        EXPECT_EQ(describe(*file.getTrack(1))[1], "0 on ch10 42 " + std::to_string(c.played))
            << int(c.step) << " " << int(c.stored);
    }
}

TEST(MidiPatternFile, EventsOnOneTickKeepLaneOrder) {
    auto snapshot = emptySnapshot();
    setSteps(snapshot.lanes[0], {0});
    snapshot.lanes[2].length = 1;  // a hit every sixteenth
    setSteps(snapshot.lanes[2], {0});
    snapshot.lanes[13].length = 4;
    snapshot.lanes[13].stepBeats = 1.0;
    setSteps(snapshot.lanes[13], {3}, 2);
    snapshot.lanes[13].velocities[3] = 90;
    // Notes fall as lanes rise, so an order sorted by note number would be the reverse of lane
    // order and fail the checks below.
    const auto file = readBack(patternToMidi(snapshot, [](int lane) { return 60 - lane; }));
    const auto events = describe(*file.getTrack(1));
    ASSERT_EQ(events.size(), 1u + 2u * (1 + 16 + 1) + 1u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
              (std::vector<std::string>{"0 name Tamboro drums", "0 on ch10 60 110", "0 on ch10 58 110",
                                        "6 off ch10 60 0", "6 off ch10 58 0"}));
    // Index 27 is the first event at tick 288: the track name, two events of lane 0, and the 12
    // earlier hits of lane 2 with their offs, 1 + 2 + 24. Lane 13's accent plays at 90 + 17 = 107.
    EXPECT_EQ(std::vector<std::string>(events.begin() + 27, events.begin() + 31),
              (std::vector<std::string>{"288 on ch10 58 110", "288 on ch10 47 107", "294 off ch10 58 0",
                                        "294 off ch10 47 0"}));
    EXPECT_EQ(events.back(), "384 end");
}

TEST(MidiPatternFile, LaneWithoutNoteIsLeftOut) {
    auto snapshot = emptySnapshot();
    setSteps(snapshot.lanes[0], {0});
    setSteps(snapshot.lanes[1], {0});
    // A note of -1 silences lane 0 although it has a step. Lane 1 has a hit on the same tick to
    // show that the other lanes are still written.
    const auto file = readBack(patternToMidi(snapshot, [](int lane) { return lane == 0 ? -1 : 38; }));
    EXPECT_EQ(describe(*file.getTrack(1)),
              (std::vector<std::string>{"0 name Tamboro drums", "0 on ch10 38 110", "6 off ch10 38 0", "384 end"}));
}

}  // namespace
