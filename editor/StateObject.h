#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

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
