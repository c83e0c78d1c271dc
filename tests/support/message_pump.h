// The message loop as the tests drive it, through JUCE's own pump (Linux): unlike JUCE's
// runDispatchLoop it ends on a condition and can run again afterwards.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail {
// Handles one message, or returns false when none is waiting.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce::detail

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done()) {
        if (juce::Time::getMillisecondCounter() > end) return false;

        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }

    return true;
}

inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}
