#pragma once

#include <juce_core/juce_core.h>

// The checks and file operations every reader and writer of the program's files shares: the
// plug-in state, the UI settings, the file exchange and the kit library.
namespace filehelpers {
// JUCE's number readers add up the digits of an exponent in an int without checking for
// overflow; longer exponents are refused.
constexpr int maxExponentDigits = 9;

// True when a number's text has an exponent of more than maxExponentDigits digits: the check of
// one number (a kit's or preset's value); withinJsonLimits applies the same limit to a whole text.
bool hasLongExponent(const juce::String& number);

// File bytes as text: empty unless they are valid UTF-8 without NUL characters, so that
// parsers reject binary or mis-encoded files with their own "not a file" text.
juce::String textFromBytes(const juce::MemoryBlock& bytes);

// True when JUCE's XML reader can take the text without exhausting the stack or memory:
// bounded nesting, no document type, well-formed entities. Every reader of outside XML asks.
bool withinXmlLimits(const juce::String& text);

// True when JUCE's JSON reader can take the text safely: bounded nesting, member count and
// number lengths. Every reader of outside JSON asks.
bool withinJsonLimits(const juce::String& text);

// True when the file is a regular file (after symbolic links), not a folder, FIFO, socket or
// device: the only kind that readers open.
bool isRegularFile(const juce::File& file);

// Reads a whole regular file of at most maxBytes; false when it is missing, not a regular
// file, larger or unreadable. Never waits for a FIFO's writer. Every reader of files goes
// through here.
bool readFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes);

// Stores the bytes in a hidden file beside the target, which replaces the target only once
// every byte reached the disk; a failed write leaves the old file as it was. Every file the
// program saves goes through here.
bool replaceWithData(const juce::File& target, const void* data, size_t size);

// replaceWithData for text, stored as UTF-8 with "\n" line ends.
bool replaceWithText(const juce::File& target, const juce::String& text);
}  // namespace filehelpers
