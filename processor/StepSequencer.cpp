// The step sequencer's edits, publication, clocks and event dispatch.
//
// The clock arithmetic is fixed to the bit: every product, quotient and
// rounding below is evaluated in the order written (samples a step as
// rate x 60 / tempo x beats, the "just under one sample" alignment margin, the
// 1e-8 due threshold), so that steps land on the same samples as in every
// other build of the instrument. Do not reorder or simplify it.
#include "processor/StepSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Countdowns are in samples and are built up by adding fractional step lengths, so one that should
// reach zero can end a hair above it. Without this tolerance such a step would wait for a later
// call.
constexpr double kDue = 0.00000001;                // a countdown at or below this is due now
constexpr double kJustUnderOneSample = 0.9999999;  // alignment margin, in samples
// A lane step's place in sixteenths is a product of doubles and can fall just under a whole
// number. This is added before the floor so that it isn't counted in the sixteenth before.
constexpr double kLaneToBarMargin = 0.000000001;
constexpr int kStepsPerBar = 16;
constexpr int kStepsPerBeat = 4;
// Must stay kStepsPerBeat times kTicksPerStep: dispatchEvents divides a tick by kTicksPerStep and
// compares the result with steps of the bar clock.
constexpr int kTicksPerBeat = 12;
constexpr int kTicksPerStep = 3;
// Host positions beyond this many beats (thousands of years) are treated as
// missing: past it the step arithmetic would leave the range of whole doubles.
constexpr double kMaxBeatPosition = 1.0e12;

// The published fields are read on the audio thread. An atomic that isn't lock-free could make
// that thread wait for a lock held by the editing thread.
static_assert(std::atomic<double>::is_always_lock_free, "the audio thread must never block");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the audio thread must never block");

// Eight bytes in one word, the first in the least significant byte.
uint64_t packBytes(const uint8_t* bytes) {
    uint64_t word = 0;
    // Working down from the last byte leaves bytes[0] lowest. Shifts, unlike a memory copy, give
    // the same word on any byte order, and unpackBytes relies on that layout.
    for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[b];
    return word;
}

void unpackBytes(uint64_t word, uint8_t* bytes) {
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
}

// Rounds towards minus infinity where C++ division rounds towards zero, because host positions can
// lie before beat zero. For -1 and 16 the quotient is 0 with a remainder and unlike signs, so the
// result is -1. b must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// With a positive b the result lies in 0 to b - 1 even for a negative a, so it can serve as an
// index: -1 modulo 16 gives -1 + 16 = 15.
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Compares with 0 and not with 1, since -3 % 2 is -1 in C++.
bool isOdd(int64_t v) { return v % 2 != 0; }

// Zero is raised to 1: whether a step sounds is decided by its mask bit, not by its velocity.
uint8_t clampVelocity(uint8_t v) { return v == 0 ? 1 : std::min<uint8_t>(v, 127); }

double clampOr(double v, double fallback, double lo, double hi) {
    // NaN would pass through std::clamp unchanged. Infinities also take the fallback and not the
    // nearer limit.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

bool usablePosition(double beats) { return std::isfinite(beats) && std::fabs(beats) < kMaxBeatPosition; }

// For one-dimensional arrays only. The rows of a two-dimensional array would be compared by
// address, which is why operator== walks the velocity rows itself.
template <typename T, size_t N>
bool sameArray(const T (&a)[N], const T (&b)[N]) {
    return std::equal(a, a + N, b);
}

}  // namespace

SequencerPattern::SequencerPattern()
    : steps{}, accents{}, fillSteps{}, fillAccents{}, fillPresses(0), fillEvery(0), mutes(0), solos(0),
      bpm(kDefaultBpm), accentAmount(kDefaultAccentAmount), swing(kDefaultSwing), playing(false), enabled(true),
      transportCount(0), anchorCount(0) {
    std::fill(std::begin(lengths), std::end(lengths), 16);
    std::fill(std::begin(rates), std::end(rates), kDefaultRate);
    // The rows lie end to end in memory, so a single run from the first element fills them all.
    std::fill(&velocities[0][0], &velocities[0][0] + kNumLanes * kMaxSteps, kDefaultVelocity);
    std::fill(&fillVelocities[0][0], &fillVelocities[0][0] + kNumLanes * kFillSteps, kDefaultVelocity);
}

// The counters take part too: two patterns that sound alike but differ in fill presses or
// transport count are unequal.
bool operator==(const SequencerPattern& a, const SequencerPattern& b) {
    bool same = sameArray(a.steps, b.steps) && sameArray(a.accents, b.accents) && sameArray(a.lengths, b.lengths) &&
                sameArray(a.rates, b.rates) && sameArray(a.fillSteps, b.fillSteps) &&
                sameArray(a.fillAccents, b.fillAccents);
    for (int i = 0; i < kNumLanes && same; ++i)
        same = sameArray(a.velocities[i], b.velocities[i]) && sameArray(a.fillVelocities[i], b.fillVelocities[i]);
    return same && a.fillPresses == b.fillPresses && a.fillEvery == b.fillEvery && a.mutes == b.mutes &&
           a.solos == b.solos && a.bpm == b.bpm && a.accentAmount == b.accentAmount && a.swing == b.swing &&
           a.playing == b.playing && a.enabled == b.enabled && a.transportCount == b.transportCount &&
           a.anchorCount == b.anchorCount;
}

bool operator!=(const SequencerPattern& a, const SequencerPattern& b) { return !(a == b); }

// Publishes once at construction so that the first beginBlock finds the starting values of
// editPattern. The lock is taken because publish expects its caller to hold it.
StepSequencer::StepSequencer() {
    resetPlayback();
    std::lock_guard<std::mutex> lock(editMutex);
    publish();
}

// ---- Edits (message thread) --------------------------------------------------

template <typename Change>
void StepSequencer::edit(Change&& change) {
    // The lock spans change, sanitise and publish, so publications follow the order of the edits
    // and the sequence lock has one writer at a time. The mutex isn't recursive: a change must not
    // call another edit method.
    std::lock_guard<std::mutex> lock(editMutex);
    change(editPattern);
    sanitise();
    publish();
}

void StepSequencer::start() {
    edit([](SequencerPattern& p) {
        // Starting while already playing changes nothing. A new count would make beginBlock treat
        // the transport as restarted and send the clocks back to step 0.
        if (!p.playing) {
            ++p.transportCount;
            p.playing = true;
        }
    });
}

void StepSequencer::stop() {
    edit([](SequencerPattern& p) {
        // Counted on each call, even when already stopped. A stop and a start between two blocks
        // leave playing true in both, and only the count, now two higher, tells the audio thread
        // to restart.
        ++p.transportCount;
        p.playing = false;
    });
}

void StepSequencer::pressFill() {
    // A count and not a flag, so several presses between two blocks all reach handleFills, which
    // acts on the difference.
    edit([](SequencerPattern& p) { ++p.fillPresses; });
}

void StepSequencer::anchor() {
    edit([](SequencerPattern& p) { ++p.anchorCount; });
}

void StepSequencer::setPattern(const SequencerPattern& pattern) {
    edit([&](SequencerPattern& p) {
        // The live counters outlast the replacement, because the audio thread compares them with
        // the values it last saw. Counts carried in by the new pattern could look like fresh fill
        // presses or hide the restart.
        const uint64_t transportCount = p.transportCount;
        const uint32_t fillPresses = p.fillPresses;
        p = pattern;
        p.playing = false;
        p.transportCount = transportCount + 1;
        p.fillPresses = fillPresses;
    });
}

void StepSequencer::setPatternKeepingTransport(const SequencerPattern& pattern) {
    edit([&](SequencerPattern& p) {
        // With playing and the transport count unchanged, beginBlock sees the same transport and
        // placeClock keeps the countdowns. A lane whose next position lies beyond its new length
        // goes on from 0.
        const bool playing = p.playing;
        const uint64_t transportCount = p.transportCount;
        const uint32_t fillPresses = p.fillPresses;
        p = pattern;
        p.playing = playing;
        p.transportCount = transportCount;
        p.fillPresses = fillPresses;
    });
}

void StepSequencer::setLane(const LaneEdit& e) {
    // Clamped here because it is used as an index before sanitise runs. An out-of-range lane edits
    // the nearest end lane; the other fields may arrive raw.
    const int lane = std::clamp(e.lane, 0, kNumLanes - 1);
    edit([&](SequencerPattern& p) {
        p.steps[lane] = e.steps;
        p.accents[lane] = e.accents;
        p.lengths[lane] = e.length;
        p.rates[lane] = e.rate;
        // Parts not flagged in the edit keep their present values.
        if (e.hasVelocities) std::copy(std::begin(e.velocities), std::end(e.velocities), p.velocities[lane]);
        if (e.hasFill) {
            p.fillSteps[lane] = e.fillSteps;
            p.fillAccents[lane] = e.fillAccents;
        }
        if (e.hasFillVelocities)
            std::copy(std::begin(e.fillVelocities), std::end(e.fillVelocities), p.fillVelocities[lane]);
    });
}

void StepSequencer::setSolos(uint16_t mask) {
    edit([&](SequencerPattern& p) { p.solos = mask; });
}

void StepSequencer::setBpm(double bpm) {
    edit([&](SequencerPattern& p) { p.bpm = bpm; });
}

void StepSequencer::setSwing(double swing) {
    edit([&](SequencerPattern& p) { p.swing = swing; });
}

void StepSequencer::setAccentAmount(double amount) {
    edit([&](SequencerPattern& p) { p.accentAmount = amount; });
}

void StepSequencer::setEnabled(bool enabled) {
    edit([&](SequencerPattern& p) { p.enabled = enabled; });
}

void StepSequencer::setBpmAndEnable(double bpm) {
    // One edit for both values, so no block can run with the sequencer enabled at the old tempo.
    edit([&](SequencerPattern& p) {
        p.bpm = bpm;
        p.enabled = true;
    });
}

// The audio thread relies on these ranges without checking again: a length of at least 1 for the
// modulo and at most kMaxSteps for the step bit, and a rate inside the rate table.
void StepSequencer::sanitise() {
    SequencerPattern& p = editPattern;
    for (int i = 0; i < kNumLanes; ++i) {
        p.lengths[i] = std::clamp(p.lengths[i], 1, kMaxSteps);
        p.rates[i] = std::clamp(p.rates[i], 0, kNumRates - 1);
        // An accent survives only on a step that is on: steps 0101 with accents 0110 leave 0100.
        // Switching a step off therefore loses its accent for good.
        p.accents[i] &= p.steps[i];
        p.fillAccents[i] &= p.fillSteps[i];
        for (uint8_t& v : p.velocities[i]) v = clampVelocity(v);
        for (uint8_t& v : p.fillVelocities[i]) v = clampVelocity(v);
    }
    p.mutes &= kVoiceBits;
    p.solos &= kVoiceBits;
    p.bpm = clampOr(p.bpm, kDefaultBpm, kMinBpm, kMaxBpm);
    p.swing = clampOr(p.swing, kDefaultSwing, kMinSwing, kMaxSwing);
    p.accentAmount = clampOr(p.accentAmount, kDefaultAccentAmount, kMinAccentAmount, kMaxAccentAmount);
}

// ---- Publication ---------------------------------------------------------------
// A sequence lock: the single writer (under editMutex) makes the version odd,
// stores every field, and makes it even again; a reader that sees the same
// even version before and after its loads has a whole publication.

void StepSequencer::publish() {
    // The caller must hold editMutex. The stores use the default sequentially consistent order,
    // which keeps the fields between the two version changes; a weaker order would need fences to
    // keep that promise.
    const SequencerPattern& p = editPattern;
    PublishedPattern& m = publishedPattern;
    publishVersion.fetch_add(1);
    for (int i = 0; i < kNumLanes; ++i) {
        PublishedLane& lane = m.lanes[i];
        lane.steps.store(p.steps[i]);
        lane.accents.store(p.accents[i]);
        lane.length.store(p.lengths[i]);
        lane.rate.store(p.rates[i]);
        for (int w = 0; w < kMaxSteps / 8; ++w) lane.velocities[w].store(packBytes(&p.velocities[i][8 * w]));
        // Steps take the low 16 bits and accents the next 16, so step 1 on and accented is
        // 0x00010001. Widening comes before the shift so that the top accent bit can't overflow an
        // int.
        lane.fillMasks.store(uint64_t{p.fillSteps[i]} | uint64_t{p.fillAccents[i]} << 16);
        for (int w = 0; w < kFillSteps / 8; ++w) lane.fillVelocities[w].store(packBytes(&p.fillVelocities[i][8 * w]));
    }
    m.fillPresses.store(static_cast<int32_t>(p.fillPresses));
    m.bpm.store(p.bpm);
    m.swing.store(p.swing);
    m.accentAmount.store(p.accentAmount);
    m.mutes.store(p.mutes);
    m.solos.store(p.solos);
    m.enabled.store(p.enabled);
    m.playing.store(p.playing);
    m.transportCount.store(p.transportCount);
    m.anchorCount.store(p.anchorCount);
    publishVersion.fetch_add(1);
}

// Audio thread. A publication caught half-way is skipped; it arrives next block.
void StepSequencer::readPublished() {
    // An odd version means a write is under way. The audio thread returns at once and plays on
    // with the previous audioPattern; it neither waits nor retries.
    const uint64_t first = publishVersion.load();
    if ((first & 1) != 0) return;

    const PublishedPattern& m = publishedPattern;
    // Loaded into a local copy, since a torn read must not touch audioPattern. fillEvery isn't
    // among the published fields and stays 0 here; isFillStep reads fillEveryBars instead.
    SequencerPattern p;
    for (int i = 0; i < kNumLanes; ++i) {
        const PublishedLane& lane = m.lanes[i];
        p.steps[i] = lane.steps.load();
        p.accents[i] = lane.accents.load();
        p.lengths[i] = lane.length.load();
        p.rates[i] = lane.rate.load();
        for (int w = 0; w < kMaxSteps / 8; ++w) unpackBytes(lane.velocities[w].load(), &p.velocities[i][8 * w]);
        const uint64_t fillMasks = lane.fillMasks.load();
        p.fillSteps[i] = static_cast<uint16_t>(fillMasks);
        p.fillAccents[i] = static_cast<uint16_t>(fillMasks >> 16);
        for (int w = 0; w < kFillSteps / 8; ++w)
            unpackBytes(lane.fillVelocities[w].load(), &p.fillVelocities[i][8 * w]);
    }
    p.fillPresses = static_cast<uint32_t>(m.fillPresses.load());
    p.bpm = m.bpm.load();
    p.swing = m.swing.load();
    p.accentAmount = m.accentAmount.load();
    p.mutes = static_cast<uint16_t>(m.mutes.load());
    p.solos = static_cast<uint16_t>(m.solos.load());
    p.enabled = m.enabled.load();
    p.playing = m.playing.load();
    p.transportCount = m.transportCount.load();
    p.anchorCount = m.anchorCount.load();

    // If the version was 6 at the start and is 7 or 8 now, the loads may mix two patterns and the
    // copy is dropped.
    if (publishVersion.load() == first) audioPattern = p;
}

// ---- Clocks (audio thread) -----------------------------------------------------

StepSequencer::ClockShape StepSequencer::clockShape(int clock) const {
    // Maps the setting to a delay of the odd steps in fractions of a step: 0.5 gives 0, straight
    // time, and 0.6 gives 0.2.
    const double swing = 2.0 * audioPattern.swing - 1.0;
    // Must come before the array reads, as the bar clock has no lane entry. Lanes swing only at
    // odd rate indices, so the order of SequencerRateTable matters.
    if (clock == kBarClock) return {kStepsPerBar, SequencerRateTable[kDefaultRate], swing};
    const int32_t rate = audioPattern.rates[clock];
    return {audioPattern.lengths[clock], SequencerRateTable[rate], rate % 2 == 1 ? swing : 0.0};
}

void StepSequencer::beginBlock(double sampleRate, double hostTempo, bool positionValid, bool hostPlaying,
                               double quarterNotes) {
    // Comes first, so that the whole block works from one pattern. beginBlock must run before
    // dispatchEvents, which uses the running flag, step lengths and countdowns set here.
    readPublished();
    const SequencerPattern& pattern = audioPattern;
    const bool p = positionValid;

    blockTempo = (std::isfinite(hostTempo) && hostTempo > 0.0) ? hostTempo : pattern.bpm;

    // With a host position the host's transport rules; without one, our own.
    running = pattern.enabled && (p ? hostPlaying : pattern.playing);
    hostPositionFlag.store(p);
    runningFlag.store(running);

    const bool sameTransport = pattern.transportCount == lastTransportCount;
    // Re-anchoring applies only to our own transport while it runs on without a break. The
    // tickLength test guards the division below: with nextTick 13 and half a tick to go, the beat
    // is 12.5 / 12, about 1.04.
    const bool anchoring =
        !p && running && wasRunning && pattern.anchorCount != lastAnchorCount && tickLength > 0.0 && sameTransport;
    // Re-anchoring takes the beat the tick clock has reached since the origin.
    const double beatPosition =
        anchoring ? (static_cast<double>(nextTick) - tickCountdown / tickLength) / kTicksPerBeat : quarterNotes;
    const bool align = ((p && running) || anchoring) && usablePosition(beatPosition);
    // With a host position our own transport count is ignored. When neither align nor carryOn
    // holds, as after a start without a host position, the clocks go back to zero.
    const bool carryOn = (p || sameTransport) && running == wasRunning && p == hadHostPosition;

    for (int c = 0; c < kNumClocks; ++c) placeClock(c, sampleRate, beatPosition, align, carryOn);
    // The order matters: the beat for re-anchoring was taken from the tick clock before this call,
    // and handleFills needs the bar clock already placed. The tick clock is itself the source when
    // re-anchoring, so it aligns only to a host position.
    placeTickClock(sampleRate, quarterNotes, p && running && usablePosition(quarterNotes), carryOn);
    handleFills(!running || !sameTransport || p != hadHostPosition);

    // Stored last, because the tests above compare this block with the one before.
    lastTransportCount = pattern.transportCount;
    wasRunning = running;
    lastAnchorCount = pattern.anchorCount;
    hadHostPosition = p;
}

void StepSequencer::placeClock(int c, double sampleRate, double beatPosition, bool align, bool carryOn) {
    const ClockShape shape = clockShape(c);
    // Samples in a step: at 48000 Hz, tempo 120 and 0.25 beats, 48000 x 60 / 120 x 0.25 = 6000.
    const double length = sampleRate * 60.0 / blockTempo * shape.beats;
    const double swing = shape.swing;

    if (align) {
        // The first step whose swung start lies after "now less just under one sample".
        const double position = beatPosition / shape.beats;
        const double justBefore = position - kJustUnderOneSample / length;
        // Taking off the swing starts the search low enough for the loop to need only upward
        // moves. At position 3.1 with swing 0.2 it starts at 2 and stops at 3, whose start is 3.2;
        // with 6000 samples a step the countdown is 600.
        int64_t step = static_cast<int64_t>(std::floor(justBefore - swing));
        while (justBefore >= static_cast<double>(step) + (isOdd(step) ? swing : 0.0)) ++step;
        // A step that began less than a sample ago gives a negative distance; it becomes 0 and the
        // step plays now instead of being missed.
        countdowns[c] = std::max((static_cast<double>(step) + (isOdd(step) ? swing : 0.0) - position) * length, 0.0);
        nextSteps[c] = step;
        nextPositions[c] = static_cast<int32_t>(floorMod(step, shape.length));
        // Shows the step before the next one. Adding the length keeps the remainder from going
        // negative: next position 0 of 16 shows 15.
        lanePositions[c].store((nextPositions[c] - 1 + shape.length) % shape.length);
    } else if (carryOn) {
        // A new tempo or rate keeps the fraction of the current step still to come.
        if (stepLengths[c] > 0.0 && stepLengths[c] != length) countdowns[c] = countdowns[c] * length / stepLengths[c];
    } else {
        // A restart makes step 0 due at once. The readout stays at -1 until dispatchEvents plays a
        // step.
        countdowns[c] = 0.0;
        nextPositions[c] = 0;
        nextSteps[c] = 0;
        lanePositions[c].store(-1);
    }

    stepLengths[c] = length;
    // Catches a lane shortened while it plays: next position 12 with a new length of 8 starts over
    // at 0. nextSteps is left alone, so swing and fill timing hold.
    if (nextPositions[c] >= shape.length) nextPositions[c] = 0;
    if (!running || lanePositions[c].load() >= shape.length) lanePositions[c].store(-1);
}

void StepSequencer::placeTickClock(double sampleRate, double quarterNotes, bool align, bool carryOn) {
    const double length = sampleRate * 60.0 / blockTempo / kTicksPerBeat;
    if (align) {
        // Ticks have no swing, so rounding up finds the next one. At 2000 samples a tick and beat
        // 1.01 the position is 12.12 ticks, the next tick is 13 and the countdown is 0.88 x 2000 =
        // 1760.
        nextTick = static_cast<int64_t>(std::ceil(quarterNotes * kTicksPerBeat - kJustUnderOneSample / length));
        tickCountdown = std::max((static_cast<double>(nextTick) - quarterNotes * kTicksPerBeat) * length, 0.0);
    } else if (carryOn) {
        if (tickLength > 0.0 && tickLength != length) tickCountdown = tickCountdown * length / tickLength;
    } else {
        tickCountdown = 0.0;
        nextTick = 0;
    }
    tickLength = length;
    currentTick.store(running ? nextTick - 1 : -1);
}

void StepSequencer::handleFills(bool restarted) {
    const int64_t s = nextSteps[kBarClock];
    // A fill is stored in absolute bar clock steps, which mean nothing once the transport has
    // restarted or changed its source.
    if (restarted) fillStart = fillEnd = -1;

    const int64_t total = static_cast<int64_t>(audioPattern.fillPresses) + paramFillPresses;
    if (total != handledFillPresses) {
        // Presses from the pattern and from paramFillPresses are counted together. At most four
        // are worked through in a block, which bounds the loop.
        const uint64_t requests = std::min<uint64_t>(static_cast<uint64_t>(total - handledFillPresses), 4);
        for (uint64_t r = 0; r < requests && running; ++r) {
            if (fillStart > s) {
                fillStart = fillEnd = -1;  // a second request before the fill starts cancels it
            } else {
                // From the next beat boundary to the end of that bar.
                fillStart = s >= 0 ? (s + kStepsPerBeat - 1) / kStepsPerBeat * kStepsPerBeat
                                   : s / kStepsPerBeat * kStepsPerBeat;
                // The fill runs from fillStart up to but not including fillEnd. With s = 5 it
                // covers 8 to 15; with s = 13 the next beat opens a new bar, so it covers 16 to
                // 31.
                fillEnd = (floorDiv(fillStart, kStepsPerBar) + 1) * kStepsPerBar;
            }
        }
        // Also done while stopped, so presses made then are used up and don't set off a fill at
        // the next start.
        handledFillPresses = total;
    }
    // Not cleared at s == fillEnd: the last fill step, s - 1, is then still current and must show
    // as playing.
    if (fillEnd >= 0 && s > fillEnd) fillStart = fillEnd = -1;

    // 0 is no fill, 1 a fill waiting for its beat, 2 a fill playing or due next. Automatic fills
    // go straight to 2, as they never set fillStart.
    int32_t state = 0;
    if (running && (isFillStep(s - 1) || isFillStep(s))) state = 2;
    else if (running && fillStart >= 0) state = 1;
    fillState.store(state);
}

bool StepSequencer::isFillStep(int64_t s) const {
    if (fillStart >= 0 && s >= fillStart && s < fillEnd) return true;
    // Automatic fills take the last bar of each group: with 4 bars, steps 48 to 63 give bar 3 and
    // match. Zero turns them off, and steps before the origin never match.
    const int64_t bars = fillEveryBars;
    return bars > 0 && s >= 0 && (s / kStepsPerBar) % bars == bars - 1;
}

void StepSequencer::advanceClock(int c, double swing) {
    // Must read the parity before the increment. With swing 0.2 and 6000 samples a step, the gap
    // is 7200 after an even step and 4800 after an odd one, so each pair still lasts 12000. Adding
    // to the countdown keeps its fraction and avoids drift.
    countdowns[c] += (1.0 + (isOdd(nextSteps[c]) ? -swing : swing)) * stepLengths[c];
    ++nextSteps[c];
}

void StepSequencer::dispatchEvents(SequencerTarget& target) {
    if (!running) return;
    const SequencerPattern& pattern = audioPattern;

    // The preset rhythm: one tick per call while it plays (the renderer splits
    // at every tick); otherwise catch up on the ticks passed.
    if (tickLength > 0.0) {
        while (tickCountdown <= kDue) {
            currentTick.store(nextTick);
            // Ticks 24, 25 and 26 all belong to sixteenth 8 and fall silent if that is a fill
            // step. The tick still counts, so the rhythm resumes in place.
            if (rhythmPlay && !isFillStep(floorDiv(nextTick, kTicksPerStep))) target.triggerRhythmStep(nextTick);
            ++nextTick;
            tickCountdown += tickLength;
            if (rhythmPlay) break;
        }
    }

    // Lane steps; a fill step on the same sixteenth silences them.
    for (int c = 0; c < kNumLanes; ++c) {
        if (countdowns[c] > kDue) continue;
        const ClockShape shape = clockShape(c);
        const int32_t position = nextPositions[c];
        lanePositions[c].store(position);
        // The 64-bit one is needed: shifting a plain int would fail for positions from 32 up.
        const uint64_t bit = uint64_t{1} << position;
        // Turns the lane's own step into a bar sixteenth: step 3 at 0.5 beats a step gives 3 x 0.5
        // x 4 = 6.
        const int64_t barStep = static_cast<int64_t>(
            std::floor(static_cast<double>(nextSteps[c]) * shape.beats * kStepsPerBeat + kLaneToBarMargin));
        if ((pattern.steps[c] & bit) != 0 && !isFillStep(barStep))
            target.triggerStep(c, (pattern.accents[c] & bit) != 0, pattern.velocities[c][position]);
        // Advances even when a fill silenced the step, so the lane comes back in phase. The
        // position wraps at the lane length while nextSteps counts on, so swing in a lane of odd
        // length follows the absolute step.
        nextPositions[c] = (position + 1) % shape.length;
        advanceClock(c, shape.swing);
    }

    // The bar clock plays the fill patterns.
    if (countdowns[kBarClock] <= kDue) {
        const int64_t s = nextSteps[kBarClock];
        if (isFillStep(s)) {
            // Fill patterns are one bar long, so any bar reads the same 16 steps, and a negative
            // step still gives a valid index.
            const int i = static_cast<int>(floorMod(s, kStepsPerBar));
            lanePositions[kBarClock].store(i);
            const uint16_t bit = static_cast<uint16_t>(1u << i);
            for (int j = 0; j < kNumLanes; ++j)
                if ((pattern.fillSteps[j] & bit) != 0)
                    target.triggerStep(j, (pattern.fillAccents[j] & bit) != 0, pattern.fillVelocities[j][i]);
        } else {
            lanePositions[kBarClock].store(-1);
        }
        nextPositions[kBarClock] = (nextPositions[kBarClock] + 1) % kStepsPerBar;
        advanceClock(kBarClock, clockShape(kBarClock).swing);
    }
}

// Leaves stepLengths and tickLength alone; the next beginBlock sets them when it places the
// clocks.
void StepSequencer::resetPlayback() {
    for (int c = 0; c < kNumClocks; ++c) {
        countdowns[c] = 0.0;
        nextPositions[c] = 0;
        nextSteps[c] = 0;
        lanePositions[c].store(-1);
    }
    tickCountdown = 0.0;
    nextTick = 0;
    currentTick.store(-1);
}
