// The factory hook of the plug-in module and of the standalone holder. JUCE's
// wrappers set the wrapper type before calling it, so the processor knows which
// host made it. A constructor that throws releases the memory and passes on.
#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/TamboroProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TamboroProcessor(); }
