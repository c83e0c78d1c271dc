// The step pattern as a standard MIDI file: type 1, 96 ticks a quarter note,
// a tempo track and one drum track on channel 10; and any standard MIDI file
// read back onto the step grid.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "processor/PatternSnapshot.h"

// The file's bytes for a snapshot. noteForLane gives each lane's drum note; a
// lane whose note lies outside 0..127 writes nothing. Every lane repeats its
// cycle to the end of the file, which spans the longest lane in whole 4/4 bars
// (1 to 16 bars). Pure: no dialogs, no files.
juce::MemoryBlock patternToMidi(const PatternSnapshot& snapshot, std::function<int(int)> noteForLane);

// A MIDI file read onto the sixteenth-note grid. On failure `error` holds the text to show.
struct MidiImportResult {
    std::vector<std::vector<uint8_t>> steps;       // per lane, capacity entries: 0 off, 1 on, 2 accent
    std::vector<std::vector<uint8_t>> velocities;  // per lane, capacity entries, 1..127 (110 where no note landed)
    int length = 16;                               // pattern length in steps
    double tempo = 0.0;                            // the file's first tempo in BPM; 0 when it has none
    int noteCount = 0;                             // notes placed on the grid
    bool gmMap = false;                            // the note map that matched more notes
    juce::String error;                            // "Not a MIDI file", "MIDI timing not in beats",
                                                   // "No Tamboro notes in the file"
};

// Reads every note-on of every track onto a grid of laneCount lanes of capacity steps.
// laneForNote gives a note's lane under the plain (false) or General MIDI (true) map, or -1;
// the map that places more notes wins, a tie keeps gmMap. The length covers the last hit and
// the end of the file in whole bars of 16 steps. Pure: no dialogs, no files.
MidiImportResult midiToPattern(const juce::MemoryBlock& bytes, int laneCount, int capacity, bool gmMap,
                               const std::function<int(int note, bool gm)>& laneForNote);
