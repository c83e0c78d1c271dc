#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace audiosettings
{
// Shows the standalone program's "Audio/MIDI Settings" window (one at most), placed beside the
// given top-level component. Does nothing outside the standalone program.
void show (juce::Component* topLevel);
}
