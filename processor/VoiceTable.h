// The fourteen voices in engine order, with id (the engine's), display name and
// the General MIDI drum note each voice sends. Without the GM map voice v is
// note 36 + v.
#pragma once

#include "engine/engine.h"

struct VoiceTableEntry {
    const char* id;
    const char* name;
    int gmNote;
};

inline constexpr VoiceTableEntry VoiceTable[kNumVoices] = {
    {EngineVoiceIds[kVoiceBd], "Bass Drum", 36}, {EngineVoiceIds[kVoiceSd], "Snare Drum", 38},
    {EngineVoiceIds[kVoiceRs], "Rim Shot", 37},  {EngineVoiceIds[kVoiceHh], "Hi-Hat", 46},
    {EngineVoiceIds[kVoiceCy], "Cymbal", 49},    {EngineVoiceIds[kVoiceMa], "Maracas", 42},
    {EngineVoiceIds[kVoiceCl], "Claves", 40},    {EngineVoiceIds[kVoiceHb], "Hi Bongo", 45},
    {EngineVoiceIds[kVoiceLb], "Low Bongo", 43}, {EngineVoiceIds[kVoiceLc], "Low Conga", 41},
    {EngineVoiceIds[kVoiceCb], "Cowbell", 56},   {EngineVoiceIds[kVoiceTb], "Tambourine", 54},
    {EngineVoiceIds[kVoiceGu], "Guiro", 48},     {EngineVoiceIds[kVoiceMb], "Metal Beat", 50},
};

// The voice a MIDI note plays: with gm the General MIDI drum map (several
// notes a voice), else notes 36..49 in voice order; -1 for any other note.
int voiceForNote(int note, bool gm);
