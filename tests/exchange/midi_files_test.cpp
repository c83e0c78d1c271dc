// MIDI pattern files checked against an outside reader and writer (Debian's python3-mido):
// exported files read by mido, files written by mido imported, and hostile bytes refused.
#include "exchange/FileExchange.h"
#include "exchange/FileHelpers.h"
#include "exchange/MidiPatternFile.h"

#include "../support/lane_edit.h"
#include "processor/VoiceTable.h"
#include "exchange_fixture.h"

#include <map>
#include <vector>

namespace {

using namespace exchange_test;

// The check is an EXPECT because a function that returns a value can't use ASSERT. If the file
// can't be read, the test is marked failed with its path and then goes on with whatever the block
// holds.
juce::MemoryBlock loadBytes(const juce::File& file) {
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

// One expected step: lane, step, '1' or '2', stored velocity.
struct Hit {
    int lane, step;
    char kind;
    int velocity;
};

// Builds the complete text expected for the 14 lanes, so a stray step in a lane without hits fails
// as surely as a missing one. Steps take one character, velocities two hex digits: {3, 0, '1',
// 100} puts '1' at the start of lane 3's steps and "64" at the start of its velocities. A failed
// ASSERT leaves this helper only; the calling test carries on.
void expectLanes(const juce::var& seq, const std::vector<Hit>& hits) {
    ASSERT_EQ(seq["lanes"].size(), 14);
    ASSERT_EQ(seq["vels"].size(), 14);
    for (int lane = 0; lane < 14; ++lane) {
        std::string steps(64, '0'), vels;
        // Hex 6e is 110, the velocity expected on steps that no hit names.
        for (int k = 0; k < 64; ++k) vels += "6e";
        for (const auto& hit : hits)
            if (hit.lane == lane) {
                steps[static_cast<size_t>(hit.step)] = hit.kind;
                // The padding keeps a velocity below 16 two digits wide. Without it the text would
                // shrink and the later steps would shift out of place.
                vels.replace(static_cast<size_t>(hit.step) * 2, 2,
                             juce::String::toHexString(hit.velocity).paddedLeft('0', 2).toStdString());
            }
        EXPECT_EQ(seq["lanes"][lane].toString().toStdString(), steps) << "lane " << lane;
        EXPECT_EQ(seq["vels"][lane].toString().toStdString(), vels) << "lane " << lane;
    }
}

// A standard MIDI file from raw track data: header, then one MTrk chunk per track.
juce::MemoryBlock smf(int type, int division, const std::vector<std::vector<uint8_t>>& tracks) {
    // Chunk lengths are taken from the track data, so a file built here is well framed whatever
    // the events inside it; tests that need a wrong length patch the bytes afterwards. The end of
    // track is not added, so callers append it themselves. A division such as 0xe728 keeps its 16
    // bits through the cast to short.
    juce::MemoryOutputStream out;
    out.write("MThd", 4);
    out.writeIntBigEndian(6);
    out.writeShortBigEndian(static_cast<short>(type));
    out.writeShortBigEndian(static_cast<short>(tracks.size()));
    out.writeShortBigEndian(static_cast<short>(division));
    for (const auto& track : tracks) {
        out.write("MTrk", 4);
        out.writeIntBigEndian(static_cast<int>(track.size()));
        out.write(track.data(), track.size());
    }
    return out.getMemoryBlock();
}

// Delta time 0 followed by the end-of-track meta event.
const std::vector<uint8_t> kEnd = {0x00, 0xff, 0x2f, 0x00};

// Joins pieces of track data. A braced list can't be an operand of +, which is why the tests spell
// out std::vector<uint8_t> for the first piece.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Declaration order matters: JUCE is initialised before the processor, and the processor exists
// before the exchange that is built on it. Destruction runs the other way round.
class MidiFilesTest : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    FileExchange files{processor, nullptr};
};

}  // namespace

TEST_F(MidiFilesTest, ExportedPatternIsReadByMido) {
    processor.sequencer.setBpm(97.5);
    processor.sequencer.setSwing(0.66);
    // Bits 0, 4, 8 and 12 are the beats of a 16-step lane. The lane repeats in the second bar, so
    // the accent on step 0 is expected again at tick 384.
    processor.sequencer.setLane(laneEdit(0, 0x1111, kDefaultRate, 16, 0x0001));  // four on the floor, one accent
    // Six beats of steps round up to a file of two bars. The lane starts over after step 23 and
    // fills the rest, which gives 32 hits.
    processor.sequencer.setLane(laneEdit(3, 0x00ffffff, kDefaultRate, 24));      // 24 sixteenths: 2 bars
    setPlain(processor, "note_map", 1.0f);

    const auto snapshot = processor.getPatternSnapshot();
    const auto bytes = patternToMidi(snapshot, [this](int lane) { return processor.getNoteForVoice(lane, true); });
    const auto file = freshFolder("midi out").getChildFile("pattern.mid");
    ASSERT_TRUE(filehelpers::replaceWithData(file, bytes.getData(), bytes.getSize()));

    const auto described = juce::JSON::parse(mido("describe", file));
    ASSERT_TRUE(described.isObject());
    EXPECT_EQ(static_cast<int>(described["type"]), 1);
    EXPECT_EQ(static_cast<int>(described["ticks"]), 96);
    ASSERT_EQ(described["tracks"].size(), 2);

    const auto tempoTrack = juce::JSON::toString(described["tracks"][0], true);
    // 60,000,000 / 97.5 is 615,384.6, rounded to 615385 microseconds a quarter. The end is 2 bars
    // x 4 beats x 96 ticks = 768.
    EXPECT_EQ(tempoTrack,
              "[[0, \"name\", \"Tamboro\"], [0, \"tempo\", 615385], [0, \"time\", \"4/4\"], [768, \"end\"]]");

    // Bass drum (GM 36) on every beat, the first of each bar accented (110 + 17, limited to
    // 127); hi-hat (GM 46) on each sixteenth, odd ones 7.68 ticks late; every note
    // lasts 6 ticks on channel 10.
    std::map<int, std::vector<std::pair<int, int>>> ons, offs;  // note -> (tick, velocity)
    const auto& notes = *described["tracks"][1].getArray();
    EXPECT_EQ(notes.getFirst()[1].toString(), "name");
    EXPECT_EQ(notes.getFirst()[2].toString(), "Tamboro drums");
    EXPECT_EQ(notes.getLast()[1].toString(), "end");
    EXPECT_EQ(static_cast<int>(notes.getLast()[0]), 768);
    for (const auto& event : notes) {
        const auto type = event[1].toString();
        if (type != "note_on" && type != "note_off") continue;
        EXPECT_EQ(static_cast<int>(event[2]), 10);
        // In MIDI a note-on with velocity 0 is a note-off, so both spellings are collected as
        // offs.
        const bool off = type == "note_off" || static_cast<int>(event[4]) == 0;
        (off ? offs : ons)[static_cast<int>(event[3])].push_back(
            {static_cast<int>(event[0]), static_cast<int>(event[4])});
    }
    const std::vector<std::pair<int, int>> kicks = {{0, 127},   {96, 110},  {192, 110}, {288, 110},
                                                    {384, 127}, {480, 110}, {576, 110}, {672, 110}};
    EXPECT_EQ(ons[36], kicks);
    ASSERT_EQ(ons[46].size(), 32u);
    for (int k = 0; k < 32; ++k) {
        // Swing 0.66 delays odd steps by (2 x 0.66 - 1) x 24 = 7.68 ticks: step 1 goes from 24 to
        // 31.68 and is written at 32. Taking the parity from k holds across the lane's restart
        // because its 24 steps are an even number.
        const int tick = k % 2 == 1 ? static_cast<int>(std::lround(k * 24 + 7.68)) : k * 24;
        EXPECT_EQ(ons[46][static_cast<size_t>(k)], std::make_pair(tick, 110)) << k;
    }
    for (const auto& [note, hits] : ons) {
        ASSERT_EQ(offs[note].size(), hits.size());
        // Ons and offs are paired by position, which is why the sizes are asserted first. A note
        // without offs gets an empty list from the map and fails that assertion.
        for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(offs[note][i].first, std::min(hits[i].first + 6, 768));
    }
}

TEST_F(MidiFilesTest, ExportedPatternImportsAsTheSamePattern) {
    // Shifting by the lane number gives the lanes different patterns, so swapped lanes would show.
    // Both masks shift together, so accents go on meeting set steps: step 0 in lane 0, step 15 in
    // lane 1. Accent bits on silent steps are there too, and must come back as '0'.
    for (int lane = 0; lane < 14; ++lane)
        processor.sequencer.setLane(
            laneEdit(lane, 0x8421842184218421ull >> lane, kDefaultRate, 64, 0x0101010101010101ull >> lane));
    const auto bytes = patternToMidi(processor.getPatternSnapshot(), [](int lane) { return 36 + lane; });

    const auto reply = files.applyMidiFile(bytes);
    ASSERT_EQ(replyText(reply), "Imported");
    EXPECT_EQ(static_cast<int>(reply["seq"]["length"]), 64);
    // 120 BPM is exactly 500,000 microseconds, so it survives the round trip without a tolerance.
    // A tempo like 97.5 would come back slightly off.
    EXPECT_EQ(static_cast<double>(reply["seq"]["bpm"]), 120.0);
    // The import only answers with a pattern and leaves the processor alone, so the processor
    // still holds the exported pattern to compare with.
    const auto pattern = editPattern(processor);
    for (int lane = 0; lane < 14; ++lane) {
        const auto steps = reply["seq"]["lanes"][lane].toString();
        for (int k = 0; k < 64; ++k) {
            const bool on = (pattern.steps[lane] >> k) & 1, accent = (pattern.accents[lane] >> k) & 1;
            EXPECT_EQ(steps[k], on ? (accent ? '2' : '1') : '0') << lane << " " << k;
        }
    }
}

TEST_F(MidiFilesTest, FilesWrittenByMidoImportOntoTheGrid) {
    const auto folder = freshFolder("mido fixtures");
    mido("fixtures", folder);

    struct Row {
        const char* file;
        bool gmBefore;  // the instrument's note map when the file is imported
        const char* msg;
        int length;
        double bpm;  // 0: the reply has none
        std::vector<Hit> hits;
    };
    // The off-grid file appears twice with the same hits on steps and velocities but under
    // different current maps, and lanes 1, 2 and 4 become 2, 1 and 6. In the second row, step 32
    // is the first of bar 3, hence a length of 48.
    const Row rows[] = {
        // Type 0, running status, note-offs as velocity 0: the plain map places more notes.
        {"plain-type0-96.mid",
         true,
         "Imported",
         16,
         100.0,
         {{3, 0, '1', 100}, {8, 0, '2', 110}, {11, 1, '2', 94}, {0, 1, '1', 110}}},
        // Type 1 at 480: General MIDI wins, the later tempo change is ignored, a hit in bar 3
        // makes 3 bars although the file ends in bar 2.
        {"gm-type1-480.mid",
         false,
         "Imported",
         48,
         60.0 / 0.666667,
         {{3, 0, '1', 64}, {10, 0, '1', 100}, {11, 1, '1', 100}, {13, 32, '1', 90}}},
        // Notes every map knows: a tie keeps the current map. Off the grid at 960: half-way goes
        // early, an accent beats plain hits, the louder plain hit wins; no tempo in the file.
        {"offgrid-type1-960.mid",
         false,
         "Imported",
         64,
         0.0,
         {{0, 0, '2', 103}, {1, 0, '1', 90}, {2, 1, '1', 90}, {4, 1, '1', 90}}},
        {"offgrid-type1-960.mid",
         true,
         "Imported",
         64,
         0.0,
         {{0, 0, '2', 103}, {2, 0, '1', 90}, {1, 1, '1', 90}, {6, 1, '1', 90}}},
        {"smpte.mid", false, "MIDI timing not in beats", 0, 0.0, {}},
        {"no-drums.mid", false, "No Tamboro notes in the file", 0, 0.0, {}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // The map is set before the preset text is taken, so this change can't be mistaken for one
        // made by the import.
        setPlain(processor, "note_map", row.gmBefore ? 1.0f : 0.0f);
        const auto before = presetText(processor);
        const auto reply = files.applyMidiFile(loadBytes(folder.getChildFile(row.file)));
        EXPECT_EQ(replyText(reply), row.msg);
        EXPECT_EQ(presetText(processor), before) << "the page applies the pattern, not the import";
        if (juce::String(row.msg) != "Imported") {
            EXPECT_FALSE(reply.hasProperty("seq"));
            continue;
        }
        const auto& seq = reply["seq"];
        EXPECT_EQ(static_cast<int>(seq["length"]), row.length);
        if (row.bpm > 0.0) EXPECT_NEAR(static_cast<double>(seq["bpm"]), row.bpm, 1e-9);
        else EXPECT_FALSE(seq.hasProperty("bpm"));
        expectLanes(seq, row.hits);
    }
}

TEST_F(MidiFilesTest, HostTempoInUseLeavesTheFilesTempoOut) {
    // The tempo bytes 07 a1 20 are 500,000 microseconds, a valid 120 BPM. A reply without a tempo
    // is therefore due to the host settings below, not to an unusable value in the file.
    const auto withNote =
        smf(1, 96, {std::vector<uint8_t>{0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0x99, 36, 100} + kEnd});
    processor.sequencer.hostPositionFlag = true;
    processor.hostBpm = 98.5;
    const auto reply = files.applyMidiFile(withNote);
    EXPECT_EQ(replyText(reply), "Imported");
    EXPECT_FALSE(reply["seq"].hasProperty("bpm"));
}

// Hostile and broken files: a clear text, no crash, no hang, and the pattern as it was.
TEST_F(MidiFilesTest, BrokenAndHostileFilesAnswerAClearText) {
    // Status 0x99 is a note-on for channel 10. The second event, 6 ticks later, has velocity 0 and
    // so ends the note.
    const std::vector<uint8_t> note = {0x00, 0x99, 36, 100, 0x06, 0x99, 36, 0};
    std::vector<uint8_t> millionTicks, millionOnOneTick, everyMeta;
    for (int i = 0; i < 1000000; ++i) {
        millionTicks.insert(millionTicks.end(), {0x01, 0x99, static_cast<uint8_t>(36 + i % 14), 100});
    }
    // Note-ons, their note-offs and other note-offs all on one tick: JUCE's reader would search
    // the tick for each note-on's note-off again and again.
    // (Running status: one status byte for each group.)
    millionOnOneTick.push_back(0x00);
    millionOnOneTick.push_back(0x99);
    // The third byte of a group is the delta time of the next event. The 0x00 pushed first serves
    // the opening event, and the closing {36, 0} uses up the last delta. Together that is 3 x
    // 350,000 + 1 = 1,050,001 events.
    for (int i = 0; i < 350000; ++i) millionOnOneTick.insert(millionOnOneTick.end(), {60, 100, 0x00});
    for (int i = 0; i < 350000; ++i) millionOnOneTick.insert(millionOnOneTick.end(), {60, 0, 0x00});
    millionOnOneTick.push_back(0x89);
    for (int i = 0; i < 350000; ++i) millionOnOneTick.insert(millionOnOneTick.end(), {61, 0, 0x00});
    millionOnOneTick.insert(millionOnOneTick.end(), {36, 0});
    for (int type = 0; type < 128; ++type)
        for (int length : {0, 1, 2, 3, 5, 200}) {
            // Type 0x2f would end the track before the note that follows, so it is replaced by
            // 0x7f. Length 200 needs two bytes in MIDI's variable-length form: 0x81 and 72, that
            // is 1 x 128 + 72.
            everyMeta.insert(everyMeta.end(), {0x00, 0xff, static_cast<uint8_t>(type == 0x2f ? 0x7f : type),
                                               static_cast<uint8_t>(length >= 128 ? 0x81 : length)});
            if (length >= 128) everyMeta.push_back(static_cast<uint8_t>(length - 128));
            everyMeta.insert(everyMeta.end(), static_cast<size_t>(length), 0x55);
        }

    auto valid = smf(1, 96, {note + kEnd});
    // Removes the end of track and the last data byte of the note, while the chunk header still
    // promises 12 bytes.
    juce::MemoryBlock truncated(valid.getData(), valid.getSize() - 5);
    juce::MemoryBlock thirteen(valid.getData(), 13);
    auto absurdLength = valid;
    // Byte 18 follows the 14-byte file header and the four letters of "MTrk", so it is the top
    // byte of the big-endian track length.
    static_cast<uint8_t*>(absurdLength.getData())[18] = 0x7f;  // track length of about 2 GB

    struct Row {
        const char* what;
        juce::MemoryBlock bytes;
        const char* msg;
    };
    // A division with its top bit set, such as 0xe728, means SMPTE frames instead of ticks per
    // quarter. The delta ff ff ff 7f is the largest the format can hold, 268,435,455 ticks.
    const Row rows[] = {
        {"empty", {}, "Not a MIDI file"},
        {"13 bytes", thirteen, "Not a MIDI file"},
        {"text", juce::MemoryBlock("this is not a MIDI file at all", 30), "Not a MIDI file"},
        {"truncated track", truncated, "Not a MIDI file"},
        {"absurd track length", absurdLength, "Not a MIDI file"},
        {"running status without a status byte", smf(1, 96, {std::vector<uint8_t>{0x00, 36, 100} + kEnd}),
         "No Tamboro notes in the file"},
        {"division 0", smf(1, 0, {note + kEnd}), "MIDI timing not in beats"},
        {"SMPTE division", smf(1, 0xe728, {note + kEnd}), "MIDI timing not in beats"},
        {"tempo 0", smf(1, 96, {std::vector<uint8_t>{0x00, 0xff, 0x51, 0x03, 0, 0, 0} + note + kEnd}), "Imported"},
        {"tempo too short", smf(1, 96, {std::vector<uint8_t>{0x00, 0xff, 0x51, 0x01, 0x20} + note + kEnd}), "Imported"},
        {"meta events of every type and length", smf(1, 96, {everyMeta + note + kEnd}), "Imported"},
        {"huge delta times", smf(1, 96, {std::vector<uint8_t>{0xff, 0xff, 0xff, 0x7f, 0x99, 36, 100} + note + kEnd}),
         "Imported"},
        {"a million events", smf(0, 96, {millionTicks + kEnd}), "Imported"},
        {"a million events on one tick", smf(0, 96, {millionOnOneTick + kEnd}), "Not a MIDI file"},
    };

    const auto before = presetText(processor);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto reply = files.applyMidiFile(row.bytes);
        EXPECT_EQ(replyText(reply), row.msg);
        if (juce::String(row.msg) == "Imported") {
            const auto& seq = reply["seq"];
            const int length = seq["length"];
            EXPECT_TRUE(length == 16 || length == 32 || length == 48 || length == 64) << length;
            // No row gives a usable tempo: it is absent, zero, of the wrong size, or the three
            // 0x55 bytes of the meta row, about 10.7 BPM, which the reply is expected to leave out
            // as well.
            EXPECT_FALSE(seq.hasProperty("bpm"));
        }
        EXPECT_EQ(presetText(processor), before);
    }
}

TEST_F(MidiFilesTest, GridAndLengthFollowTheTicksPerQuarter) {
    // At 96 ticks a quarter tick 12 is step 0 and 13 step 1; at 480, tick 60 is step 0. A last
    // note on step 20 gives 2 bars; an end of track at 4 bars gives 4.
    const auto track = [](int tick, int endTick) {
        std::vector<uint8_t> t;
        // Writes a variable-length number of one or two bytes, enough up to 16,383. The largest
        // here is 1536 - 480 = 1056, written as 0x88 0x20.
        const auto delta = [&t](int value) {
            if (value >= 128) t.push_back(static_cast<uint8_t>(0x80 | (value >> 7)));
            t.push_back(static_cast<uint8_t>(value & 0x7f));
        };
        delta(tick);
        t.insert(t.end(), {0x99, 36, 100});
        delta(endTick - tick);
        t.insert(t.end(), {0xff, 0x2f, 0x00});
        return t;
    };
    struct Row {
        int division, tick, endTick, step, length;
    };
    const Row rows[] = {
        {96, 12, 12, 0, 16},
        {96, 13, 13, 1, 16},
        {480, 60, 60, 0, 16},
        {96, 20 * 24, 20 * 24, 20, 32},
        {96, 20 * 24, 4 * 384, 20, 64},
    };
    for (const auto& row : rows) {
        // The trace number combines both inputs, for example 9600012. The last two rows share
        // 9600480 and are told apart by the expected length.
        SCOPED_TRACE(row.division * 100000 + row.tick);
        const auto result = midiToPattern(smf(1, row.division, {track(row.tick, row.endTick)}), 14, 64, false,
                                          [](int n, bool gm) { return voiceForNote(n, gm); });
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.length, row.length);
        EXPECT_EQ(result.steps[0][static_cast<size_t>(row.step)], 1);
        EXPECT_EQ(result.noteCount, 1);
    }
}
