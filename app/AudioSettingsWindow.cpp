#include "app/AudioSettingsWindow.h"

// Placeholder until the settings window is written.
void audiosettings::show (juce::Component*) {}
