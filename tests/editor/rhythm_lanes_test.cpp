// Rhythm to lanes: every style, variation and layer written out as lanes, checked against a
// reading of the pattern tables themselves, and the conversions a musician can check by ear.

#include "editor/RhythmLanes.h"
#include "engine/rhythms.h"
#include "preview_fixture.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <string>

using namespace preview_test;

namespace {
// The pattern and its variation (0 A, 1 B) that a style plays: the B switch picks the other
// pattern of a two-pattern style, else the other variation of its one pattern.
std::pair<const RhythmPattern*, int> chosenPattern(int style, int ab) {
    const auto& row = RhythmStyleTable[style];
    const bool twoPatterns = row.pattern_a != row.pattern_b;
    return {&RhythmPatternTable[ab ? row.pattern_b : row.pattern_a], ab && !twoPatterns ? 1 : 0};
}

struct ExpectedLane {
    std::string cells;  // '0' off, '1' on, '2' accented, 64 of them
    int length = 0, rate = 0;
    bool inexact = false;
    std::string vels;
};

// Lanes straight from the tables: each voice's ticks over the whole loop, the first grid (in
// half-ticks) that holds them all, else the finest that fits 64 steps.
std::map<int, ExpectedLane> expectedLanes(int style, int second, int ab, int& ticks) {
    std::vector<std::pair<const RhythmPattern*, int>> layers{chosenPattern(style, ab)};

    if (second > 0) layers.push_back(chosenPattern(second - 1, ab));

    ticks = std::lcm(layers.front().first->length, layers.back().first->length);
    std::map<int, std::set<int>> voiceTicks;
    std::set<int> accentTicks;

    for (const auto& [pattern, variation] : layers) {
        const auto& v = pattern->variations[variation];

        for (int start = 0; start < ticks; start += pattern->length) {
            for (int e = 0; e < v.event_count; ++e) voiceTicks[v.events[e].voice].insert(start + v.events[e].step);

            for (int a = 0; a < v.accent_count; ++a) accentTicks.insert(start + v.accents[a]);
        }
    }

    const int halfTicks = 2 * ticks;
    const std::map<int, int> rateOf{{3, 5}, {4, 4}, {6, 3}, {8, 2}, {12, 1}};
    auto fits = [&](int u) { return halfTicks % u == 0 && halfTicks / u <= 64; };

    std::map<int, ExpectedLane> lanes;

    for (int voice = 0; voice < kNumVoices; ++voice) {
        ExpectedLane lane;
        const auto& ticksOfVoice = voiceTicks[voice];
        int u = 6;

        if (!ticksOfVoice.empty()) {
            u = 0;

            for (int candidate : {6, 8, 4}) {
                bool all = fits(candidate);

                for (int t : ticksOfVoice) all = all && (2 * t) % candidate == 0;

                if (all) {
                    u = candidate;
                    break;
                }
            }

            if (u == 0) {
                lane.inexact = true;

                for (int candidate : {3, 4, 6, 8, 12})
                    if (u == 0 && fits(candidate)) u = candidate;
            }
        }

        lane.length = halfTicks / u;
        lane.rate = rateOf.at(u);
        lane.cells.assign(64, '0');

        for (int t : ticksOfVoice) {
            // Nearest step, halves to the later one, the last half step back to step 0.
            const int step = (int)std::lround(std::floor((2.0 * t) / u + 0.5)) % lane.length;
            lane.cells[(size_t)step] = accentTicks.count(t) != 0 || lane.cells[(size_t)step] == '2' ? '2' : '1';
        }

        for (char c : lane.cells) lane.vels += c == '1' ? "58" : "6e";

        lanes[voice] = lane;
    }

    return lanes;
}

juce::StringArray keysOf(const juce::var& object) {
    juce::StringArray keys;

    for (const auto& property : object.getDynamicObject()->getProperties()) keys.add(property.name.toString());

    return keys;
}

juce::String repeated(const char* text, int times) { return juce::String::repeatedString(text, times); }

class RhythmLanesTest : public ::testing::Test {
protected:
    juce::var reply(int style, int second, int ab) {
        return rhythmLanesReply(engine.get(),
                                juce::Array<juce::var>{juce::var(style), juce::var(second), juce::var(ab)});
    }

    EnginePointer engine = makeEngine();
};

TEST_F(RhythmLanesTest, EveryStyleVariationAndLayerMatchesThePatternTables) {
    for (int style = 0; style < kRhythmStyleCount; ++style)
        for (int second = 0; second <= kRhythmStyleCount; ++second)
            for (int ab = 0; ab < 2; ++ab) {
                const auto what = std::to_string(style) + "/" + std::to_string(second) + "/" + std::to_string(ab);
                int ticks = 0;
                const auto expected = expectedLanes(style, second, ab, ticks);
                const auto r = reply(style, second, ab);
                ASSERT_TRUE(r.isObject()) << what;
                EXPECT_EQ((int)r["ticks"], ticks) << what;
                int inexact = 0;

                for (int v = 0; v < kNumVoices; ++v) {
                    const auto& lane = expected.at(v);
                    EXPECT_EQ(r["lanes"][v].toString().toStdString(), lane.cells) << what << " voice " << v;
                    EXPECT_EQ((int)r["length"][v], lane.length) << what << " voice " << v;
                    EXPECT_EQ((int)r["rate"][v], lane.rate) << what << " voice " << v;
                    EXPECT_EQ(r["vels"][v].toString().toStdString(), lane.vels) << what << " voice " << v;
                    inexact |= lane.inexact ? 1 << v : 0;
                }

                EXPECT_EQ((int)r["inexact"], inexact) << what;
            }
}

TEST_F(RhythmLanesTest, TheWaltzIsTwelveSixteenthsAndItsSilentLanesAreEmpty) {
    const auto lanes = rhythmToLanes(engine.get(), 0, 0, 0);
    EXPECT_EQ(lanes.ticks, 36);
    EXPECT_EQ(lanes.inexact, 0);

    // bd 0; cy 0 24 (24 accented); lb 12 24: sixteenths 0, 8 and 4.
    EXPECT_EQ(lanes.steps[kVoiceBd], 0x1u);
    EXPECT_EQ(lanes.steps[kVoiceCy], 0x101u);
    EXPECT_EQ(lanes.accents[kVoiceCy], 0x100u);
    EXPECT_EQ(lanes.steps[kVoiceLb], 0x110u);
    EXPECT_EQ(lanes.velocities[kVoiceLb][4], 88);
    EXPECT_EQ(lanes.velocities[kVoiceLb][8], 110);

    for (int v = 0; v < kNumLanes; ++v) {
        EXPECT_EQ(lanes.lengths[v], 12) << v;
        EXPECT_EQ(lanes.rates[v], 3) << v;
    }

    const auto r = reply(0, 0, 0);
    EXPECT_EQ(keysOf(r), juce::StringArray({"lanes", "length", "rate", "vels", "inexact", "ticks"}));
    EXPECT_EQ(r["lanes"][kVoiceCy].toString(), "100000002" + repeated("0", 55));

    for (int v : {kVoiceSd, kVoiceHh, kVoiceMb}) {
        EXPECT_EQ(r["lanes"][v].toString(), repeated("0", 64));
        EXPECT_EQ(r["vels"][v].toString(), repeated("6e", 64));
    }
}

TEST_F(RhythmLanesTest, TripletEventsTakeTheEighthTripletGrid) {
    // Shuffle: cymbal on 0 8 12 20 ... of 48 ticks, all on eighth triplets: 12 steps at rate 2.
    const auto lanes = rhythmToLanes(engine.get(), 1, 0, 0);
    EXPECT_EQ(lanes.ticks, 48);
    EXPECT_EQ(lanes.lengths[kVoiceCy], 12);
    EXPECT_EQ(lanes.rates[kVoiceCy], 2);
    EXPECT_EQ(lanes.steps[kVoiceCy], 0b101101101101u);
    EXPECT_EQ(lanes.lengths[kVoiceBd], 16);
    EXPECT_EQ(lanes.rates[kVoiceBd], 3);

    // Slow Rock's hi-hat every 4 ticks, likewise.
    EXPECT_EQ(rhythmToLanes(engine.get(), 2, 0, 0).steps[kVoiceHh], 0xfffu);
}

TEST_F(RhythmLanesTest, RockOverWaltzLoopsOverHundredFortyFourTicks) {
    const auto lanes = rhythmToLanes(engine.get(), 11, 1, 0);
    EXPECT_EQ(lanes.ticks, 144);
    EXPECT_EQ(lanes.inexact, 0);

    for (int v = 0; v < kNumLanes; ++v) {
        EXPECT_EQ(lanes.lengths[v], 48) << v;
        EXPECT_EQ(lanes.rates[v], 3) << v;
    }

    // The waltz's bass drum every 36 ticks (12 sixteenths) joins Rock 1's.
    EXPECT_NE(lanes.steps[kVoiceBd] & (uint64_t{1} << 12), 0u);
    EXPECT_NE(lanes.steps[kVoiceLb] & (uint64_t{1} << 4), 0u);
}

TEST_F(RhythmLanesTest, AnInexactLaneIsRoundedToTheFinestGridThatFits) {
    // Waltz B's cymbal on tick 30 wants sixteenths, the shuffle's on tick 8 triplets; over 144
    // ticks sixteenth triplets would need 72 steps, so the lane is rounded to 48 sixteenths.
    auto lanes = rhythmToLanes(engine.get(), 0, 2, 1);
    EXPECT_EQ(lanes.ticks, 144);
    EXPECT_EQ(lanes.inexact, 1 << kVoiceCy);
    EXPECT_EQ(lanes.lengths[kVoiceCy], 48);
    EXPECT_EQ(lanes.rates[kVoiceCy], 3);
    // Tick 8 is half-tick 16, two thirds of the way to sixteenth 3: it goes there.
    EXPECT_NE(lanes.steps[kVoiceCy] & (uint64_t{1} << 3), 0u);
    EXPECT_EQ(lanes.steps[kVoiceCy] & (uint64_t{1} << 2), 0u);

    // Over 48 ticks thirty-seconds fit: Samba B's bass drum on 9 and 33 with Shuffle B's on 20.
    lanes = rhythmToLanes(engine.get(), 8, 2, 1);
    EXPECT_EQ(lanes.ticks, 48);
    EXPECT_EQ(lanes.inexact, 1 << kVoiceBd);
    EXPECT_EQ(lanes.lengths[kVoiceBd], 32);
    EXPECT_EQ(lanes.rates[kVoiceBd], 5);
    // 0, 9, 20, 24, 33 in thirty-seconds: 0, 6, 13 (13.3), 16, 22.
    EXPECT_EQ(lanes.steps[kVoiceBd], (1ull << 0) | (1ull << 6) | (1ull << 13) | (1ull << 16) | (1ull << 22));
}

TEST_F(RhythmLanesTest, OutOfRangeChoicesFallBackToWaltzAloneInB) {
    const auto lanes = rhythmToLanes(engine.get(), 20, 30, 7);
    const auto expected = rhythmToLanes(engine.get(), 0, 0, 1);
    EXPECT_EQ(juce::JSON::toString(reply(20, 30, 7)), juce::JSON::toString(reply(0, 0, 1)));
    EXPECT_EQ(lanes.ticks, 36);
    EXPECT_EQ(std::memcmp(&lanes, &expected, sizeof lanes), 0);
    EXPECT_EQ(engine->choices[engine_find_choice("rhy_style")], 0);
    EXPECT_EQ(engine->choices[engine_find_choice("rhy_style2")], 0);
    EXPECT_EQ(engine->choices[engine_find_choice("rhy_ab")], 1);

    EXPECT_EQ(rhythmToLanes(engine.get(), -3, -1, -1).ticks, 36);
    EXPECT_EQ(engine->choices[engine_find_choice("rhy_ab")], 1);
}

TEST_F(RhythmLanesTest, TheReplyIsVoidWithoutEngineOrArguments) {
    EXPECT_TRUE(rhythmLanesReply(engine.get(), juce::Array<juce::var>{juce::var(0), juce::var(0)}).isVoid());
    EXPECT_TRUE(rhythmLanesReply(nullptr, juce::Array<juce::var>{juce::var(0), juce::var(0), juce::var(0)}).isVoid());
    EXPECT_EQ(rhythmToLanes(nullptr, 0, 0, 0).ticks, 0);

    // Numbers sent as text are converted.
    EXPECT_EQ(juce::JSON::toString(rhythmLanesReply(
                  engine.get(), juce::Array<juce::var>{juce::var("11"), juce::var("1"), juce::var("0")})),
              juce::JSON::toString(reply(11, 1, 0)));
}
}  // namespace
