/*
 * Checks the rhythm pattern tables for their counts and structure, then the lookup that turns a
 * style, variation switch, layer and step into a voice bit mask and an accent flag. The lookup
 * tests share one row type and one helper, which runs the rows in order and checks both results.
 * Expected masks are built from the bit constants below, where bit n stands for voice n.
 */
#include "engine/rhythms.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t bd = 1u << 0, sd = 1u << 1, rs = 1u << 2, hh = 1u << 3, cy = 1u << 4, cl = 1u << 6, lb = 1u << 8;

struct StepCase {
    int style, ab, style2, step;
    uint32_t voices;
    int accent;
};

void expect_steps(const StepCase* begin, const StepCase* end) {
    for (const StepCase* c = begin; c != end; ++c) {
        // Starts at -1, a value no row expects, so a lookup that leaves the accent unwritten fails
        // instead of passing by chance.
        int accent = -1;
        EXPECT_EQ(engine_rhythm_lookup(c->style, c->ab, c->style2, c->step, &accent), c->voices)
            << "style " << c->style << " ab " << c->ab << " layer " << c->style2 << " step " << c->step;
        EXPECT_EQ(accent, c->accent) << "style " << c->style << " ab " << c->ab << " layer " << c->style2 << " step "
                                     << c->step;
    }
}

}  // namespace

TEST(RhythmTables, PatternsHoldTheirEventAndAccentCounts) {
    struct Row {
        const char* id;
        int length, events_a, events_b, accents_a, accents_b;
    } rows[kRhythmPatternCount] = {
        {"waltz", 36, 5, 7, 1, 1},     {"shuffle", 48, 12, 13, 4, 4}, {"slowrck", 48, 16, 18, 4, 4},
        {"swing", 48, 8, 10, 2, 2},    {"foxtrot", 48, 8, 9, 2, 2},   {"tango", 48, 7, 8, 2, 2},
        {"boogie", 48, 14, 15, 4, 4},  {"enka", 48, 8, 9, 2, 2},      {"bossa", 48, 23, 22, 2, 2},
        {"samba", 48, 26, 27, 2, 2},   {"mambo", 48, 12, 13, 2, 2},   {"chacha", 48, 10, 9, 2, 2},
        {"beguine", 48, 27, 27, 2, 2}, {"rhumba", 48, 17, 17, 2, 2},  {"rock1", 48, 14, 15, 4, 4},
        {"rock2", 48, 13, 14, 4, 4},   {"rock3", 48, 21, 22, 4, 4},   {"rock4", 48, 23, 24, 4, 4},
        {"disco1", 48, 15, 17, 4, 4},  {"disco2", 48, 14, 15, 4, 4},
    };
    // The rows follow table order, so moving a pattern fails on its id. If a pattern is added
    // without a row, the zero-filled row has a null id, which EXPECT_STREQ also rejects.
    for (int i = 0; i < kRhythmPatternCount; ++i) {
        const RhythmPattern& p = RhythmPatternTable[i];
        EXPECT_STREQ(p.id, rows[i].id) << i;
        EXPECT_EQ(p.length, rows[i].length) << p.id;
        EXPECT_EQ(p.variations[0].event_count, rows[i].events_a) << p.id;
        EXPECT_EQ(p.variations[1].event_count, rows[i].events_b) << p.id;
        EXPECT_EQ(p.variations[0].accent_count, rows[i].accents_a) << p.id;
        EXPECT_EQ(p.variations[1].accent_count, rows[i].accents_b) << p.id;
    }
}

TEST(RhythmTables, EventsLieInsideTheirPatternAndNeverRepeat) {
    for (const RhythmPattern& p : RhythmPatternTable) {
        // Bars are 36 or 48 steps long, and 144 is the shortest cycle that holds whole bars of
        // both (4 * 36 = 3 * 48). A length that did not divide the cycle would make a layer jump
        // when the cycle restarts.
        EXPECT_EQ(kRhythmCycleSteps % p.length, 0) << p.id;
        for (const RhythmVariation& v : p.variations) {
            bool seen[48][14] = {};
            for (int i = 0; i < v.event_count; ++i) {
                const RhythmEvent& e = v.events[i];
                // These two have to be ASSERTs: they stop the test before an out-of-range step or
                // voice is used to index seen.
                ASSERT_LT(e.step, p.length) << p.id;
                ASSERT_LT(e.voice, 14) << p.id;
                // The lookup's mask has one bit per voice, so it could not show a voice listed
                // twice on the same step. The table itself has to be checked.
                EXPECT_FALSE(seen[e.step][e.voice]) << p.id << " step " << int(e.step);
                seen[e.step][e.voice] = true;
            }
            for (int i = 0; i < v.accent_count; ++i) EXPECT_LT(v.accents[i], p.length) << p.id;
        }
    }
}

TEST(RhythmTables, AbStylesNameTwoPatterns) {
    for (int s = 0; s < kRhythmStyleCount; ++s) {
        const RhythmStyle& style = RhythmStyleTable[s];
        // In these three styles the variation switch selects another pattern. In the others both
        // entries name one pattern, and the switch selects its variation A or B.
        const bool ab_style = s == 4 || s == 9 || s == 10;
        EXPECT_EQ(style.pattern_a != style.pattern_b, ab_style) << style.name;
    }
    EXPECT_STREQ(RhythmStyleTable[11].name, "Rock-1");
    EXPECT_STREQ(RhythmPatternTable[RhythmStyleTable[4].pattern_b].name, "Tango");
}

TEST(RhythmLookup, DefaultRock1PlaysItsBar) {
    // Steps wrap at the pattern length: 48 plays step 0 again, and 1000000 * 48 + 36 plays step
    // 36, so a caller can keep counting without wrapping the step itself.
    const StepCase cases[] = {
        {11, 0, 0, 0, bd | hh, 1},
        {11, 0, 0, 3, 0, 0},
        {11, 0, 0, 6, hh, 0},
        {11, 0, 0, 12, sd | hh, 1},
        {11, 0, 0, 48, bd | hh, 1},
        {11, 0, 0, 21, 0, 0},
        {11, 0, 0, 1000000 * 48 + 36, bd | sd | hh, 1},
    };
    expect_steps(std::begin(cases), std::end(cases));
}

TEST(RhythmLookup, VariationSwitchPicksVariationOrPattern) {
    // Steps 36 and 42 tell Tango's two variations apart, which shows that a two-pattern style
    // plays the chosen pattern's variation A and does not apply the switch twice.
    const StepCase cases[] = {
        {11, 1, 0, 21, bd, 0},                                 // Rock 1 variation B
        {11, 7, 0, 21, bd, 0},                                 // any non-zero switch is B
        {4, 0, 0, 0, bd | cy, 1},                              // Fox Trot
        {4, 1, 0, 0, bd | cl, 1},                              // Tango in its variation A
        {4, 1, 0, 36, bd | rs, 0}, {4, 1, 0, 42, 0, 0},        // rs 42 is only in Tango's variation B
        {0, 0, 0, 12, lb, 0},                                  // Waltz
        {0, 0, 0, 24, cy | lb, 1}, {0, 0, 0, 36, bd | cy, 0},  // one 36-step bar later: step 0 again
        {0, 1, 0, 30, cy, 0},
    };
    expect_steps(std::begin(cases), std::end(cases));
}

TEST(RhythmLookup, LayerAddsVoicesAndAccents) {
    // The layer number is one more than the style index, with 0 for no layer: 1 is the waltz and
    // 12 is style 11. Each part wraps by its own length, so step 60 is step 12 of a 48-step bar
    // and step 24 of the waltz. The variation switch reaches the layer as well.
    const StepCase cases[] = {
        {11, 0, 1, 36, bd | sd | hh | cy, 1},  // waltz layer back at its step 0
        {3, 0, 1, 60, cy | lb, 1},             // only the waltz layer accents
        {3, 0, 1, 12, cy | lb, 0},
        {3, 0, 1, 144 + 60, cy | lb, 1},  // the cycle repeats after 144 steps
        {4, 1, 12, 21, bd, 0},            // Tango in variation A under Rock 1 in variation B
    };
    expect_steps(std::begin(cases), std::end(cases));
}

TEST(RhythmLookup, OutOfRangeInputsFallBackToDefinedSteps) {
    // Step -12 tells clamping from wrapping: wrapped into 48 steps it would be step 36, which also
    // has sd, whereas the expected mask is that of step 0.
    const StepCase cases[] = {
        {11, 0, 0, -5, bd | hh, 1},  // a negative step plays step 0
        {11, 0, 0, -12, bd | hh, 1},
        {17, 0, 0, 24, cy | lb, 1},  // style outside 0..16 plays the waltz
        {-1, 0, 0, 12, lb, 0},
    };
    expect_steps(std::begin(cases), std::end(cases));
    // The accent pointer is optional; with null the voice mask is still returned.
    EXPECT_EQ(engine_rhythm_lookup(11, 0, 0, 12, nullptr), sd | hh);
}
