// MIDI output of the notes the instrument plays by itself. Test processors are
// made outside any wrapper, where the output is gated by `midiOut` alone, as in
// the plug-in.
#include <map>

#include "processor_fixture.h"

using namespace tamboro_test;

namespace {

// One note message reduced to plain numbers. Position counts samples from the start of a
// renderBlocks call, not of a block, so expected values can exceed the block size.
struct Event {
    int64_t position;
    bool on;
    int note, velocity, channel;
    bool operator==(const Event& other) const {
        return position == other.position && on == other.on && note == other.note && velocity == other.velocity &&
               channel == other.channel;
    }
};

// Makes a failed comparison readable: the first event of the sequencer test prints as "on 37 v110
// ch1 @0".
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << (e.on ? "on " : "off ") << e.note << " v" << e.velocity << " ch" << e.channel << " @" << e.position;
}

// Keeps the order in which the messages were sent, so comparing two vectors also checks the order
// of events that share a position. Whatever is not a note-on is listed as a note-off.
std::vector<Event> eventsOf(const Rendered& out) {
    std::vector<Event> events;
    for (const auto& e : out.midi)
        events.push_back({e.position, e.message.isNoteOn(), e.message.getNoteNumber(), e.message.getVelocity(),
                          e.message.getChannel()});
    return events;
}

}  // namespace

class MidiOutputTest : public ProcessorTest {
protected:
    // Works on the current processor, so a test that replaces the processor has to call this again
    // before it renders.
    void SetUp() override { processor->midiOut = true; }
};

// At 120 BPM a sixteenth lasts 0.125 s, which is 6000 samples at 48 kHz. The run of 8000 samples
// therefore holds both ends of the note, with the note-off inside a block (11 * 512 = 5632). The
// timing has to be the same with the sequencer's own tempo and with a host's.
TEST_F(MidiOutputTest, SequencerStepSendsANoteEndingASixteenthLater) {
    for (const bool host : {false, true}) {
        processor = std::make_unique<TamboroProcessor>();
        SetUp();
        processor->sequencer.setLane(laneEdit(1, 0x0001));
        processor->sequencer.start();
        prepare(48000.0);
        HostPlayHead head;
        head.bpm = 120.0;
        head.follow = true;
        const auto out = renderBlocks(*processor, 8000, 512, {}, host ? &head : nullptr);
        EXPECT_EQ(eventsOf(out), (std::vector<Event>{{0, true, 37, 110, 1}, {6000, false, 37, 0, 1}})) << host;
    }
}

// With 5 as the third argument the steps are 3000 samples apart, while notes still last 6000. The
// second hit thus cuts the first short, and its own end moves to 3000 + 6000 = 9000. The note-off
// must precede the note-on at 3000, or a receiver would end the new note.
TEST_F(MidiOutputTest, RetriggeredNoteEndsAtTheRetriggerFirst) {
    processor->sequencer.setLane(laneEdit(1, 0x0003, 5));
    processor->sequencer.start();
    prepare(48000.0);
    const auto out = renderBlocks(*processor, 10000, 700);
    EXPECT_EQ(eventsOf(out),
              (std::vector<Event>{
                  {0, true, 37, 110, 1}, {3000, false, 37, 0, 1}, {3000, true, 37, 110, 1}, {9000, false, 37, 0, 1}}));
}

// Without the GM map, lane n sends note 36 + n. Lane 3 moves from 39 to 46, while lane 12 gives 48
// in both maps.
TEST_F(MidiOutputTest, GmNoteMapChangesTheNotesSent) {
    setRaw(*processor, "note_map", 1.0f);
    processor->sequencer.setLane(laneEdit(3, 0x0001));
    processor->sequencer.setLane(laneEdit(12, 0x0001));
    processor->sequencer.start();
    prepare(44100.0);
    const auto out = renderBlocks(*processor, 512, 512);
    EXPECT_EQ(out.noteOnPositions(46), std::vector<int64_t>{0});
    EXPECT_EQ(out.noteOnPositions(48), std::vector<int64_t>{0});
    EXPECT_EQ(out.noteOnPositions().size(), 2u);
}

// The last argument marks step 0 as accented; without it the step would go out at velocity 110.
TEST_F(MidiOutputTest, AccentedStepSendsItsRaisedVelocity) {
    processor->sequencer.setLane(laneEdit(0, 0x0001, 3, 16, 0x0001));
    processor->sequencer.start();
    prepare(44100.0);
    const auto events = eventsOf(renderBlocks(*processor, 512, 512));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (Event{0, true, 36, 127, 1}));
}

// The note would run for 6000 samples, so after 1024 it is still held. Its note-off has to go out
// even though the output is already switched off, or the receiver would be left with a hanging
// note.
TEST_F(MidiOutputTest, SwitchingOutputOffOrStoppingReleasesHeldNotesAtTheNextBlock) {
    processor->sequencer.setLane(laneEdit(2, 0x0001));
    processor->sequencer.start();
    prepare(48000.0);
    auto first = renderBlocks(*processor, 1024, 512);
    EXPECT_EQ(eventsOf(first), (std::vector<Event>{{0, true, 38, 110, 1}}));
    processor->midiOut = false;
    EXPECT_EQ(eventsOf(renderBlocks(*processor, 512, 512)), (std::vector<Event>{{0, false, 38, 0, 1}}));

    processor = std::make_unique<TamboroProcessor>();
    SetUp();
    processor->sequencer.setLane(laneEdit(2, 0x0001));
    processor->sequencer.start();
    prepare(48000.0);
    renderBlocks(*processor, 1024, 512);
    processor->sequencer.stop();
    EXPECT_EQ(eventsOf(renderBlocks(*processor, 512, 512)), (std::vector<Event>{{0, false, 38, 0, 1}}));
}

// The audition is consumed by the first block, so after the reset just the pending note-off
// appears, at sample 0.
TEST_F(MidiOutputTest, HostResetReleasesHeldNotes) {
    prepare(44100.0);
    processor->auditionMask.fetch_or(1 << kVoiceCb);
    EXPECT_EQ(eventsOf(renderBlocks(*processor, 256, 256)), (std::vector<Event>{{0, true, 46, 110, 1}}));
    processor->reset();
    EXPECT_EQ(eventsOf(renderBlocks(*processor, 256, 256)), (std::vector<Event>{{0, false, 46, 0, 1}}));
}

// Both notes are played, as bits 0 and 4 of the hit mask show, yet the buffer comes back empty
// although the output is on.
TEST_F(MidiOutputTest, MidiInputIsNeverEchoed) {
    prepare(44100.0);
    const auto out = renderBlocks(*processor, 2048, 512, {{5, noteOn(36)}, {600, noteOn(40)}});
    EXPECT_TRUE(out.midi.empty());
    EXPECT_EQ(processor->hitMask.load(), (1 << 0) | (1 << 4));
}

// At 48 kHz and the sequencer's 120 BPM a beat is 24000 samples, so the 2000-sample grid has
// twelve ticks to the beat.
TEST_F(MidiOutputTest, PresetRhythmTicksSendNotesOnTheTickGrid) {
    setRaw(*processor, "rhy_mode", 1.0f);
    processor->sequencer.start();
    prepare(48000.0);
    const auto out = renderBlocks(*processor, 96000, 1000);
    const auto positions = out.noteOnPositions();
    ASSERT_FALSE(positions.empty());
    for (const auto& e : out.midi) {
        if (!e.message.isNoteOn()) continue;
        EXPECT_EQ(e.position % 2000, 0) << e.position;
        EXPECT_TRUE(e.message.getVelocity() == 127 || e.message.getVelocity() == 88);
    }
}

// At 300 BPM the steps are 1102.5 samples apart, so a one-second block covers about 40 steps on 14
// lanes: some 560 note-ons and as many note-offs compete for the queue.
TEST_F(MidiOutputTest, CrowdedBlocksStayWithinTheQueueAndEveryNoteEnds) {
    for (int lane = 0; lane < kNumVoices; ++lane) processor->sequencer.setLane(laneEdit(lane, ~0ull, 5, 64));
    processor->sequencer.setBpm(300.0);
    processor->sequencer.start();
    prepare(44100.0);
    auto out = renderBlocks(*processor, 4 * 44100, 44100);
    std::map<int64_t, int> perBlock;
    for (const auto& e : out.midi) ++perBlock[e.position / 44100];
    for (const auto& [block, count] : perBlock) EXPECT_LE(count, TamboroProcessor::kMidiOutQueueSize) << block;

    // Stopping makes the next block release what is still held, so the appended tail must bring
    // each count back to zero.
    processor->sequencer.stop();
    const auto tail = renderBlocks(*processor, 44100, 44100);
    out.midi.insert(out.midi.end(), tail.midi.begin(), tail.midi.end());
    std::map<int, int> sounding;
    for (const auto& e : out.midi) {
        // Counts up on a note-on and down on a note-off. Below 0 an end was sent without a start;
        // above 1 a note was started again before it had ended.
        sounding[e.message.getNoteNumber()] += e.message.isNoteOn() ? 1 : -1;
        ASSERT_GE(sounding[e.message.getNoteNumber()], 0);
        ASSERT_LE(sounding[e.message.getNoteNumber()], 1);
    }
    for (const auto& [note, count] : sounding) EXPECT_EQ(count, 0) << note;
}
