// One processor for a whole fuzzing run, as a host or an open editor keeps one instance. Its kit
// library folder never exists, so the readers under test find no user kits.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/TamboroProcessor.h"

struct FuzzSession {
    FuzzSession() {
        processor.kitsFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("tamboro-fuzz-no-kits")
                                   .getFullPathName();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TamboroProcessor processor;
};
