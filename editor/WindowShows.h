#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether the screen shows a component: it is showing (visible, in a window that JUCE does not
// see minimised), its window and every window around it are mapped, and the top-level window it
// sits in is not minimised by the window manager. The second and third matter to an editor
// embedded in a host's window: the host's window being minimised, unmapped or hidden by the host
// leaves the editor's own window mapped and its component showing.
//
// Message thread only. A check costs three round trips to the X server; the top-level window is
// looked up again once a second, or when the component's window changes. Events that the round
// trips take in are handed on to JUCE's event loop.
class WindowShows {
public:
    bool check(const juce::Component& component);

private:
    bool ask(const juce::Component& component);

    void* window = nullptr;      // the component's window when the top-level window was looked up
    unsigned long topLevel = 0;  // the window the window manager manages, or the outermost one
    int checksSinceLookup = 0;
};
