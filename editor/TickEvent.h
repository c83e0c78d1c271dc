#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TamboroProcessor;

// What the last "tick" carried, so the next one sends only what changed.
struct TickCaches {
    explicit TickCaches(size_t numParameters);

    // A new page knows nothing yet: its first tick carries every parameter and the update news.
    // The kit identity stays, as the page asks for it with its state object.
    void invalidateForNewPage();

    std::vector<float> parameterValues;  // indexed like the processor's parameters; -1: unknown
    std::vector<int> positions;          // lane positions, empty until the first tick
    double tempo = 0.0;
    bool playing = false;
    int fillState = 0;
    int fillPosition = -1;
    bool host = false;
    int64_t tick = -2;
    juce::uint32 lastChangeMs = 0;
    std::optional<juce::uint32> sentMs;  // when the last tick sent was built; none before the first
    int idleTicks = 0;
    juce::String kitSource, kitName;
    bool kitEdited = false;
    int updateCounter = -1;
};

// Fills payload with the tick event of this moment (lane positions, transport, fill, tempo,
// peak and hits, changed parameters, and kit and update news when they moved), updates the
// caches and answers whether to send it: always while something changes and for 1000 ms after
// the last change, then every fifteenth call. A payload whose only news is the peak or the tick
// counter (a running sequencer between steps) goes out only 25 ms or more after the last one
// sent: the page draws the meter at most 30 times a second, and the peak not yet taken goes into
// the next payload sent (a payload not to be sent may be left incomplete). nowMs is the
// millisecond counter.
//
// Message thread only. The peak and the hit mask are taken (exchanged with 0), so each reaches
// one payload; the pattern is copied under the edit mutex only when the host gives no tempo.
bool buildTick(TamboroProcessor& processor, TickCaches& caches, juce::uint32 nowMs, juce::var& payload);
