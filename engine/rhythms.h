// The seventeen preset rhythm styles and the step lookup that plays them.
// Time grid: 12 steps a quarter-note beat, so sixteenths fall on multiples of
// 3 and eighth-note triplets on multiples of 4; a 48-step pattern is one 4/4
// bar, the waltz's 36 steps one 3/4 bar.
#pragma once

#include <cstdint>

constexpr int kRhythmStyleCount = 17;
constexpr int kRhythmPatternCount = 20;
constexpr int kRhythmCycleSteps = 144;  // a multiple of both pattern lengths, 36 and 48

// A style names one pattern for each position of the A/B switch. Where the two
// differ (an A/B style) the switch picks the pattern; otherwise it picks one of
// the pattern's two variations.
struct RhythmStyle {
    const char* name;
    int32_t pattern_a;  // row of RhythmPatternTable
    int32_t pattern_b;
};

struct RhythmEvent {
    uint8_t step;   // 0 .. length - 1
    uint8_t voice;  // voice index 0..13
};

struct RhythmVariation {
    const RhythmEvent* events;
    int32_t event_count;
    const uint8_t* accents;  // accented steps
    int32_t accent_count;
};

struct RhythmPattern {
    const char* id;
    const char* name;
    int32_t length;                 // steps
    RhythmVariation variations[2];  // A, B
};

extern const RhythmStyle RhythmStyleTable[kRhythmStyleCount];
extern const RhythmPattern RhythmPatternTable[kRhythmPatternCount];

// Voices (bit v for voice v) that sound at `step` for the rhythm style, the A/B
// switch (0 = A) and the layered style (0 none, n layers style n - 1); stores 1
// in *accent when either pattern accents the step, else 0 (accent may be null).
// A style outside 0..16 counts as style 0; a negative step as step 0.
uint32_t engine_rhythm_lookup(int style, int ab, int style2, int step, int* accent);
