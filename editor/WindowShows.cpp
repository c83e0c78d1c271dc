// JUCE's X11 window system (its display connection, atoms and dynamically loaded Xlib) comes
// with the module's header only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/WindowShows.h"

namespace {
constexpr int checksPerLookup = 60;

#if JUCE_LINUX || JUCE_BSD
// The window the window manager manages (it carries WM_STATE) among the window and its
// ancestors, or the outermost one below the root when none is managed.
::Window findTopLevel(::Display* display, ::Window window) {
    using juce::XWindowSystemUtilities::GetXProperty;
    auto* x11 = juce::X11Symbols::getInstance();
    const auto wmState = juce::XWindowSystem::getInstance()->getAtoms().state;

    for (auto current = window;;) {
        if (const GetXProperty state(display, current, wmState, 0, 1, false, wmState);
            state.success && state.actualType == wmState)
            return current;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (x11->xQueryTree(display, current, &root, &parent, &children, &numChildren) == 0) return current;

        if (children != nullptr) x11->xFree(children);

        if (parent == 0 || parent == root) return current;

        current = parent;
    }
}

// A window manager that keeps a minimised window mapped still marks it _NET_WM_STATE_HIDDEN.
bool isMarkedHidden(::Display* display, ::Window window) {
    using juce::XWindowSystemUtilities::GetXProperty;
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
    const GetXProperty netState(display, window, atoms.windowState, 0, 64, false, XA_ATOM);

    if (!(netState.success && netState.actualType == XA_ATOM && netState.actualFormat == 32)) return false;

    const auto* begin = juce::unalignedPointerCast<const long*>(netState.data);
    const auto* end = begin + netState.numItems;
    return std::find(begin, end, (long)atoms.windowStateHidden) != end;
}

// Replies read from the X server while asking bring along any events that came meanwhile, into
// Xlib's queue; JUCE's event loop waits on the connection and does not see them there, so a
// window manager's close request could wait unhandled for ever. An event sent to the window
// itself (of a type JUCE ignores) wakes the loop, which then handles every queued event.
void wakeForQueuedEvents(::Display* display, ::Window window) {
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (x11->xEventsQueued(display, QueuedAlready) == 0) return;

    static const auto wakeAtom = x11->xInternAtom(display, "TAMBORO_WAKE", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wakeAtom;
    event.xclient.format = 32;
    x11->xSendEvent(display, window, False, NoEventMask, &event);
    x11->xFlush(display);
}
#endif
}  // namespace

bool WindowShows::check(const juce::Component& component) {
    const auto shows = ask(component);

#if JUCE_LINUX || JUCE_BSD
    if (auto* peer = component.getPeer())
        if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
            wakeForQueuedEvents(system->getDisplay(), (::Window)peer->getNativeHandle());
#endif

    return shows;
}

bool WindowShows::ask(const juce::Component& component) {
    if (!component.isShowing()) return false;

#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || system == nullptr) return false;

    auto* display = system->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto own = (::Window)peer->getNativeHandle();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // A window whose own or any enclosing window is unmapped (a minimised window, by most window
    // managers) is not viewable.
    XWindowAttributes attributes{};

    if (x11->xGetWindowAttributes(display, own, &attributes) == 0 || attributes.map_state != IsViewable) return false;

    if (peer->getNativeHandle() != window || ++checksSinceLookup >= checksPerLookup) {
        window = peer->getNativeHandle();
        topLevel = findTopLevel(display, own);
        checksSinceLookup = 0;
    }

    return !isMarkedHidden(display, (::Window)topLevel);
#else
    return true;
#endif
}
