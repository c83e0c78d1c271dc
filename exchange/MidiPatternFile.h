// The step pattern as a standard MIDI file: type 1, 96 ticks a quarter note,
// a tempo track and one drum track on channel 10.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "processor/PatternSnapshot.h"

// The file's bytes for a snapshot. noteForLane gives each lane's drum note; a
// lane whose note lies outside 0..127 writes nothing. Every lane repeats its
// cycle to the end of the file, which spans the longest lane in whole 4/4 bars
// (1 to 16 bars). Pure: no dialogs, no files.
juce::MemoryBlock patternToMidi(const PatternSnapshot& snapshot, std::function<int(int)> noteForLane);
