#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct DrumEngine;

// One hit of a voice reduced to drawable points: ms is how long it is audible, y holds a
// (highest, lowest) pair a point, divided by the hit's peak.
struct VoicePreview {
    float ms = 0.0f;
    std::vector<float> y;
};

// Renders one hit on a private engine (44,100 Hz) and measures it. request is the voice index,
// optionally followed by "|" and comma-separated engine name=value pairs ("3|hh_decay=90");
// the voice always plays at level 127. points is 2..2000. An unknown voice, a point count out
// of range or a null engine give ms 0 and no points, and leave the engine untouched.
VoicePreview renderVoicePreview(DrumEngine* engine, const juce::String& request, int points);

// The page's "voiceWave" (request text, point count): {"ms", "y"} with y rounded to three
// decimals; void with fewer than two arguments or without an engine.
juce::var voiceWaveReply(DrumEngine* engine, const juce::Array<juce::var>& args);
