// The small mappings the state shares with the page: velocity texts, the
// written form of the sequencer element, mute masks and the fill interval.
#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// Repeats a two-digit text, so pairs("6e", 64) is 128 digits: 64 steps at velocity 110.
juce::String pairs(const char* pair, int count) { return juce::String::repeatedString(pair, count); }

}  // namespace

// Each rejected text breaks a single rule: the length (63 pairs, or one digit too many), the range
// (00, 80 and ff lie outside 1 to 127) or the digits ("6g" and " 6" are not hex pairs).
TEST(VelocityHex, AcceptsExactly128DigitsOfVelocities1To127) {
    struct Case {
        juce::String text;
        bool ok;
        // Compared only when ok is true; the rejected cases fill them with 0.
        uint8_t first, last;
    };
    const Case cases[] = {
        {pairs("6e", 64), true, 110, 110},
        {"01" + pairs("40", 62) + "7f", true, 1, 127},
        {"7F" + pairs("4B", 62) + "0a", true, 127, 10},  // either case
        {pairs("6e", 63), false, 0, 0},
        {pairs("6e", 64) + "6", false, 0, 0},
        {"00" + pairs("6e", 63), false, 0, 0},
        {pairs("6e", 63) + "80", false, 0, 0},
        {pairs("6e", 63) + "ff", false, 0, 0},
        {pairs("6e", 63) + "6g", false, 0, 0},
        {pairs("6e", 63) + " 6", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Zeroed for each case, so the values checked below must have been written by this call.
        uint8_t velocities[kMaxSteps] = {};
        EXPECT_EQ(parseVelocityHex(c.text, velocities), c.ok);
        if (c.ok) {
            EXPECT_EQ(velocities[0], c.first);
            // JUCE's own hex reader gives the expected second value, apart from the parser under
            // test: "40" is 64 and "4B" is 75.
            EXPECT_EQ(velocities[1], c.text.substring(2, 4).getHexValue32());
            EXPECT_EQ(velocities[63], c.last);
        }
    }
}

// Fill velocities (a state's "fillvel", the page's lane call) are read by the same rule at 16 pairs.
TEST(VelocityHex, ReadsFillTextsOfExactly32DigitsByTheSameRule) {
    // No first and last values here, because the texts are short enough to compare every pair
    // below.
    struct Case {
        juce::String text;
        bool ok;
    };
    const Case cases[] = {
        {"017F" + pairs("6e", 14), true}, {pairs("6e", 16), true},         {pairs("6e", 15), false},
        {pairs("6e", 17), false},         {pairs("6e", 64), false},        {"00" + pairs("6e", 15), false},
        {pairs("6e", 15) + "80", false},  {pairs("6e", 15) + "6G", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t velocities[kFillSteps] = {};
        // The third argument sets how many pairs the text must have. 64 pairs pass in the test
        // above, where it is left out, but fail here, where 16 are asked for.
        EXPECT_EQ(parseVelocityHex(c.text, velocities, kFillSteps), c.ok);
        // Step i is read from digits 2i and 2i + 1: in "017F...", step 0 is 01 (1) and step 1 is
        // 7F (127).
        if (c.ok)
            for (int i = 0; i < kFillSteps; ++i)
                EXPECT_EQ(velocities[i], c.text.substring(2 * i, 2 * i + 2).getHexValue32()) << i;
    }
}

// The parser writes as it goes and does not undo, so after a false result a caller must not take
// the array as unchanged.
TEST(VelocityHex, FailureMayLeaveTheStepsBeforeTheBadPair) {
    uint8_t velocities[kMaxSteps] = {};
    // 5 + 1 + 58 makes 64 pairs, so the length is right and only the 00 at index 5 can cause the
    // failure. Index 4 is the last step before it.
    EXPECT_FALSE(parseVelocityHex(pairs("20", 5) + "00" + pairs("6e", 58), velocities));
    EXPECT_EQ(velocities[4], 0x20);
    EXPECT_EQ(velocities[63], 0);
}

// The property names are compared as one ordered list, so an attribute that is added, dropped or
// moved fails the test, as does an optional one written for a default pattern.
TEST(SequencerTree, DefaultPatternWritesOnlyTheAlwaysPresentAttributes) {
    const auto tree = TamboroProcessor::sequencerToTree(SequencerPattern());
    juce::StringArray expected;
    // Length and rate alternate lane by lane (length0, rate0, length1, ...), while the step and
    // accent masks further down each form a run of their own.
    for (int lane = 0; lane < kNumLanes; ++lane)
        expected.addArray({"length" + juce::String(lane), "rate" + juce::String(lane)});
    expected.addArray({"bpm", "swing", "accentAmount", "mutes", "solos", "enabled"});
    for (int lane = 0; lane < kNumLanes; ++lane) expected.add("lane" + juce::String(lane));
    for (int lane = 0; lane < kNumLanes; ++lane) expected.add("accent" + juce::String(lane));

    juce::StringArray written;
    for (int i = 0; i < tree.getNumProperties(); ++i) written.add(tree.getPropertyName(i).toString());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(tree.hasType("SEQUENCER"));
    // 16 hex digits hold the 64 step bits, four steps to a digit, with leading zeros kept.
    EXPECT_EQ(tree["lane0"].toString(), "0000000000000000");
    EXPECT_EQ(tree["length3"].toString(), "16");
    EXPECT_EQ(tree["rate3"].toString(), "3");
    EXPECT_EQ(tree["enabled"].toString(), "1");
    // Compared as a number, so the test does not depend on how the tempo is spelled as text.
    EXPECT_EQ(static_cast<double>(tree["bpm"]), 120.0);
}

TEST(SequencerTree, OptionalAttributesFollowInOrderInLowerCaseHex) {
    SequencerPattern pattern;
    // All 64 bits are set, including the top one, which a signed conversion would turn into a
    // negative number.
    pattern.steps[0] = 0xFFFFFFFFFFFFFFFFu;
    pattern.accents[1] = 0xA0F1;
    // Only steps 0 and 63 change; the 62 between them keep the default 6e, and the text must still
    // hold all 64.
    pattern.velocities[2][0] = 0x7f;
    pattern.velocities[2][63] = 0x0a;
    pattern.fillSteps[5] = 0x00F0;
    pattern.fillAccents[5] = 0x0030;
    pattern.fillAccents[7] = 0x0001;  // no fill steps: not written
    // Lane 6 has no fill steps either, yet its fill velocities are written: unlike fill accents,
    // they need only differ from the default.
    pattern.fillVelocities[6][15] = 0x01;
    pattern.fillEvery = 8;
    pattern.mutes = 3;
    pattern.solos = 0x2001;
    pattern.enabled = false;

    const auto tree = TamboroProcessor::sequencerToTree(pattern);
    juce::StringArray tail;
    // Skips the attributes that are always there: six single ones and four for each lane (length,
    // rate, lane, accent).
    for (int i = 6 + 4 * kNumLanes; i < tree.getNumProperties(); ++i) tail.add(tree.getPropertyName(i).toString());
    EXPECT_EQ(tail, juce::StringArray({"vel2", "fill5", "fillacc5", "fillvel6", "fillEvery"}));

    EXPECT_EQ(tree["lane0"].toString(), "ffffffffffffffff");
    EXPECT_EQ(tree["accent1"].toString(), "000000000000a0f1");
    EXPECT_EQ(tree["vel2"].toString(), "7f" + pairs("6e", 62) + "0a");
    // A fill has 16 steps, so its masks take four digits where the main masks take 16.
    EXPECT_EQ(tree["fill5"].toString(), "00f0");
    EXPECT_EQ(tree["fillacc5"].toString(), "0030");
    EXPECT_EQ(tree["fillvel6"].toString(), pairs("6e", 15) + "01");
    EXPECT_EQ(static_cast<int>(tree["fillEvery"]), 8);
    EXPECT_EQ(static_cast<int>(tree["mutes"]), 3);
    EXPECT_EQ(static_cast<int>(tree["solos"]), 0x2001);
    EXPECT_EQ(tree["enabled"].toString(), "0");

    // Reads the fill part back into a fresh pattern. Lane 7's accents come back as 0, since they
    // were never written.
    SequencerPattern read;
    EXPECT_TRUE(TamboroProcessor::readFillProperties(tree, read));
    EXPECT_EQ(read.fillSteps[5], 0x00f0);
    EXPECT_EQ(read.fillAccents[5], 0x0030);
    EXPECT_EQ(read.fillAccents[7], 0);
    EXPECT_EQ(read.fillVelocities[6][15], 1);
    EXPECT_EQ(read.fillEvery, 8);
}

// From bd and sd muted to sd and rs muted: bd is switched off, rs is switched on, and sd, already
// right, gets neither a gesture nor a change.
TEST_F(StateTest, MuteMaskSetsOnlyTheVoicesThatDiffer) {
    setRaw(*processor, "mute_bd", 1.0f);
    setRaw(*processor, "mute_sd", 1.0f);
    // Created after the set-up, so it records only what setMuteMask does.
    ParameterLog log(*processor);
    processor->setMuteMask(0x0006 | 0x4000);  // bit 14 is no voice
    EXPECT_EQ(log.gestures, juce::StringArray({"mute_bd", "mute_rs"}));
    EXPECT_EQ(log.changed, juce::StringArray({"mute_bd", "mute_rs"}));
    EXPECT_EQ(processor->muteMaskFromParameters(), 0x0006);
    EXPECT_EQ(raw(*processor, "mute_bd"), 0.0f);
    EXPECT_EQ(raw(*processor, "mute_rs"), 1.0f);
}

// 2, 4, 8 and 16 bars are choices 1 to 4; every other count tried, negative ones included, gives
// choice 0, which reads back as 0 bars.
TEST_F(StateTest, FillEveryBarsMapsToTheChoiceIndex) {
    const std::pair<int, float> cases[] = {{2, 1.0f}, {4, 2.0f}, {8, 3.0f},  {16, 4.0f},
                                           {3, 0.0f}, {0, 0.0f}, {-2, 0.0f}, {32, 0.0f}};
    for (const auto& [bars, index] : cases) {
        SCOPED_TRACE(bars);
        // A count with no choice of its own starts from choice 4, so reading 0 afterwards shows
        // that the call reset the parameter instead of leaving it alone.
        setRaw(*processor, "fill_every", 4.0f - index);
        processor->setFillEveryBars(bars, false);
        EXPECT_EQ(raw(*processor, "fill_every"), index);
        EXPECT_EQ(processor->fillEveryBarsFromParameter(), bars == 3 || bars < 0 || bars == 32 ? 0 : bars);
    }

    // The loop ended on choice 0, so both calls below are real changes. The second argument
    // decides whether a change is wrapped in a gesture: two changes are logged, but one gesture.
    ParameterLog log(*processor);
    processor->setFillEveryBars(8, false);
    EXPECT_TRUE(log.gestures.isEmpty());
    processor->setFillEveryBars(16, true);
    EXPECT_EQ(log.gestures, juce::StringArray({"fill_every"}));
    EXPECT_EQ(log.changed, juce::StringArray({"fill_every", "fill_every"}));
}
