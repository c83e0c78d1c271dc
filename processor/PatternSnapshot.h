// A copy of the sequencer pattern in a form of its own, for MIDI files and
// loop rendering: one entry per step, each lane with its own length and step
// length in beats. A snapshot is a value; it owns its lanes and their vectors.
#pragma once

#include <cstdint>
#include <vector>

struct PatternSnapshotLane {
    std::vector<uint8_t> steps;       // per step: 0 off, 1 on, 2 on and accented
    std::vector<uint8_t> velocities;  // per step, 1..127
    std::vector<int8_t> pitches;      // per step semitone offset; only when pitchEnabled
    int32_t channel = 0;              // MIDI channel of a pitched lane; only when pitchEnabled
    int32_t length = 16;              // steps that play before the lane repeats
    double stepBeats = 0.25;          // step length in beats
    bool swing = true;                // the lane swings
};

struct PatternSnapshot {
    std::vector<PatternSnapshotLane> lanes;
    double bpm = 120.0;
    double swing = 0.5;
    int32_t capacity = 64;  // steps each lane's vectors can hold
    bool pitchEnabled = false;
};
