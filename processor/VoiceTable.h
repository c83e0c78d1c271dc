// The fourteen voices in engine order, with id, display name and the General
// MIDI drum note each voice sends. Without the GM map voice v is note 36 + v.
#pragma once

#include "engine/engine.h"

struct VoiceTableEntry {
    const char* id;
    const char* name;
    int gmNote;
};

inline constexpr VoiceTableEntry VoiceTable[kNumVoices] = {
    {"bd", "Bass Drum", 36}, {"sd", "Snare Drum", 38}, {"rs", "Rim Shot", 37}, {"hh", "Hi-Hat", 46},
    {"cy", "Cymbal", 49},    {"ma", "Maracas", 42},    {"cl", "Claves", 40},   {"hb", "Hi Bongo", 45},
    {"lb", "Low Bongo", 43}, {"lc", "Low Conga", 41},  {"cb", "Cowbell", 56},  {"tb", "Tambourine", 54},
    {"gu", "Guiro", 48},     {"mb", "Metal Beat", 50},
};

// The voice a MIDI note plays: with gm the General MIDI drum map (several
// notes a voice), else notes 36..49 in voice order; -1 for any other note.
int voiceForNote(int note, bool gm);
