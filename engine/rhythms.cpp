// The preset rhythms as data: each pattern's events are (step, voice) pairs,
// grouped by voice in voice order, then the accented steps.
#include "engine/rhythms.h"

#include <cstddef>

namespace {

// Answers which voices a preset rhythm plays at a given step, and whether that step is accented.
// Constant event and accent arrays are wrapped by variation() into the pattern table, and the
// style table points into that by row. A lookup folds the step into the cycle, lets choose() pick
// a pattern and a variation, and lets play() collect the voices as bits of a mask; a second style
// may be layered on top. No state is kept between calls, so steps may be asked for in any order.
// The voice numbers here are bit positions in that mask, and they follow the order of the voice
// groups in the parameter table.
constexpr uint8_t bd = 0, sd = 1, rs = 2, hh = 3, cy = 4, ma = 5, cl = 6, hb = 7, lb = 8, lc = 9, cb = 10;

// Takes the arrays by reference so that their lengths come from their types and the counts can't
// drift from the data. An array must have at least one element, so a pattern without accents could
// not be built this way.
template <size_t E, size_t A>
constexpr RhythmVariation variation(const RhythmEvent (&events)[E], const uint8_t (&accents)[A]) {
    // The result points at the arrays and copies no events, so they must outlive it; the arrays
    // below are namespace constants and do.
    return {events, static_cast<int32_t>(E), accents, static_cast<int32_t>(A)};
}

// The rows are laid out one instrument a line, to be checked by eye.
// clang-format off
// 0 "waltz", 36 steps
const RhythmEvent kWaltzA[] = {
    {0, bd},
    {0, cy}, {24, cy},
    {12, lb}, {24, lb},
};
// An accent belongs to the step and not to one voice. Here it falls on 24, where cy and lb sound
// together, and not on the bd at 0.
const uint8_t kWaltzAccentsA[] = {24};
// Adds cy at 30 and lb at 18 to the first variation.
const RhythmEvent kWaltzB[] = {
    {0, bd},
    {0, cy}, {24, cy}, {30, cy},
    {12, lb}, {18, lb}, {24, lb},
};
// Accents are stored per variation, so this list has to be kept in step with the one above by
// hand.
const uint8_t kWaltzAccentsB[] = {24};

// 1 "shuffle", 48 steps
const RhythmEvent kShuffleA[] = {
    {0, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, cy}, {8, cy}, {12, cy}, {20, cy}, {24, cy}, {32, cy}, {36, cy}, {44, cy},
};
// Steps are 12 apart here, a distance that splits into thirds (4, 8) as well as quarters (3, 6,
// 9). That lets the shuffled cy at 8 and 20 share one grid with the straight patterns below.
const uint8_t kShuffleAccentsA[] = {0, 12, 24, 36};
// Differs by the extra bd at 20, one third of a beat before 24.
const RhythmEvent kShuffleB[] = {
    {0, bd}, {20, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, cy}, {8, cy}, {12, cy}, {20, cy}, {24, cy}, {32, cy}, {36, cy}, {44, cy},
};
const uint8_t kShuffleAccentsB[] = {0, 12, 24, 36};

// 2 "slowrck", 48 steps
const RhythmEvent kSlowRockA[] = {
    {0, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, hh}, {4, hh}, {8, hh}, {12, hh}, {16, hh}, {20, hh}, {24, hh}, {28, hh}, {32, hh}, {36, hh}, {40, hh}, {44, hh},
};
const uint8_t kSlowRockAccentsA[] = {0, 12, 24, 36};
// Adds bd at 20 and 44, each leading into the bd 4 steps later; the one at 44 leads into step 0 of
// the next pass.
const RhythmEvent kSlowRockB[] = {
    {0, bd}, {20, bd}, {24, bd}, {44, bd},
    {12, sd}, {36, sd},
    {0, hh}, {4, hh}, {8, hh}, {12, hh}, {16, hh}, {20, hh}, {24, hh}, {28, hh}, {32, hh}, {36, hh}, {40, hh}, {44, hh},
};
const uint8_t kSlowRockAccentsB[] = {0, 12, 24, 36};

// 3 "swing", 48 steps
const RhythmEvent kSwingA[] = {
    {0, bd}, {24, bd},
    {0, cy}, {12, cy}, {20, cy}, {24, cy}, {36, cy}, {44, cy},
};
const uint8_t kSwingAccentsA[] = {0, 24};
// Keeps bd and cy and adds hb at 36 and lb at 12, neither of them accented.
const RhythmEvent kSwingB[] = {
    {0, bd}, {24, bd},
    {0, cy}, {12, cy}, {20, cy}, {24, cy}, {36, cy}, {44, cy},
    {36, hb},
    {12, lb},
};
const uint8_t kSwingAccentsB[] = {0, 24};

// 4 "foxtrot", 48 steps
const RhythmEvent kFoxTrotA[] = {
    {0, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, cy}, {12, cy}, {24, cy}, {36, cy},
};
// The sd steps 12 and 36 are left out, so they play unaccented, unlike in the shuffle.
const uint8_t kFoxTrotAccentsA[] = {0, 24};
const RhythmEvent kFoxTrotB[] = {
    {0, bd}, {18, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, cy}, {12, cy}, {24, cy}, {36, cy},
};
const uint8_t kFoxTrotAccentsB[] = {0, 24};

// 5 "tango", 48 steps
const RhythmEvent kTangoA[] = {
    {0, bd}, {18, bd}, {24, bd}, {36, bd},
    {36, rs},
    {0, cl}, {24, cl},
};
const uint8_t kTangoAccentsA[] = {0, 24};
// The added rs at 42 falls between the bd at 36 and the next pass.
const RhythmEvent kTangoB[] = {
    {0, bd}, {18, bd}, {24, bd}, {36, bd},
    {36, rs}, {42, rs},
    {0, cl}, {24, cl},
};
const uint8_t kTangoAccentsB[] = {0, 24};

// 6 "boogie", 48 steps
const RhythmEvent kBoogieA[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd},
    {12, sd}, {36, sd},
    {0, cy}, {8, cy}, {12, cy}, {20, cy}, {24, cy}, {32, cy}, {36, cy}, {44, cy},
};
const uint8_t kBoogieAccentsA[] = {0, 12, 24, 36};
// Adds bd at 44, on the same step as the last cy.
const RhythmEvent kBoogieB[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd}, {44, bd},
    {12, sd}, {36, sd},
    {0, cy}, {8, cy}, {12, cy}, {20, cy}, {24, cy}, {32, cy}, {36, cy}, {44, cy},
};
const uint8_t kBoogieAccentsB[] = {0, 12, 24, 36};

// 7 "enka", 48 steps
const RhythmEvent kEnkaA[] = {
    {0, bd}, {24, bd},
    {12, sd}, {36, sd},
    {18, hb}, {42, hb},
    {6, lb}, {30, lb},
};
const uint8_t kEnkaAccentsA[] = {0, 24};
// The extra hb at 45 is 3 steps after the one at 42.
const RhythmEvent kEnkaB[] = {
    {0, bd}, {24, bd},
    {12, sd}, {36, sd},
    {18, hb}, {42, hb}, {45, hb},
    {6, lb}, {30, lb},
};
const uint8_t kEnkaAccentsB[] = {0, 24};

// 8 "bossa", 48 steps
const RhythmEvent kBossaA[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {0, rs}, {9, rs}, {24, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
};
const uint8_t kBossaAccentsA[] = {0, 24};
// The rs figure moves from 0, 9, 24 to 6, 18, while bd and ma stay as they are.
const RhythmEvent kBossaB[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {6, rs}, {18, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
};
const uint8_t kBossaAccentsB[] = {0, 24};

// 9 "samba", 48 steps
const RhythmEvent kSambaA[] = {
    {0, bd}, {9, bd}, {24, bd}, {33, bd},
    {12, rs}, {36, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
    {6, lc}, {18, lc}, {30, lc}, {42, lc},
};
const uint8_t kSambaAccentsA[] = {0, 24};
// Adds one rs at 27, between the two at 12 and 36.
const RhythmEvent kSambaB[] = {
    {0, bd}, {9, bd}, {24, bd}, {33, bd},
    {12, rs}, {27, rs}, {36, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
    {6, lc}, {18, lc}, {30, lc}, {42, lc},
};
const uint8_t kSambaAccentsB[] = {0, 24};

// 10 "mambo", 48 steps
const RhythmEvent kMamboA[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {18, hb}, {42, hb},
    {6, lc}, {30, lc},
    {0, cb}, {12, cb}, {24, cb}, {36, cb},
};
const uint8_t kMamboAccentsA[] = {0, 24};
// Adds a single lb at 45, just before the wrap.
const RhythmEvent kMamboB[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {18, hb}, {42, hb},
    {45, lb},
    {6, lc}, {30, lc},
    {0, cb}, {12, cb}, {24, cb}, {36, cb},
};
const uint8_t kMamboAccentsB[] = {0, 24};

// 11 "chacha", 48 steps
const RhythmEvent kChaChaA[] = {
    {0, bd}, {24, bd},
    {0, cl}, {18, cl}, {24, cl},
    {45, hb},
    {36, lc}, {42, lc},
    {12, cb}, {36, cb},
};
const uint8_t kChaChaAccentsA[] = {0, 24};
// The cl moves from 0, 18, 24 to 12, 36, where it doubles the cb.
const RhythmEvent kChaChaB[] = {
    {0, bd}, {24, bd},
    {12, cl}, {36, cl},
    {45, hb},
    {36, lc}, {42, lc},
    {12, cb}, {36, cb},
};
const uint8_t kChaChaAccentsB[] = {0, 24};

// 12 "beguine", 48 steps
const RhythmEvent kBeguineA[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {0, rs}, {9, rs}, {18, rs}, {27, rs}, {36, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
    {36, hb},
    {12, lc},
};
const uint8_t kBeguineAccentsA[] = {0, 24};
// The rs keeps its spacing of 9 steps but starts at 6 instead of 0.
const RhythmEvent kBeguineB[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {6, rs}, {15, rs}, {24, rs}, {33, rs}, {42, rs},
    {0, ma}, {3, ma}, {6, ma}, {9, ma}, {12, ma}, {15, ma}, {18, ma}, {21, ma}, {24, ma}, {27, ma}, {30, ma}, {33, ma}, {36, ma}, {39, ma}, {42, ma}, {45, ma},
    {36, hb},
    {12, lc},
};
const uint8_t kBeguineAccentsB[] = {0, 24};

// 13 "rhumba", 48 steps
const RhythmEvent kRhumbaA[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {0, ma}, {6, ma}, {12, ma}, {18, ma}, {24, ma}, {30, ma}, {36, ma}, {42, ma},
    {0, cl}, {9, cl}, {24, cl},
    {12, lc}, {36, lc},
};
const uint8_t kRhumbaAccentsA[] = {0, 24};
// Moves the cl to 6 and 18 and adds hb at 45.
const RhythmEvent kRhumbaB[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {0, ma}, {6, ma}, {12, ma}, {18, ma}, {24, ma}, {30, ma}, {36, ma}, {42, ma},
    {6, cl}, {18, cl},
    {45, hb},
    {12, lc}, {36, lc},
};
const uint8_t kRhumbaAccentsB[] = {0, 24};

// 14 "rock1", 48 steps
const RhythmEvent kRock1A[] = {
    {0, bd}, {18, bd}, {24, bd}, {36, bd},
    {12, sd}, {36, sd},
    {0, hh}, {6, hh}, {12, hh}, {18, hh}, {24, hh}, {30, hh}, {36, hh}, {42, hh},
};
const uint8_t kRock1AccentsA[] = {0, 12, 24, 36};
// Adds bd at 21, so bd plays at 18, 21 and 24 in a row.
const RhythmEvent kRock1B[] = {
    {0, bd}, {18, bd}, {21, bd}, {24, bd}, {36, bd},
    {12, sd}, {36, sd},
    {0, hh}, {6, hh}, {12, hh}, {18, hh}, {24, hh}, {30, hh}, {36, hh}, {42, hh},
};
const uint8_t kRock1AccentsB[] = {0, 12, 24, 36};

// 15 "rock2", 48 steps
const RhythmEvent kRock2A[] = {
    {0, bd}, {24, bd}, {30, bd},
    {12, sd}, {36, sd},
    {0, hh}, {6, hh}, {12, hh}, {18, hh}, {24, hh}, {30, hh}, {36, hh}, {42, hh},
};
const uint8_t kRock2AccentsA[] = {0, 12, 24, 36};
// Adds bd at 42.
const RhythmEvent kRock2B[] = {
    {0, bd}, {24, bd}, {30, bd}, {42, bd},
    {12, sd}, {36, sd},
    {0, hh}, {6, hh}, {12, hh}, {18, hh}, {24, hh}, {30, hh}, {36, hh}, {42, hh},
};
const uint8_t kRock2AccentsB[] = {0, 12, 24, 36};

// 16 "rock3", 48 steps
const RhythmEvent kRock3A[] = {
    {0, bd}, {18, bd}, {24, bd},
    {12, sd}, {36, sd},
    {0, hh}, {3, hh}, {6, hh}, {9, hh}, {12, hh}, {15, hh}, {18, hh}, {21, hh}, {24, hh}, {27, hh}, {30, hh}, {33, hh}, {36, hh}, {39, hh}, {42, hh}, {45, hh},
};
const uint8_t kRock3AccentsA[] = {0, 12, 24, 36};
// Adds bd at 42, over the hh that plays every 3 steps.
const RhythmEvent kRock3B[] = {
    {0, bd}, {18, bd}, {24, bd}, {42, bd},
    {12, sd}, {36, sd},
    {0, hh}, {3, hh}, {6, hh}, {9, hh}, {12, hh}, {15, hh}, {18, hh}, {21, hh}, {24, hh}, {27, hh}, {30, hh}, {33, hh}, {36, hh}, {39, hh}, {42, hh}, {45, hh},
};
const uint8_t kRock3AccentsB[] = {0, 12, 24, 36};

// 17 "rock4", 48 steps
const RhythmEvent kRock4A[] = {
    {0, bd}, {9, bd}, {18, bd}, {24, bd}, {33, bd},
    {12, sd}, {36, sd},
    {0, hh}, {3, hh}, {6, hh}, {9, hh}, {12, hh}, {15, hh}, {18, hh}, {21, hh}, {24, hh}, {27, hh}, {30, hh}, {33, hh}, {36, hh}, {39, hh}, {42, hh}, {45, hh},
};
const uint8_t kRock4AccentsA[] = {0, 12, 24, 36};
// Adds sd at 30, which is not in the accent list.
const RhythmEvent kRock4B[] = {
    {0, bd}, {9, bd}, {18, bd}, {24, bd}, {33, bd},
    {12, sd}, {30, sd}, {36, sd},
    {0, hh}, {3, hh}, {6, hh}, {9, hh}, {12, hh}, {15, hh}, {18, hh}, {21, hh}, {24, hh}, {27, hh}, {30, hh}, {33, hh}, {36, hh}, {39, hh}, {42, hh}, {45, hh},
};
const uint8_t kRock4AccentsB[] = {0, 12, 24, 36};

// 18 "disco1", 48 steps
const RhythmEvent kDisco1A[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd},
    {12, sd}, {36, sd},
    {6, cy},
    {0, ma}, {6, ma}, {12, ma}, {18, ma}, {24, ma}, {30, ma}, {36, ma}, {42, ma},
};
const uint8_t kDisco1AccentsA[] = {0, 12, 24, 36};
// Adds bd and cy together at 42.
const RhythmEvent kDisco1B[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd}, {42, bd},
    {12, sd}, {36, sd},
    {6, cy}, {42, cy},
    {0, ma}, {6, ma}, {12, ma}, {18, ma}, {24, ma}, {30, ma}, {36, ma}, {42, ma},
};
const uint8_t kDisco1AccentsB[] = {0, 12, 24, 36};

// 19 "disco2", 48 steps
const RhythmEvent kDisco2A[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd},
    {12, sd}, {36, sd},
    {0, cy}, {18, cy}, {24, cy}, {42, cy},
    {6, ma}, {18, ma}, {30, ma}, {42, ma},
};
const uint8_t kDisco2AccentsA[] = {0, 12, 24, 36};
// Adds bd at 45, a step where no other voice plays.
const RhythmEvent kDisco2B[] = {
    {0, bd}, {12, bd}, {24, bd}, {36, bd}, {45, bd},
    {12, sd}, {36, sd},
    {0, cy}, {18, cy}, {24, cy}, {42, cy},
    {6, ma}, {18, ma}, {30, ma}, {42, ma},
};
const uint8_t kDisco2AccentsB[] = {0, 12, 24, 36};

}  // namespace

// Each row holds a display name and the pattern rows for A and B. The numbers are positions in
// RhythmPatternTable, so inserting or moving a pattern there means renumbering here. Two equal
// numbers mean that A and B are variations of one pattern; two different ones mean that the switch
// changes the pattern itself.
const RhythmStyle RhythmStyleTable[kRhythmStyleCount] = {
    {"Waltz", 0, 0},
    {"Shuffle", 1, 1},
    {"Slow Rock", 2, 2},
    {"Swing", 3, 3},
    {"A-Fox Trot/B-Tango", 4, 5},
    {"Boogie", 6, 6},
    {"Enka", 7, 7},
    {"Bossa Nova", 8, 8},
    {"Samba", 9, 9},
    {"A-Mambo/B-Cha Cha", 10, 11},
    {"A-Beguine/B-Rhumba", 12, 13},
    {"Rock-1", 14, 14},
    {"Rock-2", 15, 15},
    {"Rock-3", 16, 16},
    {"Rock-4", 17, 17},
    {"Disco-1", 18, 18},
    {"Disco-2", 19, 19},
};

// Row order must match the numbers in the comments above and in RhythmStyleTable. The length is
// where the pattern wraps, and every event and accent step must be below it, or it would never
// match. The two variations are A at index 0 and B at index 1.
const RhythmPattern RhythmPatternTable[kRhythmPatternCount] = {
    {"waltz", "Waltz", 36, {variation(kWaltzA, kWaltzAccentsA), variation(kWaltzB, kWaltzAccentsB)}},
    {"shuffle", "Shuffle", 48, {variation(kShuffleA, kShuffleAccentsA), variation(kShuffleB, kShuffleAccentsB)}},
    {"slowrck", "Slow Rock", 48, {variation(kSlowRockA, kSlowRockAccentsA), variation(kSlowRockB, kSlowRockAccentsB)}},
    {"swing", "Swing", 48, {variation(kSwingA, kSwingAccentsA), variation(kSwingB, kSwingAccentsB)}},
    {"foxtrot", "Fox Trot", 48, {variation(kFoxTrotA, kFoxTrotAccentsA), variation(kFoxTrotB, kFoxTrotAccentsB)}},
    {"tango", "Tango", 48, {variation(kTangoA, kTangoAccentsA), variation(kTangoB, kTangoAccentsB)}},
    {"boogie", "Boogie", 48, {variation(kBoogieA, kBoogieAccentsA), variation(kBoogieB, kBoogieAccentsB)}},
    {"enka", "Enka", 48, {variation(kEnkaA, kEnkaAccentsA), variation(kEnkaB, kEnkaAccentsB)}},
    {"bossa", "Bossa Nova", 48, {variation(kBossaA, kBossaAccentsA), variation(kBossaB, kBossaAccentsB)}},
    {"samba", "Samba", 48, {variation(kSambaA, kSambaAccentsA), variation(kSambaB, kSambaAccentsB)}},
    {"mambo", "Mambo", 48, {variation(kMamboA, kMamboAccentsA), variation(kMamboB, kMamboAccentsB)}},
    {"chacha", "Cha Cha", 48, {variation(kChaChaA, kChaChaAccentsA), variation(kChaChaB, kChaChaAccentsB)}},
    {"beguine", "Beguine", 48, {variation(kBeguineA, kBeguineAccentsA), variation(kBeguineB, kBeguineAccentsB)}},
    {"rhumba", "Rhumba", 48, {variation(kRhumbaA, kRhumbaAccentsA), variation(kRhumbaB, kRhumbaAccentsB)}},
    {"rock1", "Rock 1", 48, {variation(kRock1A, kRock1AccentsA), variation(kRock1B, kRock1AccentsB)}},
    {"rock2", "Rock 2", 48, {variation(kRock2A, kRock2AccentsA), variation(kRock2B, kRock2AccentsB)}},
    {"rock3", "Rock 3", 48, {variation(kRock3A, kRock3AccentsA), variation(kRock3B, kRock3AccentsB)}},
    {"rock4", "Rock 4", 48, {variation(kRock4A, kRock4AccentsA), variation(kRock4B, kRock4AccentsB)}},
    {"disco1", "Disco 1", 48, {variation(kDisco1A, kDisco1AccentsA), variation(kDisco1B, kDisco1AccentsB)}},
    {"disco2", "Disco 2", 48, {variation(kDisco2A, kDisco2AccentsA), variation(kDisco2B, kDisco2AccentsB)}},
};
// clang-format on

namespace {

// What one style and A/B setting come to. Both pointers lead into the constant tables, so a copy
// owns nothing and stays valid.
struct RhythmChoice {
    // Kept beside the variation because the length used for wrapping is stored in the pattern.
    const RhythmPattern* pattern;
    const RhythmVariation* variation;
};

// Turns a style row and the A/B switch into data to play. With b set, row 3 gives pattern 3 with
// its second variation (kSwingB), while row 4 gives pattern 5 with its first (kTangoA).
RhythmChoice choose(int row, bool b) {
    // A row outside the table falls back to row 0, the waltz, so the table is never read out of
    // bounds.
    const RhythmStyle& style = RhythmStyleTable[row < 0 || row >= kRhythmStyleCount ? 0 : row];
    const bool ab_style = style.pattern_a != style.pattern_b;
    const RhythmPattern& pattern = RhythmPatternTable[b ? style.pattern_b : style.pattern_a];
    // When A and B name different patterns, the switch has already been used to pick the pattern,
    // so the first variation is taken for both.
    return {&pattern, &pattern.variations[b && !ab_style ? 1 : 0]};
}

// ORs the voices playing at cycle step h into *mask; true when h is accented.
bool play(const RhythmChoice& choice, int h, uint32_t* mask) {
    // Each pattern wraps at its own length, so a 36-step waltz and a 48-step rhythm drift against
    // each other: h = 36 is step 0 of the waltz and step 36 of the other.
    const int position = h % choice.pattern->length;
    const RhythmVariation& v = *choice.variation;
    // Events are grouped by voice, not sorted by step, so the scan can't stop at the first match
    // or at a later step.
    for (int i = 0; i < v.event_count; ++i) {
        // OR leaves the bits of an earlier layer in place, and a voice named twice still sets one
        // bit.
        if (v.events[i].step == position) *mask |= 1u << v.events[i].voice;
    }
    // Runs after the voices are collected, because it may return early.
    for (int i = 0; i < v.accent_count; ++i) {
        if (v.accents[i] == position) return true;
    }
    return false;
}

}  // namespace

// Returns a mask with bit v set for each voice v that plays. For example, style 11 (Rock-1) in A
// gives sd and hh at h = 12, which is 2 + 8 = 10, with the accent set. At h = 36 it gives 11, and
// layering the waltz with style2 = 1 adds bd and cy (17), for a mask of 27.
uint32_t engine_rhythm_lookup(int style, int ab, int style2, int step, int* accent) {
    const bool b = ab != 0;
    // Negative steps count as step 0, since % would keep the sign and no event would match. For
    // all patterns to restart together when the cycle wraps, its length must be a common multiple
    // of 36 and 48, the smallest being 144.
    const int h = step < 0 ? 0 : step % kRhythmCycleSteps;
    uint32_t mask = 0;
    bool accented = play(choose(style, b), h, &mask);
    // Zero or less means no second style, and n means style row n - 1. The A/B switch applies to
    // both layers.
    if (style2 >= 1) {
        // Called on a line of its own on purpose: written as accented || play(...), the call would
        // be skipped whenever the first style is accented, and the layer's voices would be lost.
        const bool layer_accented = play(choose(style2 - 1, b), h, &mask);
        // An accent from either layer counts for the whole step, including the voices of the other
        // layer.
        accented = accented || layer_accented;
    }
    // The caller may pass null if it doesn't need the accent. Otherwise 0 or 1 is written on every
    // call, so the variable needs no preset.
    if (accent != nullptr) *accent = accented ? 1 : 0;
    return mask;
}
