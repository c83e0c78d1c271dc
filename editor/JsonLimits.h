#pragma once

#include <juce_core/juce_core.h>

// Bounds for JSON text that comes from the page or from a settings file, checked before
// juce::JSON parses it: the parser recurses once per nesting level, so unbounded nesting
// would exhaust the stack.
namespace jsonlimits
{
// The UI object as JSON text (a page's preferences are a few hundred characters).
constexpr int maxUiTextLength = 64 * 1024;

// Nesting levels of objects and arrays in the UI object.
constexpr int maxUiDepth = 32;

// True when no object or array in the text nests deeper than maxDepth (brackets inside
// strings do not count). Says nothing about whether the text is valid JSON.
inline bool nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }

    return true;
}
}
