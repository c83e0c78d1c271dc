#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "processor/StepSequencer.h"

struct DrumEngine;

// A preset rhythm written out as sequencer lanes, laid out like the same fields of
// SequencerPattern.
struct RhythmLanes {
    uint64_t steps[kNumLanes]{};
    uint64_t accents[kNumLanes]{};
    int32_t lengths[kNumLanes]{};
    int32_t rates[kNumLanes]{};
    uint8_t velocities[kNumLanes][kMaxSteps]{};
    int32_t inexact = 0;  // bit v: lane v's events had to be rounded to the nearest step
    int32_t ticks = 0;    // the loop in rhythm ticks (twelve a beat)
};

// Plays the rhythm (style 0..16, layered style 0..17 with 0 for none, variation 0 for A and
// anything else for B) through the engine's rhythm lookup for one whole loop and gives each
// voice the first step grid that holds all its events exactly, trying sixteenths, eighth
// triplets and sixteenth triplets in that order; a lane none of them holds is rounded to the
// finest grid that fits in 64 steps. Out-of-range styles count as 0. Selects the rhythm on the
// engine; a null engine gives empty lanes and ticks 0.
RhythmLanes rhythmToLanes(DrumEngine* engine, int style, int secondStyle, int variation);

// The page's "rhythmLanes" (style, second style, variation): {"lanes", "length", "rate",
// "vels", "inexact", "ticks"}; void with fewer than three arguments or without an engine.
juce::var rhythmLanesReply(DrumEngine* engine, const juce::Array<juce::var>& args);
