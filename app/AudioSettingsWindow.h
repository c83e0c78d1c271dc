#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace audiosettings {
// Shows the standalone program's "Audio/MIDI Settings" window (one at most), placed beside the
// given top-level component. Does nothing outside the standalone program.
void show(juce::Component* topLevel);

// Saves nothing and deletes the open settings window, if any. Never call it from inside one of
// the window's own callbacks (they post it instead); the application calls it before it
// destroys the main window, which owns the device manager the window shows.
void closeWindow();
}  // namespace audiosettings
