// JUCE looks up the window-manager atoms (WM_PROTOCOLS, _NET_WM_STATE, ...) once, when it first
// connects, and later sets and reads those properties of its windows without checking that the
// atoms exist. On a bare X server (Xvfb without a window manager) nobody has created them, which
// ends the process with BadAtom; a window manager creates them on any desktop. This connection
// creates them before JUCE connects and stays open while the object lives, so the server does
// not reset and forget them. Make one before anything of JUCE's connects.
#pragma once

class WindowManagerAtoms {
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    // True when an X display was reached and every atom exists.
    bool created = false;

private:
    void* x11 = nullptr;
    void* display = nullptr;
};
