// JUCE's X11 window system (its display connection, atoms and dynamically loaded Xlib) comes
// with the module's header only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/WindowShows.h"

#if JUCE_LINUX || JUCE_BSD
namespace {
// The window manager marks a minimised top-level window in WM_STATE (IconicState) and, in
// _NET_WM_STATE, with _NET_WM_STATE_HIDDEN; some keep such a window mapped.
bool isMinimisedByWindowManager(::Display* display, ::Window window, bool& managed) {
    using juce::XWindowSystemUtilities::GetXProperty;
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();

    const GetXProperty wmState(display, window, atoms.state, 0, 1, false, atoms.state);
    managed = wmState.success && wmState.actualType == atoms.state;

    if (managed && wmState.actualFormat == 32 && wmState.numItems >= 1) {
        unsigned long state = 0;
        memcpy(&state, wmState.data, sizeof(state));

        if (state == IconicState) return true;
    }

    const GetXProperty netState(display, window, atoms.windowState, 0, 64, false, XA_ATOM);

    if (!(netState.success && netState.actualType == XA_ATOM && netState.actualFormat == 32)) return false;

    const auto* begin = juce::unalignedPointerCast<const long*>(netState.data);
    const auto* end = begin + netState.numItems;
    return std::find(begin, end, (long)atoms.windowStateHidden) != end;
}

bool x11WindowShows(::Window window) {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system == nullptr || window == 0) return false;

    auto* display = system->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // A window whose own or any enclosing window is unmapped is not viewable.
    XWindowAttributes attributes{};

    if (x11->xGetWindowAttributes(display, window, &attributes) == 0) return false;

    if (attributes.map_state != IsViewable) return false;

    // Up to the first window the window manager manages (the host's top-level window, or ours).
    for (auto current = window; current != 0 && current != attributes.root;) {
        bool managed = false;

        if (isMinimisedByWindowManager(display, current, managed)) return false;

        if (managed) break;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (x11->xQueryTree(display, current, &root, &parent, &children, &numChildren) == 0) break;

        if (children != nullptr) x11->xFree(children);

        current = parent;
    }

    return true;
}
}  // namespace
#endif

bool windowShows(const juce::Component& component) {
    if (!component.isShowing()) return false;

#if JUCE_LINUX || JUCE_BSD
    if (auto* peer = component.getPeer()) return x11WindowShows((::Window)peer->getNativeHandle());

    return false;
#else
    return true;
#endif
}
