// Pattern edits: defaults, the limits every edit keeps, what each operation
// changes, and that an edit reaches the audio side's copy whole.
#include "processor/StepSequencer.h"
#include "../support/lane_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Drives StepSequencer through its edit calls alone, with no processor or sound involved. A test
// sends values to the setters, takes a copy of the stored pattern with editCopy and compares
// single fields or the whole pattern. Patterns from distinctPattern differ from the defaults, so a
// field that is lost or mixed up shows. The last tests cross to the audio side, where an edit
// becomes visible once readPublished or beginBlock has run.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns a copy made while the lock is held, so the caller can compare it at leisure without
// holding the mutex.
SequencerPattern editCopy(const StepSequencer& seq) {
    std::lock_guard<std::mutex> lock(seq.editMutex);
    return seq.editPattern;
}

// A pattern whose every lane, step and fill step holds a value of its own.
SequencerPattern distinctPattern() {
    // Every value must stay inside the limits the sequencer enforces; otherwise it would be
    // altered on storing and the comparisons of whole patterns would fail.
    SequencerPattern p;
    for (int i = 0; i < kNumLanes; ++i) {
        // Flips one different bit per lane, so no two lanes have the same steps.
        p.steps[i] = 0x0123456789abcdefull ^ (uint64_t{1} << i);
        // Accents are masked from the steps, since an accent without a step would be cleared on
        // storing.
        p.accents[i] = p.steps[i] & 0xff00ff00ff00ff00ull;
        // Gives 1 for lane 0 up to 53 for lane 13, within the limit of 64.
        p.lengths[i] = 1 + 4 * i;
        p.rates[i] = i % kNumRates;
        for (int k = 0; k < kMaxSteps; ++k) p.velocities[i][k] = static_cast<uint8_t>(1 + (i * 7 + k) % 127);
        p.fillSteps[i] = static_cast<uint16_t>(0xa5a5 ^ i);
        p.fillAccents[i] = p.fillSteps[i] & 0x0ff0;
        // The lowest value is 127 - 39 - 15 = 73, so no fill velocity drops below 1.
        for (int k = 0; k < kFillSteps; ++k) p.fillVelocities[i][k] = static_cast<uint8_t>(127 - i * 3 - k);
    }
    p.fillEvery = 8;
    p.mutes = 0x1234;
    p.solos = 0x0421;
    p.bpm = 97.5;
    p.accentAmount = 0.8;
    p.swing = 0.6;
    p.enabled = false;
    p.anchorCount = 5;
    return p;
}

TEST(SequencerPattern, ConstructorGivesEveryDefault) {
    const SequencerPattern p;
    for (int i = 0; i < kNumLanes; ++i) {
        EXPECT_EQ(p.steps[i], 0u);
        EXPECT_EQ(p.accents[i], 0u);
        EXPECT_EQ(p.lengths[i], 16);
        EXPECT_EQ(p.rates[i], 3);
        EXPECT_EQ(p.fillSteps[i], 0);
        EXPECT_EQ(p.fillAccents[i], 0);
        for (int k = 0; k < kMaxSteps; ++k) EXPECT_EQ(p.velocities[i][k], 110);
        for (int k = 0; k < kFillSteps; ++k) EXPECT_EQ(p.fillVelocities[i][k], 110);
    }
    EXPECT_EQ(p.fillPresses, 0u);
    EXPECT_EQ(p.fillEvery, 0);
    EXPECT_EQ(p.mutes, 0);
    EXPECT_EQ(p.solos, 0);
    EXPECT_EQ(p.bpm, 120.0);
    EXPECT_EQ(p.accentAmount, 0.5);
    EXPECT_EQ(p.swing, 0.5);
    // A new pattern is enabled but stopped; the two flags are independent.
    EXPECT_FALSE(p.playing);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.transportCount, 0u);
    EXPECT_EQ(p.anchorCount, 0u);
}

TEST(SequencerPattern, EqualityNoticesEveryKindOfField) {
    const SequencerPattern base = distinctPattern();
    SequencerPattern p = base;
    EXPECT_EQ(p, base);
    // The last step of the last lane, where a comparison that stops short would miss the change.
    // The base holds 28 there, so 1 is a real difference.
    p.velocities[13][63] = 1;
    EXPECT_NE(p, base);
    p = base;
    p.fillVelocities[0][15] = 2;
    EXPECT_NE(p, base);
    p = base;
    p.anchorCount = 6;
    EXPECT_NE(p, base);
}

TEST(LaneEditLimits, LengthAndRateAreClamped) {
    struct Case {
        int length, rate, storedLength, storedRate;
    };
    // Length is kept within 1 to 64 and rate within 0 to 5. The cases lie just outside, exactly on
    // and well inside those limits.
    const Case cases[] = {{0, -1, 1, 0}, {65, 9, 64, 5}, {1, 0, 1, 0}, {64, 5, 64, 5}, {12, 2, 12, 2}};
    for (const Case& c : cases) {
        StepSequencer seq;
        seq.setLane(laneEdit(4, 1, c.rate, c.length, 1));
        const SequencerPattern p = editCopy(seq);
        EXPECT_EQ(p.lengths[4], c.storedLength) << "length " << c.length;
        EXPECT_EQ(p.rates[4], c.storedRate) << "rate " << c.rate;
    }
}

TEST(LaneEditLimits, VelocitiesAreKeptWithin1To127) {
    StepSequencer seq;
    // The lane has no steps set, yet its velocities must still be stored and limited.
    LaneEdit e = laneEdit(2, 0, 3, 16, 0);
    e.hasVelocities = true;
    e.velocities[0] = 0;
    e.velocities[1] = 200;
    e.velocities[2] = 127;
    e.velocities[3] = 1;
    e.hasFillVelocities = true;
    e.fillVelocities[0] = 0;
    e.fillVelocities[1] = 255;
    e.fillVelocities[2] = 64;
    seq.setLane(e);
    const SequencerPattern p = editCopy(seq);
    EXPECT_EQ(p.velocities[2][0], 1);
    EXPECT_EQ(p.velocities[2][1], 127);
    EXPECT_EQ(p.velocities[2][2], 127);
    EXPECT_EQ(p.velocities[2][3], 1);
    EXPECT_EQ(p.velocities[2][4], 1);  // the edit's unset velocities are 0
    EXPECT_EQ(p.fillVelocities[2][0], 1);
    EXPECT_EQ(p.fillVelocities[2][1], 127);
    EXPECT_EQ(p.fillVelocities[2][2], 64);
}

TEST(LaneEditLimits, AccentsWithoutStepsAreCleared) {
    StepSequencer seq;
    LaneEdit e = laneEdit(0, 0b1010, 3, 16, 0b1010);
    // Stored accents are those that coincide with a step: 1111 and 1010 leave 1010. The fill
    // follows the same rule, where 0x0ff0 and 0x00f0 leave 0x00f0.
    e.accents = 0b1111;
    e.hasFill = true;
    e.fillSteps = 0x00f0;
    e.fillAccents = 0x0ff0;
    seq.setLane(e);
    const SequencerPattern p = editCopy(seq);
    EXPECT_EQ(p.accents[0], 0b1010u);
    EXPECT_EQ(p.fillAccents[0], 0x00f0);
}

TEST(LaneEditLimits, LaneOutsideTheVoicesEditsTheNearestLane) {
    StepSequencer seq;
    // Lane -3 lands on lane 0 and lane 20 on lane 13, so an edit with a bad index still takes
    // effect.
    seq.setLane(laneEdit(-3, 0x11, 1, 5, 0x11));
    seq.setLane(laneEdit(20, 0x22, 2, 6, 0x22));
    const SequencerPattern p = editCopy(seq);
    EXPECT_EQ(p.steps[0], 0x11u);
    EXPECT_EQ(p.lengths[0], 5);
    EXPECT_EQ(p.steps[13], 0x22u);
    EXPECT_EQ(p.lengths[13], 6);
}

TEST(LaneEditParts, OnlyFlaggedPartsReplaceVelocitiesAndFills) {
    struct Case {
        bool velocities, fill, fillVelocities;
    };
    // Each flag is tried alone, then none and all, so a flag that also lets through another part
    // is caught.
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        StepSequencer seq;
        const SequencerPattern before = distinctPattern();
        // setPattern raises the transport count, so the stored pattern already differs from before
        // in that field; it is evened out ahead of the final comparison.
        seq.setPattern(before);

        LaneEdit e = laneEdit(6, 0xf0f0, 5, 32, 0xf0f0);
        e.hasVelocities = c.velocities;
        std::fill(std::begin(e.velocities), std::end(e.velocities), uint8_t{99});
        e.hasFill = c.fill;
        e.fillSteps = 0x8001;
        e.fillAccents = 0x8000;
        e.hasFillVelocities = c.fillVelocities;
        std::fill(std::begin(e.fillVelocities), std::end(e.fillVelocities), uint8_t{33});
        seq.setLane(e);

        SequencerPattern after = editCopy(seq);
        // Steps, accents, length and rate are always replaced.
        EXPECT_EQ(after.steps[6], 0xf0f0u);
        EXPECT_EQ(after.accents[6], 0xf0f0u);
        EXPECT_EQ(after.lengths[6], 32);
        EXPECT_EQ(after.rates[6], 5);
        EXPECT_EQ(after.velocities[6][10], c.velocities ? 99 : before.velocities[6][10]);
        EXPECT_EQ(after.fillSteps[6], c.fill ? 0x8001 : before.fillSteps[6]);
        EXPECT_EQ(after.fillAccents[6], c.fill ? 0x8000 : before.fillAccents[6]);
        EXPECT_EQ(after.fillVelocities[6][3], c.fillVelocities ? 33 : before.fillVelocities[6][3]);

        // Nothing outside lane 6 moved.
        after.steps[6] = before.steps[6];
        // Puts the fields of lane 6 back one by one, so that the whole-pattern comparison at the
        // end exposes a change anywhere else.
        after.accents[6] = before.accents[6];
        after.lengths[6] = before.lengths[6];
        after.rates[6] = before.rates[6];
        std::copy(std::begin(before.velocities[6]), std::end(before.velocities[6]), after.velocities[6]);
        after.fillSteps[6] = before.fillSteps[6];
        after.fillAccents[6] = before.fillAccents[6];
        std::copy(std::begin(before.fillVelocities[6]), std::end(before.fillVelocities[6]), after.fillVelocities[6]);
        after.transportCount = before.transportCount;
        after.playing = before.playing;
        EXPECT_EQ(after, before);
    }
}

TEST(GlobalEditLimits, DoublesAreClampedAndNonFiniteGiveDefaults) {
    // Pairs a setter with the field it writes through member pointers, so one loop serves all of
    // them.
    struct Case {
        void (StepSequencer::*setter)(double);
        double SequencerPattern::*field;
        double input, stored;
    };
    // Finite input goes to the nearest limit, such as 1000 BPM to 300. Infinity is not treated as
    // a very large number: it gives the default, so minus infinity becomes 120 BPM and not 30.
    const Case cases[] = {
        {&StepSequencer::setBpm, &SequencerPattern::bpm, kNaN, 120.0},
        {&StepSequencer::setBpm, &SequencerPattern::bpm, -kInf, 120.0},
        {&StepSequencer::setBpm, &SequencerPattern::bpm, 10.0, 30.0},
        {&StepSequencer::setBpm, &SequencerPattern::bpm, 1000.0, 300.0},
        {&StepSequencer::setBpm, &SequencerPattern::bpm, 91.25, 91.25},
        {&StepSequencer::setBpmAndEnable, &SequencerPattern::bpm, 1000.0, 300.0},
        {&StepSequencer::setSwing, &SequencerPattern::swing, 0.4, 0.5},
        {&StepSequencer::setSwing, &SequencerPattern::swing, 0.9, 0.75},
        {&StepSequencer::setSwing, &SequencerPattern::swing, kNaN, 0.5},
        {&StepSequencer::setSwing, &SequencerPattern::swing, 0.6, 0.6},
        {&StepSequencer::setAccentAmount, &SequencerPattern::accentAmount, 2.0, 1.0},
        {&StepSequencer::setAccentAmount, &SequencerPattern::accentAmount, -1.0, 0.0},
        {&StepSequencer::setAccentAmount, &SequencerPattern::accentAmount, kInf, 0.5},
        {&StepSequencer::setAccentAmount, &SequencerPattern::accentAmount, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        StepSequencer seq;
        (seq.*c.setter)(c.input);
        EXPECT_EQ(editCopy(seq).*c.field, c.stored) << "input " << c.input;
    }
}

TEST(GlobalEditLimits, VoiceMasksKeepFourteenBits) {
    StepSequencer seq;
    seq.setSolos(0xffff);
    // One bit per voice: the 14 voices fill 0x3fff, and the two bits above are dropped.
    EXPECT_EQ(editCopy(seq).solos, 0x3fff);
    SequencerPattern p;
    p.mutes = 0xc001;
    p.solos = 0x8002;
    seq.setPattern(p);
    EXPECT_EQ(editCopy(seq).mutes, 0x0001);
    EXPECT_EQ(editCopy(seq).solos, 0x0002);
}

// A whole pattern must pass the same limits as single edits, so this route cannot bring in a zero
// length, an unknown rate or an accent without its step.
TEST(GlobalEditLimits, ReplacedPatternIsSanitisedToo) {
    SequencerPattern p;
    p.lengths[3] = 0;
    p.rates[3] = 77;
    p.accents[3] = 1;
    p.velocities[3][9] = 0;
    p.bpm = kNaN;
    StepSequencer seq;
    seq.setPatternKeepingTransport(p);
    const SequencerPattern stored = editCopy(seq);
    EXPECT_EQ(stored.lengths[3], 1);
    EXPECT_EQ(stored.rates[3], 5);
    EXPECT_EQ(stored.accents[3], 0u);
    EXPECT_EQ(stored.velocities[3][9], 1);
    EXPECT_EQ(stored.bpm, 120.0);
}

TEST(TransportEdits, StartRaisesGenerationOnlyFromStop) {
    StepSequencer seq;
    seq.start();
    EXPECT_TRUE(editCopy(seq).playing);
    EXPECT_EQ(editCopy(seq).transportCount, 1u);
    seq.start();
    // A second start while playing leaves the count alone, so it does not look like a new start.
    EXPECT_EQ(editCopy(seq).transportCount, 1u);
    seq.stop();
    EXPECT_FALSE(editCopy(seq).playing);
    EXPECT_EQ(editCopy(seq).transportCount, 2u);
    seq.stop();
    // Stop has no such condition: it raises the count even when the sequencer is already stopped.
    EXPECT_EQ(editCopy(seq).transportCount, 3u);
}

TEST(TransportEdits, CountersAndSwitchesMoveByOne) {
    StepSequencer seq;
    seq.pressFill();
    seq.pressFill();
    seq.anchor();
    seq.setEnabled(false);
    SequencerPattern p = editCopy(seq);
    // Fill presses are counted rather than flagged, so two presses made in a row remain two.
    EXPECT_EQ(p.fillPresses, 2u);
    EXPECT_EQ(p.anchorCount, 1u);
    EXPECT_FALSE(p.enabled);
    seq.setBpmAndEnable(140.0);
    p = editCopy(seq);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.bpm, 140.0);
    // Changing the tempo and enabling the pattern must not count as a transport change.
    EXPECT_EQ(p.transportCount, 0u);
}

TEST(TransportEdits, SetPatternStopsAndRaisesGenerationByOne) {
    StepSequencer seq;
    seq.start();
    seq.pressFill();
    SequencerPattern given = distinctPattern();
    given.playing = true;
    given.transportCount = 40;
    given.fillPresses = 0;
    seq.setPattern(given);

    SequencerPattern expected = given;
    expected.playing = false;
    // Start raised the count to 1 and setPattern to 2; the 40 in the given pattern is ignored. The
    // fill press count is also the sequencer's own, while the anchor count is taken from the given
    // pattern.
    expected.transportCount = 2;
    expected.fillPresses = 1;
    EXPECT_EQ(editCopy(seq), expected);
}

TEST(TransportEdits, SetPatternKeepingTransportKeepsPlayingGenerationAndFillPresses) {
    StepSequencer seq;
    seq.start();
    seq.pressFill();
    seq.anchor();
    SequencerPattern given = distinctPattern();
    given.playing = false;
    given.transportCount = 40;
    given.fillPresses = 9;
    given.anchorCount = 0;
    seq.setPatternKeepingTransport(given);

    SequencerPattern expected = given;
    // Playing, transport count and fill presses stay as the sequencer had them. The anchor count
    // does not: the given 0 replaces the 1 from the call above.
    expected.playing = true;
    expected.transportCount = 1;
    expected.fillPresses = 1;
    EXPECT_EQ(editCopy(seq), expected);
}

TEST(Publication, AudioCopyTakesTheWholeEditedPatternAtTheNextRead) {
    StepSequencer seq;
    seq.setPattern(distinctPattern());
    seq.start();
    seq.pressFill();
    // Three edits have been made, yet the audio copy still equals a new pattern until it is read.
    EXPECT_EQ(seq.audioPattern, SequencerPattern());

    seq.readPublished();
    SequencerPattern expected = editCopy(seq);
    expected.fillEvery = 0;  // not carried to the audio side
    EXPECT_EQ(seq.audioPattern, expected);
}

TEST(Publication, EditIsHeardFromTheBlockAfterIt) {
    StepSequencer seq;
    seq.beginBlock(48000.0, 0.0, false, false, kNaN);
    EXPECT_EQ(seq.blockTempo, 120.0);
    seq.setBpm(90.0);
    // The tempo is fixed when a block begins, so an edit made after that leaves the current block
    // unchanged.
    EXPECT_EQ(seq.blockTempo, 120.0);
    seq.beginBlock(48000.0, 0.0, false, false, kNaN);
    EXPECT_EQ(seq.blockTempo, 90.0);
}

}  // namespace
