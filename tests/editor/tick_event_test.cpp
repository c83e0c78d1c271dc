// The 60 Hz tick: what a payload carries, that changed values go out once, the throttle that
// keeps sending for a second after the last change and every fifteenth tick after that, and the
// half rate of payloads that bring only a new peak.

#include "editor/TickEvent.h"
#include "editor_state_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace editor_state_test;

namespace {
constexpr juce::uint32 frameMs = 17;

class TickTest : public ::testing::Test {
protected:
    // One timer tick at the fake clock, which then moves on by one frame.
    juce::var tick() {
        juce::var payload;
        lastSent = buildTick(*processor, caches, now, payload);
        now += frameMs;
        return payload;
    }

    int changedParameterCount(const juce::var& payload) {
        return member(payload, "params").getDynamicObject()->getProperties().size();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TamboroProcessor> processor = std::make_unique<TamboroProcessor>();
    TickCaches caches{(size_t)processor->getParameters().size()};
    juce::uint32 now = 500000;
    bool lastSent = false;
};

TEST_F(TickTest, FirstTickCarriesEveryParameterAndTheKit) {
    const auto payload = tick();
    EXPECT_TRUE(lastSent);
    EXPECT_EQ(keysOf(payload).joinIntoString(","), "pos,playing,fill,fpos,host,bpm,peak,tick,hits,params,kit");
    EXPECT_EQ(changedParameterCount(payload), 149);
    EXPECT_FLOAT_EQ((float)member(payload, "params")["rhy_style"], 11.0f / 16.0f);
    EXPECT_FLOAT_EQ((float)member(payload, "params")["mute_bd"], 0.0f);

    const auto kit = member(payload, "kit");
    EXPECT_EQ(keysOf(kit).joinIntoString(","), "src,name,edited");
    EXPECT_EQ(kit["src"].toString(), "factory");
    EXPECT_EQ(kit["name"].toString(), "Factory Tamboro");
    EXPECT_FALSE((bool)kit["edited"]);

    EXPECT_EQ(juce::JSON::toString(member(payload, "pos"), true),
              "[-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1]");
    EXPECT_FALSE((bool)member(payload, "playing"));
    EXPECT_EQ((int)member(payload, "fill"), 0);
    EXPECT_EQ((int)member(payload, "fpos"), -1);
    EXPECT_FALSE((bool)member(payload, "host"));
    EXPECT_DOUBLE_EQ((double)member(payload, "bpm"), 120.0);
    EXPECT_EQ((juce::int64)member(payload, "tick"), -1);
    EXPECT_EQ((int)member(payload, "hits"), 0);

    const auto second = tick();
    EXPECT_EQ(changedParameterCount(second), 0);
    EXPECT_FALSE(has(second, "kit"));
}

TEST_F(TickTest, AChangedParameterAppearsInOneTickOnly) {
    tick();
    setRaw(*processor, "hh_decay", 90.0f);
    setRaw(*processor, "fill", 1.0f);

    const auto params = member(tick(), "params");
    EXPECT_EQ(keysOf(params), juce::StringArray({"hh_decay", "fill"}));
    EXPECT_FLOAT_EQ((float)params["hh_decay"], 90.0f / 127.0f);
    EXPECT_FLOAT_EQ((float)params["fill"], 1.0f);
    EXPECT_EQ(changedParameterCount(tick()), 0);
}

TEST_F(TickTest, ANaNInTheCacheCountsAsChanged) {
    tick();
    caches.parameterValues[5] = std::numeric_limits<float>::quiet_NaN();
    const auto params = member(tick(), "params");
    auto* sixth = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[5]);
    EXPECT_EQ(keysOf(params), juce::StringArray(sixth->getParameterID()));
    EXPECT_FALSE(std::isnan(caches.parameterValues[5]));
    EXPECT_EQ(changedParameterCount(tick()), 0);
}

TEST_F(TickTest, ANewPageGetsEveryParameterAndTheUpdateAgainButNotTheKit) {
    processor->updateCheck = offlineChecker();
    const auto first = tick();
    EXPECT_EQ(member(first, "upd").toString(), "");
    EXPECT_TRUE(member(first, "upd").isString());

    const auto quiet = tick();
    EXPECT_FALSE(has(quiet, "upd"));
    EXPECT_EQ(changedParameterCount(quiet), 0);

    caches.invalidateForNewPage();
    const auto fresh = tick();
    EXPECT_TRUE(lastSent);
    EXPECT_EQ(changedParameterCount(fresh), 149);
    EXPECT_TRUE(has(fresh, "upd"));
    EXPECT_FALSE(has(fresh, "kit"));
}

TEST_F(TickTest, UpdateNewsAppearsOnceWhenTheCounterMoves) {
    processor->updateCheck = offlineChecker();
    tick();
    processor->updateCheck->setLatest("99.2", "https://quorvane.com/tamboro");

    // Long after the last change, so only the news itself can make the payload a changed one.
    now += 5000;
    const auto news = tick();
    EXPECT_TRUE(lastSent);
    EXPECT_EQ(member(news, "upd").toString(), "99.2");
    EXPECT_FALSE(has(tick(), "upd"));
}

TEST_F(TickTest, AKitSwitchShowsInExactlyOneTick) {
    tick();
    processor->setKitState("user", "Night Kit", nullptr, false);
    now += 5000;
    const auto payload = tick();
    EXPECT_TRUE(lastSent);
    const auto kit = member(payload, "kit");
    EXPECT_EQ(kit["src"].toString(), "user");
    EXPECT_EQ(kit["name"].toString(), "Night Kit");
    EXPECT_TRUE((bool)kit["edited"]);
    EXPECT_FALSE(has(tick(), "kit"));

    // The edited flag alone is a change too.
    const auto values = processor->getCurrentKitValues();
    processor->setKitState("user", "Night Kit", &values, false);
    const auto unedited = tick();
    ASSERT_TRUE(has(unedited, "kit"));
    EXPECT_FALSE((bool)member(unedited, "kit")["edited"]);
}

TEST_F(TickTest, PeakAndHitsAreTakenOnce) {
    tick();
    processor->hitMask.fetch_or(1 << 3);
    processor->hitMask.fetch_or(1 << 3);
    processor->peakLevel = 0.25f;

    const auto payload = tick();
    EXPECT_EQ((int)member(payload, "hits"), 8);
    EXPECT_FLOAT_EQ((float)member(payload, "peak"), 0.25f);
    EXPECT_EQ(processor->hitMask.load(), 0);
    EXPECT_EQ(processor->peakLevel.load(), 0.0f);

    const auto next = tick();
    EXPECT_EQ((int)member(next, "hits"), 0);
    EXPECT_EQ((float)member(next, "peak"), 0.0f);
}

TEST_F(TickTest, TransportFillAndTempoAsTheAudioThreadLeftThem) {
    auto& sequencer = processor->sequencer;
    sequencer.setBpm(96.0);
    sequencer.lanePositions[0] = 5;
    sequencer.lanePositions[13] = 63;
    sequencer.lanePositions[StepSequencer::kBarClock] = 7;
    sequencer.fillState = 2;
    sequencer.currentTick = 1234;

    // Stopped: no fill position, the pattern's tempo.
    auto payload = tick();
    EXPECT_EQ((int)member(payload, "pos")[0], 5);
    EXPECT_EQ((int)member(payload, "pos")[13], 63);
    EXPECT_EQ(member(payload, "pos").size(), 14);
    EXPECT_EQ((int)member(payload, "fill"), 2);
    EXPECT_EQ((int)member(payload, "fpos"), -1);
    EXPECT_DOUBLE_EQ((double)member(payload, "bpm"), 96.0);
    EXPECT_EQ((juce::int64)member(payload, "tick"), 1234);

    sequencer.runningFlag = true;
    payload = tick();
    EXPECT_TRUE((bool)member(payload, "playing"));
    EXPECT_EQ((int)member(payload, "fpos"), 7);

    // A host tempo wins; "host" also needs the host's position.
    processor->hostBpm = 133.0;
    payload = tick();
    EXPECT_DOUBLE_EQ((double)member(payload, "bpm"), 133.0);
    EXPECT_FALSE((bool)member(payload, "host"));
    sequencer.hostPositionFlag = true;
    EXPECT_TRUE((bool)member(tick(), "host"));

    sequencer.fillState = 1;
    EXPECT_EQ((int)member(tick(), "fpos"), -1);
}

class TickThrottleTest : public TickTest, public ::testing::WithParamInterface<juce::uint32> {
protected:
    std::vector<int> run(int count) {
        std::vector<int> sent;

        for (int i = 0; i < count; ++i) {
            tick();

            if (lastSent) sent.push_back(i);
        }

        return sent;
    }
};

// Ticks 1..58 lie within 1000 ms of the change at tick 0 (58 x 17 = 986 ms); from tick 59 on
// the idle count runs 1, 2, ... and every fifteenth is sent.
std::vector<int> expectedAfterChange(int count) {
    std::vector<int> expected;

    for (int i = 0; i < count; ++i)
        if (i <= 58 || (i - 58) % 15 == 0) expected.push_back(i);

    return expected;
}

TEST_P(TickThrottleTest, EveryTickForOneSecondThenEveryFifteenth) {
    now = GetParam();
    EXPECT_EQ(run(200), expectedAfterChange(200));

    // A parameter change restarts the window.
    setRaw(*processor, "cy_tune", 3.0f);
    EXPECT_EQ(run(120), expectedAfterChange(120));

    // So does a peak, a hit and a moved lane position.
    processor->peakLevel = 0.1f;
    EXPECT_EQ(run(100), expectedAfterChange(100));
    processor->hitMask = 1;
    EXPECT_EQ(run(100), expectedAfterChange(100));
    processor->sequencer.lanePositions[2] = 4;
    EXPECT_EQ(run(100), expectedAfterChange(100));
}

// The millisecond counter wraps after 49.7 days; the quiet time is an unsigned difference.
INSTANTIATE_TEST_SUITE_P(Clock, TickThrottleTest, ::testing::Values(500000u, 0xffffff00u));

TEST_F(TickTest, TheQuietSecondEndsAfterExactlyOneThousandMilliseconds) {
    const juce::uint32 change = now;
    tick();

    for (juce::uint32 at : {change + 999, change + 1000}) {
        now = at;
        tick();
        EXPECT_TRUE(lastSent) << at - change;
        EXPECT_EQ(caches.idleTicks, 0);
    }

    now = change + 1001;
    tick();
    EXPECT_FALSE(lastSent);
    EXPECT_EQ(caches.idleTicks, 1);
}

// Sixteenths at 120 BPM move the lanes every 7.5 ticks; between steps only the peak and the
// tick counter move, and such a payload goes out no sooner than 25 ms after the last one sent:
// every other tick. The peak of a tick held back goes into the next one sent, as the largest.
TEST_F(TickTest, ARunningSequencerSendsEveryStepAndTheMeterEveryOtherTick) {
    tick();
    auto& sequencer = processor->sequencer;
    sequencer.runningFlag = true;
    tick();
    ASSERT_TRUE(lastSent);

    float heldPeak = 0.0f;
    bool previousSent = true;

    for (int i = 0; i < 300; ++i) {
        const int step = (int)(i / 7.5);
        const bool moves = (int)((i - 1) / 7.5) != step || i == 0;

        for (int lane = 0; lane < kNumLanes; ++lane) sequencer.lanePositions[lane] = step % 16;

        if (moves && step % 2 == 0) processor->hitMask.fetch_or(1 << (step % kNumLanes));

        sequencer.currentTick = i * 4 / 10;
        const float peak = 0.2f + 0.01f * (float)(i % 40);
        processor->peakLevel = std::max(processor->peakLevel.load(), peak);
        heldPeak = std::max(heldPeak, peak);

        const auto payload = tick();
        ASSERT_EQ(caches.idleTicks, 0) << i;
        ASSERT_EQ(caches.lastChangeMs, now - frameMs) << i;

        if (moves) {
            ASSERT_TRUE(lastSent) << "the step at tick " << i;
        } else {
            ASSERT_NE(lastSent, previousSent) << "between steps, tick " << i;
        }

        if (lastSent) {
            ASSERT_FLOAT_EQ((float)member(payload, "peak"), heldPeak) << i;
            ASSERT_EQ((int)member(payload, "pos")[0], step % 16) << i;
            heldPeak = 0.0f;
        } else {
            ASSERT_GT(processor->peakLevel.load(), 0.0f) << "the peak waits for the next tick sent, " << i;
        }

        previousSent = lastSent;
    }

    sequencer.runningFlag = false;
    tick();
    EXPECT_TRUE(lastSent);
    EXPECT_EQ(caches.lastChangeMs, now - frameMs);
}

// Whatever the page draws other than the meter goes out at once, even right after a tick sent.
TEST_F(TickTest, NewsOtherThanThePeakIsNeverHeldBack) {
    tick();
    processor->sequencer.runningFlag = true;
    tick();
    const std::vector<std::function<void()>> changes{
        [&] { processor->hitMask = 1 << 4; },
        [&] { processor->sequencer.lanePositions[7] = 9; },
        [&] { setRaw(*processor, "sd_tune", 40.0f); },
        [&] { processor->sequencer.fillState = 1; },
        [&] { processor->hostBpm = 101.0; },
        [&] { processor->setKitState("user", "Other Kit", nullptr, false); },
    };

    for (size_t k = 0; k < changes.size(); ++k) {
        now += 100;
        processor->peakLevel = 0.5f;
        tick();
        ASSERT_TRUE(lastSent) << k;
        processor->peakLevel = 0.5f;
        changes[k]();
        const auto payload = tick();
        EXPECT_TRUE(lastSent) << "change " << k << " 17 ms after a tick sent";
        EXPECT_FLOAT_EQ((float)member(payload, "peak"), 0.5f) << k;
    }

    // Only the peak again, 17 ms after a tick sent: held back; the next tick takes it.
    processor->peakLevel = 0.5f;
    tick();
    EXPECT_FALSE(lastSent);
    const auto next = tick();
    EXPECT_TRUE(lastSent);
    EXPECT_FLOAT_EQ((float)member(next, "peak"), 0.5f);
}

TEST_F(TickTest, AQuietTickIsSkippedUntilSomethingMoves) {
    tick();
    now += 5000;

    // A quiet tick long after the change, not the fifteenth: skipped.
    tick();
    ASSERT_FALSE(lastSent);

    processor->sequencer.currentTick = 40;
    tick();
    EXPECT_TRUE(lastSent);
    EXPECT_EQ(caches.tick, 40);
    EXPECT_EQ(caches.idleTicks, 0);
}
}  // namespace
