#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "processor/StepSequencer.h"

class TamboroProcessor;

// The object the page draws itself from at load ("getState"): every host parameter with its
// name, value, default and choices, the whole sequencer pattern, the zoom, the UI object, the
// stored view text, the platform flags, the kit reply and the update news.
//
// editorWidth gives the zoom (width / TamboroEditor::baseWidth); standalone says whether the
// standalone holder exists; uiObject and kitReply go in as given. Message thread only: the
// pattern is copied under the sequencer's edit mutex, which the audio thread never takes.
juce::var buildStateObject(TamboroProcessor& processor, int editorWidth, const juce::var& uiObject, bool standalone,
                           const juce::var& kitReply);

// The lanes' lengths, rates and step velocities (as velocityHex texts), one array each in lane
// order, as the page reads them from the state object and from the rhythm conversion's reply.
struct LaneArrays {
    juce::Array<juce::var> lengths, rates, velocities;
};
LaneArrays laneArrays(const int32_t* lengths, const int32_t* rates, const uint8_t (*velocities)[kMaxSteps]);
