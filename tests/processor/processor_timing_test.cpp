// Where lane steps sound: through the whole processor, with the host's play
// head or the sequencer's own transport, at several tempos, rates, swings,
// host rates and odd block sizes. Each step must sound on the first sample at
// or after its exact time; the MIDI output shows the trigger samples and the
// audio must equal an engine triggered at exactly those samples.
#include "processor_fixture.h"

using namespace tamboro_test;

namespace {

// Works out by plain arithmetic where the steps of a lane must fall, renders the same setup
// through the processor and compares the two. A TimingCase carries one setup from the table to
// expectedSteps and to the render; rateIndex selects a row of SequencerRateTable, and startPpq is
// the beat position at the first sample. Lane, swing and transport are set before the processor is
// prepared. Shorter tests then pin known positions, the lane position taken from the host, and
// silence under a stopped host.
struct TimingCase {
    double rate, bpm, swing;
    int rateIndex, block;
    bool host;
    double startPpq;
};

std::ostream& operator<<(std::ostream& os, const TimingCase& c) {
    return os << c.rate << " Hz " << c.bpm << " BPM swing " << c.swing << " rate " << c.rateIndex << " block "
              << c.block << (c.host ? " host from " : " own from ") << c.startPpq;
}

// Sample of every step of a rate's lane, counted from the first rendered sample.
std::vector<int64_t> expectedSteps(const TimingCase& c, int64_t total) {
    // Length of one step in beats; rate 3 is a quarter of a beat.
    const double beats = SequencerRateTable[c.rateIndex];
    const bool swings = c.rateIndex == 1 || c.rateIndex == 3 || c.rateIndex == 5;
    // Swing delays the odd steps of rates 1, 3 and 5. At swing 0.75 and 0.25 beats the delay is
    // 0.5 * 0.25 = 0.125 beats; at 0.5 it is zero.
    const double late = swings ? (2.0 * c.swing - 1.0) * beats : 0.0;
    const double samplesPerBeat = 60.0 / c.bpm * c.rate;
    std::vector<int64_t> positions;
    // Starts one step early and lets the check on t drop what is already past. From beat 0 the
    // first k is -1, whose remainder is -1, so oddness is tested against 0 and not 1.
    for (int64_t k = static_cast<int64_t>(std::floor(c.startPpq / beats)) - 1;; ++k) {
        const double start = static_cast<double>(k) * beats + (k % 2 != 0 ? late : 0.0);
        const double t = (start - c.startPpq) * samplesPerBeat;
        if (t <= -1.0) continue;
        // The small allowance stops a rounding error just above a whole sample from pushing the
        // step one sample later. A step less than one sample before the start is moved to sample
        // 0.
        const auto sample = static_cast<int64_t>(std::max(0.0, std::ceil(t - 1e-6)));
        if (sample >= total) break;
        positions.push_back(sample);
    }
    return positions;
}

}  // namespace

TEST_F(ProcessorTest, LaneStepsSoundOnTheFirstSampleAtOrAfterTheirTime) {
    const TimingCase cases[] = {
        {44100.0, 120.0, 0.5, 3, 512, false, 0.0},    {44100.0, 120.0, 0.5, 3, 441, true, 0.0},
        {48000.0, 120.0, 0.75, 3, 333, true, 0.0},    {48000.0, 120.0, 0.75, 3, 1000, false, 0.0},
        {44100.0, 97.3, 0.6, 3, 1001, true, 0.0},     {96000.0, 140.0, 0.66, 1, 441, true, 0.0},
        {22050.0, 133.0, 0.7, 2, 127, true, 0.0},     {8000.0, 60.0, 0.5, 5, 64, true, 0.0},
        {192000.0, 175.0, 0.55, 4, 1024, false, 0.0}, {48000.0, 120.0, 0.5, 3, 500, true, 1.5},
        {44100.0, 128.0, 0.62, 5, 1, true, 0.3},      {88200.0, 83.0, 0.7, 0, 777, false, 0.0},
        {44100.0, 300.0, 0.75, 5, 97, true, 17.125},
    };
    for (const auto& c : cases) {
        // A new processor for each case keeps position and ringing sound from reaching the next
        // one.
        processor = std::make_unique<TamboroProcessor>();
        processor->midiOut = true;
        processor->sequencer.setLane(laneEdit(0, 0xffff, c.rateIndex));
        processor->sequencer.setSwing(c.swing);
        HostPlayHead head;
        if (c.host) {
            head.bpm = c.bpm;
            head.follow = true;
            head.startPpq = c.startPpq;
        } else {
            processor->sequencer.setBpm(c.bpm);
            processor->sequencer.start();
        }
        prepare(c.rate, c.block);
        // Long enough for 20 steps: at 120 BPM, rate 3 and 44100 Hz that is 5 beats, or 110250
        // samples.
        const auto total = static_cast<int64_t>(20 * SequencerRateTable[c.rateIndex] * 60.0 / c.bpm * c.rate);
        const auto out = renderBlocks(*processor, total, c.block, {}, c.host ? &head : nullptr);

        const auto expected = expectedSteps(c, total);
        // Asserted, because comparing audio is pointless once the trigger samples are wrong.
        ASSERT_EQ(out.noteOnPositions(36), expected) << c;

        std::vector<Trigger> triggers;
        for (const auto position : expected) triggers.push_back({position, kVoiceBd, 110, 1.0f});
        ReferenceEngine reference(*processor, c.bpm);
        EXPECT_EQ(out.left, expectedOutput(reference, c.rate, total, triggers)) << c;
    }
}

TEST_F(ProcessorTest, OwnTransportAt44100PlaysTheKnownSixteenths) {
    processor->midiOut = true;
    processor->sequencer.setLane(laneEdit(0, 0xffff));
    processor->sequencer.start();
    prepare(44100.0, 300);
    const auto out = renderBlocks(*processor, 22051, 300);
    // A sixteenth lasts 5512.5 samples here, so every other step rounds up. The render is 22051
    // samples long to include sample 22050.
    EXPECT_EQ(out.noteOnPositions(36), (std::vector<int64_t>{0, 5513, 11025, 16538, 22050}));
}

// Rate 3 has four steps to a beat: beat 1.5 is step 6, and beat 4 is step 16, which wraps to 4 in
// a lane of 12.
TEST_F(ProcessorTest, HostPositionPicksTheLanePosition) {
    const struct {
        double ppq;
        int length, position;
    } cases[] = {{1.5, 16, 6}, {4.0, 12, 4}, {0.0, 16, 0}};
    for (const auto& c : cases) {
        processor = std::make_unique<TamboroProcessor>();
        processor->midiOut = true;
        processor->sequencer.setLane(laneEdit(0, ~0ull, 3, c.length));
        prepare(48000.0);
        HostPlayHead head;
        head.bpm = 120.0;
        head.ppq = c.ppq;
        // 100 samples are far fewer than the 6000 of a step, so a single note is expected.
        const auto out = renderBlocks(*processor, 100, 100, {}, &head);
        EXPECT_EQ(out.noteOnPositions(36), std::vector<int64_t>{0}) << c.ppq;
        EXPECT_EQ(processor->sequencer.lanePositions[0].load(), c.position) << c.ppq;
    }
}

TEST_F(ProcessorTest, StoppedHostPlaysNoSteps) {
    processor->midiOut = true;
    processor->sequencer.setLane(laneEdit(0, 0xffff));
    processor->sequencer.start();
    prepare(44100.0);
    HostPlayHead head;
    head.bpm = 120.0;
    head.ppq = 0.0;
    head.playing = false;
    // At this tempo 20000 samples would hold four steps, so silence shows that the stopped host
    // overrides the sequencer's own start.
    const auto out = renderBlocks(*processor, 20000, 512, {}, &head);
    EXPECT_TRUE(out.midi.empty());
    EXPECT_FALSE(processor->sequencer.running);
}
