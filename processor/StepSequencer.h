// The fourteen-lane step sequencer: the pattern the page edits, its lock-free
// hand-over to the audio thread, and the audio thread's clocks that place
// every lane step, fill step and preset-rhythm tick on its sample.
//
// Plain C++ (no JUCE). The message thread edits `editPattern` under
// `editMutex` and publishes it into a sequence-counted mirror of atomics; the
// audio thread takes the newest whole publication once a block, never
// blocking, and plays its own copy `audioPattern`.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int kNumLanes = 14;   // one lane per voice, in voice order
constexpr int kMaxSteps = 64;   // steps a lane can hold
constexpr int kFillSteps = 16;  // sixteenths in the one-bar fill pattern
constexpr int kNumRates = 6;
constexpr int kDefaultRate = 3;  // sixteenth notes
constexpr uint16_t kVoiceBits = 0x3fff;
constexpr uint8_t kDefaultVelocity = 110;  // of every step and fill step until it is set

// The pattern's tempo in beats a minute, swing ratio and accent amount: their defaults and the
// ranges that sanitise keeps and that a stored pattern must lie in.
constexpr double kDefaultBpm = 120.0, kMinBpm = 30.0, kMaxBpm = 300.0;
constexpr double kDefaultSwing = 0.5, kMinSwing = 0.5, kMaxSwing = 0.75;  // 0.5 is straight
constexpr double kDefaultAccentAmount = 0.5, kMinAccentAmount = 0.0, kMaxAccentAmount = 1.0;

// Step length in beats by rate index: quarter, eighth, eighth triplet,
// sixteenth, sixteenth triplet, thirty-second. Rates 1, 3 and 5 swing.
inline constexpr double SequencerRateTable[kNumRates] = {
    1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0,
};

// The whole pattern, a plain value copied whole. Bit k of a step mask is step k.
struct SequencerPattern {
    uint64_t steps[kNumLanes];
    uint64_t accents[kNumLanes];               // always a subset of steps
    int32_t lengths[kNumLanes];                // 1..64
    int32_t rates[kNumLanes];                  // 0..5, index into SequencerRateTable
    uint8_t velocities[kNumLanes][kMaxSteps];  // 1..127
    uint16_t fillSteps[kNumLanes];
    uint16_t fillAccents[kNumLanes];                // always a subset of fillSteps
    uint8_t fillVelocities[kNumLanes][kFillSteps];  // 1..127
    uint32_t fillPresses;                           // fill requests from the page; only its changes matter
    int32_t fillEvery;                              // bars (0, 2, 4, 8, 16), kept for the documents only
    uint16_t mutes;                                 // kept for the documents; voices mute by parameter
    uint16_t solos;                                 // when not 0, every voice outside it is muted
    double bpm;                                     // 30..300, the tempo when the host gives none
    double accentAmount;                            // 0..1, accented steps play with gain 1 + this
    double swing;                                   // 0.5 (straight) .. 0.75
    bool playing;                                   // the sequencer's own transport runs
    bool enabled;
    uint64_t transportCount;  // raised by start from stop, stop and pattern replacement
    uint64_t anchorCount;     // raised by each re-anchor request

    SequencerPattern();
};

bool operator==(const SequencerPattern& a, const SequencerPattern& b);
bool operator!=(const SequencerPattern& a, const SequencerPattern& b);

// One lane as the page sends it; the flagged parts are optional.
struct LaneEdit {
    int32_t lane = 0;
    uint64_t steps = 0;
    uint64_t accents = 0;
    int32_t length = 16;
    int32_t rate = kDefaultRate;
    bool hasVelocities = false;
    uint8_t velocities[kMaxSteps] = {};
    bool hasFill = false;
    uint16_t fillSteps = 0;
    uint16_t fillAccents = 0;
    bool hasFillVelocities = false;
    uint8_t fillVelocities[kFillSteps] = {};
};

// What the sequencer plays through (the processor). Both calls come from
// dispatchEvents on the audio thread, at the current render position.
struct SequencerTarget {
    virtual ~SequencerTarget() = default;
    // A lane or fill step of `voice` (0..13): the accent bit of the step and
    // its stored velocity 1..127, before any accent boost.
    virtual void triggerStep(int voice, bool accent, int velocity) = 0;
    // Preset-rhythm tick `tick` (twelve a beat since the clock origin; negative
    // before the host's origin) is due and not silenced by a fill.
    virtual void triggerRhythmStep(int64_t tick) = 0;
};

class StepSequencer {
public:
    static constexpr int kNumClocks = kNumLanes + 1;  // the lanes, then the bar clock
    static constexpr int kBarClock = kNumLanes;

    StepSequencer();

    // ---- Message thread: each edit locks, changes editPattern, keeps it in
    // its limits, publishes it and unlocks.
    void start();
    void stop();
    void pressFill();
    void anchor();
    void setPattern(const SequencerPattern& pattern);
    void setPatternKeepingTransport(const SequencerPattern& pattern);
    void setLane(const LaneEdit& edit);
    void setSolos(uint16_t mask);
    void setBpm(double bpm);
    void setSwing(double swing);
    void setAccentAmount(double amount);
    void setEnabled(bool enabled);
    void setBpmAndEnable(double bpm);

    // Guards editPattern; readers on the message thread copy it while holding this.
    mutable std::mutex editMutex;
    SequencerPattern editPattern;

    // ---- Audio thread: never locks, never allocates.
    void readPublished();
    // hostTempo 0 and quarterNotes NaN when the host gives none.
    void beginBlock(double sampleRate, double hostTempo, bool positionValid, bool hostPlaying, double quarterNotes);
    void dispatchEvents(SequencerTarget& target);
    void resetPlayback();

    SequencerPattern audioPattern;       // the audio thread's copy
    double countdowns[kNumClocks] = {};  // samples from now to each clock's next step
    double tickCountdown = 0.0;          // samples from now to the next rhythm tick
    double blockTempo = 120.0;           // beats a minute in this block
    bool running = false;                // the clocks run in this block
    bool rhythmPlay = false;             // written by block processing before beginBlock
    int32_t fillEveryBars = 0;           // likewise
    int64_t paramFillPresses = 0;        // likewise: rising edges of the fill parameter

    // Published for the message thread; single loads, no ordering among them.
    std::atomic<int32_t> lanePositions[kNumClocks];  // -1 when none
    std::atomic<bool> runningFlag{false};
    std::atomic<bool> hostPositionFlag{false};
    std::atomic<int32_t> fillState{0};  // 0 none, 1 pending, 2 a fill step plays now or next
    std::atomic<int64_t> currentTick{-1};

private:
    struct PublishedLane {
        std::atomic<uint64_t> steps, accents;
        std::atomic<int32_t> length, rate;
        std::atomic<uint64_t> velocities[kMaxSteps / 8];  // eight a word, step 0 lowest
        std::atomic<uint64_t> fillMasks;                  // steps in bits 0..15, accents 16..31
        std::atomic<uint64_t> fillVelocities[kFillSteps / 8];
    };
    struct PublishedPattern {
        PublishedLane lanes[kNumLanes];
        std::atomic<int32_t> fillPresses;
        std::atomic<double> bpm, swing, accentAmount;
        std::atomic<int32_t> mutes, solos;
        std::atomic<bool> enabled, playing;
        std::atomic<uint64_t> transportCount, anchorCount;
    };
    struct ClockShape {
        int32_t length;  // positions before the clock wraps
        double beats;    // beats a step
        double swing;    // D: odd steps start this many step lengths late
    };

    template <typename Change>
    void edit(Change&& change);
    void sanitise();
    void publish();

    ClockShape clockShape(int clock) const;
    void placeClock(int clock, double sampleRate, double beatPosition, bool align, bool carryOn);
    void placeTickClock(double sampleRate, double quarterNotes, bool align, bool carryOn);
    void handleFills(bool restarted);
    bool isFillStep(int64_t barStep) const;
    void advanceClock(int clock, double swing);

    double stepLengths[kNumClocks] = {};
    int64_t nextSteps[kNumClocks] = {};
    int32_t nextPositions[kNumClocks] = {};
    bool wasRunning = false;
    bool hadHostPosition = false;
    uint64_t lastTransportCount = 0;
    uint64_t lastAnchorCount = 0;
    double tickLength = 0.0;
    int64_t nextTick = 0;
    int64_t handledFillPresses = 0;
    int64_t fillStart = -1;  // manual fill window: bar-clock steps fillStart .. fillEnd - 1
    int64_t fillEnd = -1;

    PublishedPattern publishedPattern;
    std::atomic<uint64_t> publishVersion{0};  // odd while a publication is being written
};
