// Sequencer timing and event dispatch, driven the way block processing drives
// it: beginBlock once a block, then dispatchEvents at the start of every
// segment, each segment ending at the next due clock.
#include "processor/StepSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Passed as the quarter-note position in blocks that follow no host, together with tempo 0.0 and
// both host flags false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One step event as the target received it. The sample is absolute, counted from the start of the
// rig's rendering and not from the start of a block.
struct Hit {
    int64_t sample;
    int voice;
    bool accent;
    int velocity;
};

// One preset-rhythm tick. Ticks run at 12 to a quarter note, so 3 make a sixteenth and 48 a bar of
// 16 sixteenths.
struct Tick {
    int64_t sample;
    int64_t tick;
};

// Logs what the sequencer triggers, in order of dispatch. The callbacks carry no time, so whoever
// calls dispatchEvents must set `now` first; a stale value would stamp the events with the
// previous segment's start.
struct Recorder : SequencerTarget {
    int64_t now = 0;
    std::vector<Hit> hits;
    std::vector<Tick> ticks;

    void triggerStep(int voice, bool accent, int velocity) override { hits.push_back({now, voice, accent, velocity}); }
    void triggerRhythmStep(int64_t tick) override { ticks.push_back({now, tick}); }

    // Filters one voice's hits without sorting them, so an event dispatched out of order shows up
    // as a mismatch in the comparisons.
    std::vector<int64_t> samplesOf(int voice) const {
        std::vector<int64_t> out;
        for (const Hit& h : hits)
            if (h.voice == voice) out.push_back(h.sample);
        return out;
    }
    std::vector<int> velocitiesOf(int voice) const {
        std::vector<int> out;
        for (const Hit& h : hits)
            if (h.voice == voice) out.push_back(h.velocity);
        return out;
    }
};

// A sequencer with its render position; optionally a playing host whose
// quarter-note position follows the samples rendered (plus an offset).
struct Rig {
    explicit Rig(double rate) : sampleRate(rate) {}

    // Renders n samples as a chain of segments. Events are dispatched at a segment's first sample,
    // then the segment runs to the next due clock or to the end of the block, whichever comes
    // first.
    void block(int n) {
        // Worked out from the absolute sample each time, so no rounding error builds up over many
        // small blocks. At 120 BPM and 48 kHz, sample 24,000 gives 1.0 quarter note plus the
        // offset.
        const double q = hostBeatOffset + static_cast<double>(sample) * hostTempo / (60.0 * sampleRate);
        if (followHost) seq.beginBlock(sampleRate, hostTempo, true, hostPlaying, q);
        else seq.beginBlock(sampleRate, 0.0, false, false, kNaN);
        int done = 0;
        while (done < n) {
            // Must come before dispatchEvents, because the recorder stamps its events with this
            // value.
            rec.now = sample + done;
            seq.dispatchEvents(rec);
            int length = n - done;
            if (seq.running) {
                double t = *std::min_element(std::begin(seq.countdowns), std::end(seq.countdowns));
                // The tick clock shortens segments only while the rhythm plays. With it off, the
                // clock is still counted down below but may pass zero in the middle of a segment.
                if (seq.rhythmPlay) t = std::min(t, seq.tickCountdown);
                // Rounds up, so an event falls on the first whole sample at or after its time:
                // 5512.5 gives 5513. The small subtraction stops a rounding error such as
                // 6000.000000001 from becoming 6001. The lower limit of 1 keeps the loop moving
                // when a clock is already overdue, and the upper limit keeps the segment inside
                // the block.
                length = static_cast<int>(std::clamp(std::ceil(t - 0.00000001), 1.0, static_cast<double>(n - done)));
                // Subtracts whole samples and keeps the fraction: 5512.5 - 5513 leaves -0.5. That
                // remainder is why the next step at 44.1 kHz lands on 11,025; resetting to zero
                // would make it 11,026 and let the error grow.
                for (double& c : seq.countdowns) c -= length;
                seq.tickCountdown -= length;
            }
            // With the sequencer stopped, length is still the whole rest of the block, so there is
            // a single dispatch and the loop ends.
            done += length;
        }
        sample += n;
    }

    // Renders up to the absolute sample `end` in blocks of blockSize.
    void renderTo(int64_t end, int blockSize) {
        while (sample < end) block(static_cast<int>(std::min<int64_t>(blockSize, end - sample)));
    }

    StepSequencer seq;
    Recorder rec;
    double sampleRate;
    // Absolute position of the next sample to render. It advances after the block is done, so
    // between blocks it is also the time at which an edit or transport call can first be heard.
    int64_t sample = 0;
    // Chooses which clock source block() reports. When false, the host fields below have no
    // effect.
    bool followHost = false;
    bool hostPlaying = true;
    double hostTempo = 120.0;
    // Quarter notes added to the position derived from `sample`. Changing it between two blocks
    // makes the host jump.
    double hostBeatOffset = 0.0;
};

// Lane `lane` plays every step; step k has velocity 10 + k, so a hit names its step.
LaneEdit everyStep(int lane, int length, int rate) {
    // All step bits and all velocities are filled, whatever the length, so the length alone
    // decides how many steps play and a wrong wrap is visible as a velocity beyond 10 + length -
    // 1.
    LaneEdit e;
    e.lane = lane;
    e.steps = ~uint64_t{0};
    e.length = length;
    e.rate = rate;
    e.hasVelocities = true;
    for (int k = 0; k < kMaxSteps; ++k) e.velocities[k] = static_cast<uint8_t>(10 + k);
    return e;
}

// A fill on `lane` over the whole bar; fill step i has velocity 100 + i.
LaneEdit fullFill(int lane) {
    // Sets the fill part of the edit and leaves the ordinary steps alone. Velocities run from 100
    // to 115, apart from the 10 to 73 that everyStep uses for steps 0 to 63, so a fill hit can be
    // told from a lane hit. Only fill step 0 is accented.
    LaneEdit e;
    e.lane = lane;
    e.hasFill = true;
    e.fillSteps = 0xffff;
    e.fillAccents = 0x0001;
    e.hasFillVelocities = true;
    for (int i = 0; i < kFillSteps; ++i) e.fillVelocities[i] = static_cast<uint8_t>(100 + i);
    return e;
}

// Keeps `last` itself. The vector is taken by value, so the caller's data is not changed.
std::vector<int64_t> upTo(std::vector<int64_t> v, int64_t last) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](int64_t s) { return s > last; }), v.end());
    return v;
}

// ---- Step times ------------------------------------------------------------------

struct TimingCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    double sampleRate;
    int rate;
    double swing;
    std::vector<int64_t> expected;  // lane 0's step samples up to the last one listed
};

// All at 120 BPM, where a quarter note is 24,000 samples at 48 kHz. Rates 0 to 5 give steps of
// 24,000, 12,000, 8,000, 6,000, 4,000 and 3,000 samples. Swing is the share of a pair of steps
// taken by the first: at 0.75 a pair of sixteenths, 12,000 samples long, has its second step at
// 9,000, while the pair still ends on 12,000. At 44.1 kHz a sixteenth is 5,512.5 samples, so odd
// steps round up.
const TimingCase kTimingCases[] = {
    {"Straight48k", 48000.0, 3, 0.5, {0, 6000, 12000, 18000, 24000}},
    {"Swing75At48k", 48000.0, 3, 0.75, {0, 9000, 12000, 21000, 24000}},
    {"Straight44k1", 44100.0, 3, 0.5, {0, 5513, 11025, 16538, 22050}},
    {"EighthTripletNeverSwings", 48000.0, 2, 0.75, {0, 8000, 16000, 24000}},
    {"SixteenthTripletNeverSwings", 48000.0, 4, 0.75, {0, 4000, 8000, 12000, 16000, 20000, 24000}},
    {"EighthsSwing", 48000.0, 1, 0.75, {0, 18000, 24000, 42000, 48000}},
    {"ThirtySecondsSwing", 48000.0, 5, 0.75, {0, 4500, 6000, 10500, 12000}},
    {"QuarterNeverSwings", 48000.0, 0, 0.75, {0, 24000, 48000}},
};

// Parameters are the timing case, the block size and whether the rig follows a host. The expected
// samples must not depend on the last two.
class StepTimes : public ::testing::TestWithParam<std::tuple<TimingCase, int, bool>> {};

TEST_P(StepTimes, StepsSoundOnTheFirstSampleAtOrAfterTheirTime) {
    const auto& [c, blockSize, followHost] = GetParam();
    Rig rig(c.sampleRate);
    rig.followHost = followHost;
    rig.seq.setLane(everyStep(0, 64, c.rate));
    rig.seq.setSwing(c.swing);
    rig.seq.start();
    // The end is exclusive, so one more sample is needed for the last listed step to sound.
    rig.renderTo(c.expected.back() + 1, blockSize);
    EXPECT_EQ(upTo(rig.rec.samplesOf(0), c.expected.back()), c.expected);
    // Since a velocity names its step, this catches a step skipped or played twice even when the
    // times are right.
    const std::vector<int> velocities = rig.rec.velocitiesOf(0);
    for (size_t k = 0; k < velocities.size(); ++k) EXPECT_EQ(velocities[k], 10 + static_cast<int>(k));
}

// Builds names such as Swing75At48k_Block441_Host. GoogleTest needs each one to be unique within
// the suite.
std::string timingName(const ::testing::TestParamInfo<std::tuple<TimingCase, int, bool>>& test) {
    const auto& [c, blockSize, followHost] = test.param;
    return std::string(c.name) + "_Block" + std::to_string(blockSize) + (followHost ? "_Host" : "_Own");
}

// A block of 1 puts a block boundary at every sample, 7 and 441 put most boundaries at odd places
// within a step, and 4096 can hold several events: thirty-seconds with swing have steps at 4,500
// and 6,000 in the same block.
INSTANTIATE_TEST_SUITE_P(BlockSizesAndClockSources, StepTimes,
                         ::testing::Combine(::testing::ValuesIn(kTimingCases), ::testing::Values(1, 7, 64, 441, 4096),
                                            ::testing::Bool()),
                         timingName);

// 48 steps is the first point where lanes of 12 and 16 are both back at step 0, so each wraps
// several times at places the other does not. The end is exclusive, so step 48 itself is not
// heard.
TEST(StepTimes, LanesOfDifferentLengthsWrapIndependently) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 12, 3));
    rig.seq.setLane(everyStep(1, 16, 3));
    rig.seq.start();
    rig.renderTo(48 * 6000, 441);
    const std::vector<int> twelve = rig.rec.velocitiesOf(0);
    const std::vector<int> sixteen = rig.rec.velocitiesOf(1);
    ASSERT_EQ(twelve.size(), 48u);
    ASSERT_EQ(sixteen.size(), 48u);
    for (int k = 0; k < 48; ++k) {
        EXPECT_EQ(twelve[k], 10 + k % 12);
        EXPECT_EQ(sixteen[k], 10 + k % 16);
    }
}

// At sample 3,000 half of the 6,000-sample step is left. Half of the new 12,000 is 6,000, so the
// next step comes at 9,000 and later ones 12,000 apart. Keeping the remaining samples instead of
// the fraction would give 6,000.
TEST(StepTimes, TempoChangeKeepsTheFractionOfTheStepToCome) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(3000, 3000);  // half way through step 0
    rig.seq.setBpm(60.0);      // steps now last 12,000 samples
    rig.renderTo(40000, 64);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 9000, 21000, 33000}));
}

// A quarter of the step is left at 4,500. A quarter of 24,000 is 6,000, which puts the next step
// at 10,500 and the following ones at 34,500 and 58,500.
TEST(StepTimes, RateChangeKeepsTheFractionOfTheStepToCome) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(4500, 4500);              // three quarters through step 0
    rig.seq.setLane(everyStep(0, 16, 0));  // quarter notes: 24,000 samples a step
    rig.renderTo(60000, 441);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 10500, 34500, 58500}));
}

// Step 10 does not exist in a lane of 8. The lane goes on with step 0, not with 10 % 8 = 2, and
// the time of the next step stays at 60,000.
TEST(StepTimes, ShorterLaneWrapsToItsFirstStep) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(60000, 4096);  // steps 0..9 played, step 10 due next
    rig.seq.setLane(everyStep(0, 8, 3));
    rig.renderTo(60000 + 2 * 6000, 4096);
    const std::vector<int> v = rig.rec.velocitiesOf(0);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[9], 19);
    EXPECT_EQ(v[10], 10);
    EXPECT_EQ(v[11], 11);
}

TEST(StepTimes, StepDataPlaysWithAccentAndVelocity) {
    Rig rig(48000.0);
    LaneEdit e = everyStep(5, 4, 3);
    // Bit k is step k: steps 0, 1 and 3 play and step 2, due at 12,000, is silent. Only step 1
    // carries an accent.
    e.steps = 0b1011;
    e.accents = 0b0010;
    rig.seq.setLane(e);
    rig.seq.start();
    rig.renderTo(4 * 6000, 64);
    ASSERT_EQ(rig.rec.hits.size(), 3u);
    const Hit expected[] = {{0, 5, false, 10}, {6000, 5, true, 11}, {18000, 5, false, 13}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.rec.hits[i].sample, expected[i].sample);
        EXPECT_EQ(rig.rec.hits[i].voice, expected[i].voice);
        EXPECT_EQ(rig.rec.hits[i].accent, expected[i].accent);
        EXPECT_EQ(rig.rec.hits[i].velocity, expected[i].velocity);
    }
    // The position is the step last reached. Rendering ends just before sample 24,000, where the
    // lane would wrap to 0.
    EXPECT_EQ(rig.seq.lanePositions[5].load(), 3);
}

// ---- Host position ---------------------------------------------------------------

TEST(HostPosition, LanePlaysTheStepAtTheHostPositionOnTheFirstSample) {
    struct Case {
        double quarterNotes;
        int length;
        int step;
    };
    // The step is the position in sixteenths modulo the lane length: 1.5 quarter notes are 6
    // sixteenths, and 4.0 are 16, which gives step 4 in a lane of 12 and step 0 in a lane of 16.
    // start() is not called, as the host's playing flag is enough.
    const Case cases[] = {{1.5, 16, 6}, {4.0, 12, 4}, {4.0, 16, 0}, {0.0, 16, 0}};
    for (const Case& c : cases) {
        Rig rig(48000.0);
        rig.followHost = true;
        rig.hostBeatOffset = c.quarterNotes;
        rig.seq.setLane(everyStep(0, c.length, 3));
        rig.renderTo(512, 512);
        ASSERT_FALSE(rig.rec.hits.empty()) << "at " << c.quarterNotes;
        EXPECT_EQ(rig.rec.hits[0].sample, 0);
        EXPECT_EQ(rig.rec.hits[0].velocity, 10 + c.step) << "at " << c.quarterNotes;
        EXPECT_EQ(rig.seq.lanePositions[0].load(), c.step);
        EXPECT_TRUE(rig.seq.hostPositionFlag.load());
    }
}

// The loop back comes at sample 40,960, in the middle of step 6. Step 7, due at 42,000, must be
// dropped and step 0 must sound on the first sample of the next block.
TEST(HostPosition, LanesFollowAHostLoopBack) {
    Rig rig(48000.0);
    rig.followHost = true;
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.renderTo(4096 * 10, 4096);                                    // steps 0..6 at 0..36,000
    rig.hostBeatOffset = -static_cast<double>(rig.sample) / 24000.0;  // host jumps back to 0
    const int64_t jump = rig.sample;
    rig.renderTo(jump + 6001, 4096);
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 10, 11}));
    EXPECT_EQ(rig.rec.samplesOf(0).back(), jump + 6000);
}

// At 60 BPM a sixteenth lasts 12,000 samples; the pattern's own tempo would give 6,000.
TEST(HostPosition, HostTempoOverridesThePatternTempo) {
    Rig rig(48000.0);
    rig.followHost = true;
    rig.hostTempo = 60.0;
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.renderTo(24001, 441);
    EXPECT_EQ(rig.seq.blockTempo, 60.0);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 12000, 24000}));
}

// Our transport is started here, yet the host's stopped state decides. A lane position of -1 means
// that no step is shown.
TEST(HostPosition, StoppedHostStopsTheClocksWhateverOurTransport) {
    Rig rig(48000.0);
    rig.followHost = true;
    rig.hostPlaying = false;
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(30000, 441);
    EXPECT_TRUE(rig.rec.hits.empty());
    EXPECT_FALSE(rig.seq.runningFlag.load());
    EXPECT_EQ(rig.seq.lanePositions[0].load(), -1);
}

// ---- Own transport ---------------------------------------------------------------

TEST(OwnTransport, StartWhilePlayingKeepsTheClocksRunning) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(15000, 441);
    // Falls inside step 2, which began at 12,000. Step 3 must still come at 18,000, neither
    // restarted nor delayed.
    rig.seq.start();
    rig.renderTo(24001, 441);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 6000, 12000, 18000, 24000}));
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{10, 11, 12, 13, 14}));
}

// Both calls land between the same two blocks, so the audio side sees a playing transport before
// and after. The restart must be noticed all the same: step 3, due at 18,000, is dropped and step
// 0 plays at 15,000.
TEST(OwnTransport, StopAndStartWithinOneBlockRestartsFromStepZero) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(15000, 441);
    rig.seq.stop();
    rig.seq.start();
    const int64_t restart = rig.sample;
    rig.renderTo(restart + 6001, 441);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 6000, 12000, restart, restart + 6000}));
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{10, 11, 12, 10, 11}));
}

TEST(OwnTransport, StopSilencesAndClearsPositions) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.rhythmPlay = true;
    rig.seq.start();
    rig.renderTo(15000, 441);
    rig.seq.stop();
    // Counted before the next block, which is the first to see the stop, so even one late event
    // would change the totals.
    const size_t hits = rig.rec.hits.size();
    const size_t ticks = rig.rec.ticks.size();
    rig.renderTo(40000, 441);
    EXPECT_EQ(rig.rec.hits.size(), hits);
    EXPECT_EQ(rig.rec.ticks.size(), ticks);
    EXPECT_FALSE(rig.seq.running);
    EXPECT_EQ(rig.seq.lanePositions[0].load(), -1);
    EXPECT_EQ(rig.seq.currentTick.load(), -1);
}

// Everything that could trigger is switched on: a lane, a fill request, automatic fills and the
// rhythm. Two bars are rendered because with fillEveryBars at 2 the automatic fill would fall in
// the second.
TEST(OwnTransport, DisabledSequencerFiresNothingAndShowsNoPositions) {
    for (const bool followHost : {false, true}) {
        Rig rig(48000.0);
        rig.followHost = followHost;
        rig.seq.setLane(everyStep(0, 16, 3));
        rig.seq.setLane(fullFill(1));
        rig.seq.setEnabled(false);
        rig.seq.rhythmPlay = true;
        rig.seq.fillEveryBars = 2;
        rig.seq.start();
        rig.seq.pressFill();
        rig.renderTo(2 * 16 * 6000, 4096);
        EXPECT_TRUE(rig.rec.hits.empty());
        EXPECT_TRUE(rig.rec.ticks.empty());
        EXPECT_FALSE(rig.seq.runningFlag.load());
        EXPECT_EQ(rig.seq.fillState.load(), 0);
        EXPECT_EQ(rig.seq.currentTick.load(), -1);
        for (const auto& position : rig.seq.lanePositions) EXPECT_EQ(position.load(), -1);
    }
}

// The transport keeps playing while the sequencer is disabled from 15,000 to 20,000. Enabling
// begins again at step 0 on the next block instead of catching up with the elapsed time.
TEST(OwnTransport, EnablingWhilePlayingStartsFromStepZero) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(15000, 441);
    rig.seq.setEnabled(false);
    rig.renderTo(20000, 441);
    rig.seq.setEnabled(true);
    const int64_t on = rig.sample;
    rig.renderTo(on + 1, 441);
    EXPECT_EQ(rig.rec.samplesOf(0).back(), on);
    EXPECT_EQ(rig.rec.velocitiesOf(0).back(), 10);
}

TEST(OwnTransport, ResetPlaybackRestartsPositionsAtTheNextBlock) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.start();
    rig.renderTo(15000, 441);
    rig.seq.resetPlayback();
    // The shown position is cleared by the call itself, before any block runs; the clocks restart
    // with the next block.
    EXPECT_EQ(rig.seq.lanePositions[0].load(), -1);
    const int64_t reset = rig.sample;
    rig.renderTo(reset + 6001, 441);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{0, 6000, 12000, reset, reset + 6000}));
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{10, 11, 12, 10, 11}));
}

// Lane 0 has played 8 steps by sample 60,000 and would go on with step 8. Counted from the start
// in eighths, 60,000 / 12,000 gives step 5, so the anchor moves it there, velocity 15. Lane 1 kept
// its rate, so its step 10 is the same with or without the anchor.
TEST(OwnTransport, AnchorRephasesLanesToWhereTheirRateWouldHaveBroughtThem) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.seq.setLane(everyStep(1, 12, 3));
    rig.seq.start();
    rig.renderTo(36000, 4096);             // six sixteenths
    rig.seq.setLane(everyStep(0, 16, 1));  // lane 0 now in eighths, steps 6, 7 at 36,000 and 48,000
    rig.renderTo(60000, 4096);             // beat 2.5: lane 0 would be on eighth 5 since the start
    rig.seq.anchor();
    rig.renderTo(60001, 4096);
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 15}));
    EXPECT_EQ(rig.rec.samplesOf(0).back(), 60000);
    EXPECT_EQ(rig.rec.velocitiesOf(1).back(), 10 + 10);  // lane 1 was already in phase
    EXPECT_EQ(rig.rec.samplesOf(1).back(), 60000);
}

// With start() and anchor() before the same block there is no elapsed time to rephase by. Step 0
// must sound once at the start and step 1 a full step later.
TEST(OwnTransport, AnchorIsIgnoredWhenTheTransportJustStarted) {
    Rig rig(48000.0);
    rig.seq.setLane(everyStep(0, 16, 3));
    rig.renderTo(10000, 4096);
    rig.seq.start();
    rig.seq.anchor();
    const int64_t start = rig.sample;
    rig.renderTo(start + 6001, 4096);
    EXPECT_EQ(rig.rec.samplesOf(0), (std::vector<int64_t>{start, start + 6000}));
}

// ---- Fills -----------------------------------------------------------------------

// Own transport at 120 BPM, 48 kHz: lane 1 plays every sixteenth, lane 2 every
// eighth, lane 0 holds a whole-bar fill. Renders one block per sixteenth, so each block starts with the
// bar clock's next step equal to the block number.
struct FillRig : Rig {
    // Leaves the transport started, so a test that needs it stopped must call stop() itself.
    FillRig() : Rig(48000.0) {
        seq.setLane(fullFill(0));
        seq.setLane(everyStep(1, 16, 3));
        seq.setLane(everyStep(2, 16, 1));
        seq.start();
    }
    // Renders until the bar clock's next step is `step`; returns the fill
    // state at the start of each block rendered.
    std::vector<int> toStep(int64_t step) {
        // The loop goes by `sample`, so a step already reached renders nothing and returns an
        // empty vector. One block per step holds only without swing and at 6,000 samples a
        // sixteenth.
        std::vector<int> states;
        while (sample < step * 6000) {
            block(6000);
            states.push_back(seq.fillState.load());
        }
        return states;
    }
    // Lane 0 has no ordinary steps, so each hit of voice 0 is a fill step. Dividing by 6,000 turns
    // its sample into a bar-clock step.
    std::vector<int64_t> fillSteps() const {
        std::vector<int64_t> steps;
        for (int64_t s : rec.samplesOf(0)) steps.push_back(s / 6000);
        return steps;
    }
    // Bar-clock steps (sixteenths) on which lane 1 and lane 2 played.
    std::vector<int64_t> laneSteps(int lane = 1) const {
        std::vector<int64_t> steps;
        for (int64_t s : rec.samplesOf(lane)) steps.push_back(s / 6000);
        return steps;
    }
};

// Half-open: range(8, 16) is 8 to 15, and from >= to gives an empty vector.
std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> v;
    for (int64_t s = from; s < to; ++s) v.push_back(s);
    return v;
}

// Plain concatenation. Parts must be given in playing order, since the result is compared with
// hits in the order they were recorded.
std::vector<int64_t> joined(std::initializer_list<std::vector<int64_t>> parts) {
    std::vector<int64_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(Fills, RequestArmsFromTheNextBeatToTheEndOfTheBar) {
    FillRig rig;
    rig.toStep(6);
    rig.seq.pressFill();
    // Blocks starting at bar-clock steps 6..17.
    const std::vector<int> states = rig.toStep(18);
    // State 1 is a fill waiting for its beat, 2 a fill under way. A beat is 4 sixteenths, so a
    // request at step 6 waits until 8. Block 16 still reads 2, although the lanes already play
    // again on step 16; 0 shows from block 17.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0}));
    EXPECT_EQ(rig.fillSteps(), range(8, 16));
    EXPECT_EQ(rig.laneSteps(), joined({range(0, 8), range(16, 18)}));
    EXPECT_EQ(rig.laneSteps(2), (std::vector<int64_t>{0, 2, 4, 6, 16}));
    // Fill steps are places in the bar, so a fill that begins at step 8 plays its steps 8 to 15
    // and not 0 to 7.
    EXPECT_EQ(rig.rec.velocitiesOf(0), (std::vector<int>{108, 109, 110, 111, 112, 113, 114, 115}));
}

TEST(Fills, FillStepsPlayTheirAccentsAndShowTheirPlaceInTheBar) {
    FillRig rig;
    rig.toStep(16);
    rig.seq.pressFill();
    rig.toStep(17);
    // In the first bar lane 1 plays 16 sixteenths and lane 2 plays 8 eighths; the last hit is the
    // fill's first step, with both lanes silent.
    ASSERT_EQ(rig.rec.hits.size(), 16u + 8u + 1u);
    EXPECT_TRUE(rig.rec.hits.back().accent);  // fill step 0 is accented
    EXPECT_EQ(rig.seq.lanePositions[StepSequencer::kBarClock].load(), 0);
    rig.toStep(18);
    EXPECT_FALSE(rig.rec.hits.back().accent);
    EXPECT_EQ(rig.seq.lanePositions[StepSequencer::kBarClock].load(), 1);
}

// Step 16 has not played yet when the request is made, so it counts as the next beat itself and
// the fill takes all 16 steps.
TEST(Fills, RequestOnABarBoundaryFillsTheWholeNextBar) {
    FillRig rig;
    rig.toStep(16);
    rig.seq.pressFill();
    rig.toStep(34);
    EXPECT_EQ(rig.fillSteps(), range(16, 32));
    EXPECT_EQ(rig.laneSteps(), joined({range(0, 16), range(32, 34)}));
}

TEST(Fills, SecondRequestBeforeTheWindowCancels) {
    FillRig rig;
    rig.toStep(6);
    rig.seq.pressFill();
    // Renders one block so that the first request is taken up before the second is made.
    rig.toStep(7);
    rig.seq.pressFill();
    const std::vector<int> states = rig.toStep(17);
    EXPECT_EQ(states.front(), 0);
    EXPECT_TRUE(rig.fillSteps().empty());
    EXPECT_EQ(rig.laneSteps(), range(0, 17));
}

// The second request ends the running fill at once: the lanes return for steps 10 and 11, and the
// fill resumes on the next beat, 12, until the bar ends.
TEST(Fills, RequestDuringTheFillRearmsFromTheNextBeat) {
    FillRig rig;
    rig.toStep(6);
    rig.seq.pressFill();
    rig.toStep(10);
    rig.seq.pressFill();
    rig.toStep(17);
    EXPECT_EQ(rig.fillSteps(), joined({range(8, 10), range(12, 16)}));
    EXPECT_EQ(rig.laneSteps(), joined({range(0, 8), range(10, 12), range(16, 17)}));
}

TEST(Fills, RequestsBetweenTwoBlocksCountAtMostFour) {
    struct Case {
        int pagePresses;
        int paramPresses;
        int fillState;
    };
    // Each request toggles the pending fill: armed, cancelled, armed, cancelled.
    const Case cases[] = {{1, 0, 1}, {2, 0, 0}, {0, 3, 1}, {2, 1, 1}, {5, 0, 0}, {3, 4, 0}};
    for (const Case& c : cases) {
        FillRig rig;
        rig.toStep(6);
        for (int i = 0; i < c.pagePresses; ++i) rig.seq.pressFill();
        rig.seq.paramFillPresses += c.paramPresses;
        const std::vector<int> states = rig.toStep(7);
        EXPECT_EQ(states.back(), c.fillState) << c.pagePresses << " + " << c.paramPresses;
    }
}

TEST(Fills, RequestWhileStoppedIsConsumedWithoutEffect) {
    FillRig rig;
    rig.seq.stop();
    rig.renderTo(1000, 1000);
    rig.seq.pressFill();
    // This block takes up the request while stopped. Without it the request would still be waiting
    // when start() is called, and the test would check something else.
    rig.renderTo(2000, 1000);
    rig.seq.start();
    rig.toStep(20);
    EXPECT_TRUE(rig.fillSteps().empty());
}

TEST(Fills, StopDropsAPendingFill) {
    FillRig rig;
    rig.toStep(6);
    rig.seq.pressFill();
    rig.toStep(7);
    rig.seq.stop();
    rig.seq.start();
    // Renders one whole bar from the restart at step 7, enough for a surviving fill to show itself
    // on any beat.
    rig.toStep(7 + 16);
    EXPECT_TRUE(rig.fillSteps().empty());
}

TEST(Fills, FillStepsSwingLikeTheLanes) {
    Rig rig(48000.0);
    rig.seq.setLane(fullFill(0));
    rig.seq.setLane(everyStep(1, 16, 3));
    rig.seq.setSwing(0.75);
    rig.seq.fillEveryBars = 2;
    rig.seq.start();
    rig.renderTo(2 * 16 * 6000, 441);
    // The fill takes bar 1, so lane 1 is heard in bar 0 only. Moving its samples one bar on gives
    // the times the fill must have, swing included.
    std::vector<int64_t> barOneOfLane;
    for (int64_t s : rig.rec.samplesOf(1)) barOneOfLane.push_back(s + 16 * 6000);
    EXPECT_EQ(rig.rec.samplesOf(0), barOneOfLane);
    EXPECT_EQ(rig.rec.samplesOf(0)[1], 16 * 6000 + 9000);
}

TEST(Fills, FillEveryFourBarsPlaysTheLastBarOfEachGroup) {
    FillRig rig;
    rig.seq.fillEveryBars = 4;
    rig.seq.rhythmPlay = true;
    rig.toStep(12 * 16);
    const std::vector<int64_t> fillBars =
        joined({range(3 * 16, 4 * 16), range(7 * 16, 8 * 16), range(11 * 16, 12 * 16)});
    EXPECT_EQ(rig.fillSteps(), fillBars);
    const std::vector<int64_t> laneBars = joined({range(0, 3 * 16), range(4 * 16, 7 * 16), range(8 * 16, 11 * 16)});
    EXPECT_EQ(rig.laneSteps(), laneBars);
    // Preset-rhythm ticks are silent on fill sixteenths too.
    for (const Tick& t : rig.rec.ticks) {
        // Three ticks make a sixteenth and 16 sixteenths a bar, so tick 144 is the first of bar 3.
        // Tick numbers keep counting through a fill, though the ticks are silent there.
        const int64_t bar = t.tick / 3 / 16;
        EXPECT_NE(bar % 4, 3) << "tick " << t.tick;
    }
    // Guards against lost ticks, which the loop above cannot notice: 12 bars less 3 fill bars, at
    // 48 ticks each.
    EXPECT_EQ(rig.rec.ticks.size(), 9u * 48u);
}

// ---- Preset-rhythm ticks ---------------------------------------------------------

TEST(RhythmTicks, TickEvery2000SamplesAt120Bpm48k) {
    for (const int blockSize : {1, 7, 64, 441, 4096}) {
        Rig rig(48000.0);
        rig.seq.rhythmPlay = true;
        rig.seq.start();
        // One sample past tick 5, which is due at 10,000.
        rig.renderTo(10001, blockSize);
        ASSERT_EQ(rig.rec.ticks.size(), 6u) << "block " << blockSize;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rig.rec.ticks[i].sample, 2000 * i);
            EXPECT_EQ(rig.rec.ticks[i].tick, i);
        }
        EXPECT_EQ(rig.seq.currentTick.load(), 5);
    }
}

// The position of 2 + 1/24 quarter notes is tick 24.5. Tick 24 is already past and is not played
// late; tick 25 is half a tick, or 1,000 samples, away.
TEST(RhythmTicks, TicksFollowTheHostPosition) {
    Rig rig(48000.0);
    rig.followHost = true;
    rig.hostBeatOffset = 2.0 + 1.0 / 24.0;  // half way between ticks 24 and 25
    rig.seq.rhythmPlay = true;
    rig.renderTo(3001, 441);
    ASSERT_EQ(rig.rec.ticks.size(), 2u);
    EXPECT_EQ(rig.rec.ticks[0].sample, 1000);
    EXPECT_EQ(rig.rec.ticks[0].tick, 25);
    EXPECT_EQ(rig.rec.ticks[1].sample, 3000);
    EXPECT_EQ(rig.rec.ticks[1].tick, 26);
}

TEST(RhythmTicks, HostTicksLandOnTheFirstSampleAtOrAfterTheirTimeAt44k1) {
    for (const int blockSize : {1, 7, 441}) {
        Rig rig(44100.0);  // 1,837.5 samples a tick
        rig.followHost = true;
        rig.seq.rhythmPlay = true;
        rig.renderTo(4 * 1837 + 10, blockSize);
        ASSERT_EQ(rig.rec.ticks.size(), 5u) << "block " << blockSize;
        const int64_t expected[] = {0, 1838, 3675, 5513, 7350};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rig.rec.ticks[i].tick, i);
            EXPECT_EQ(rig.rec.ticks[i].sample, expected[i]);
        }
    }
}

// By sample 5,000 ticks 1 and 2, due at 2,000 and 4,000, are overdue. Each dispatch plays one of
// them, and the rig's minimum segment of one sample puts them on 5,000 and 5,001. Tick 3 then
// comes at its regular time, 6,000.
TEST(RhythmTicks, SwitchingTheRhythmOnPlaysMissedTicksOnePerSample) {
    Rig rig(48000.0);
    rig.seq.start();
    rig.renderTo(5000, 5000);  // ticks 1 and 2 passed unplayed
    rig.seq.rhythmPlay = true;
    rig.renderTo(6001, 5000);
    ASSERT_EQ(rig.rec.ticks.size(), 3u);
    const Tick expected[] = {{5000, 1}, {5001, 2}, {6000, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.rec.ticks[i].sample, expected[i].sample);
        EXPECT_EQ(rig.rec.ticks[i].tick, expected[i].tick);
    }
}

TEST(RhythmTicks, RhythmOffTriggersNothingButTheTickClockRuns) {
    Rig rig(48000.0);
    rig.seq.start();
    rig.renderTo(36000, 4096);
    EXPECT_TRUE(rig.rec.ticks.empty());
    // A lower bound, because with the rhythm off segments do not end at ticks. The last block
    // starts at 32,768, when tick 16 (32,000) is the latest one due; tick 17 at 34,000 falls
    // inside that block.
    EXPECT_GE(rig.seq.currentTick.load(), 16);
}

}  // namespace
