// The message loop as the tests drive it, through JUCE's own pump (Linux): unlike JUCE's
// runDispatchLoop it ends on a condition and can run again afterwards.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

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

// Runs the message loop until every message posted so far has been handled; answers whether
// that happened within the time. A fixed time can pass before a busy machine handles any.
inline bool pumpPosted(int timeoutMs = 10000) {
    auto reached = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return pumpUntil([reached] { return *reached; }, timeoutMs);
}
