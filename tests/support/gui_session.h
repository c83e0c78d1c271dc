// JUCE's GUI for a test on the virtual display: the window-manager atoms are made before JUCE
// connects (see window_manager_atoms.h), and both stay for the life of the object.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "window_manager_atoms.h"

class GuiSession {
public:
    // False without an X display (run the tests under xvfb-run -a).
    bool hasDisplay() const { return atoms.created; }

private:
    WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
};
