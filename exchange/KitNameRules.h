#pragma once

#include <juce_core/juce_core.h>

// The text rules of kit names, the same in every process locale.
//
// JUCE's trim, case-insensitive comparisons and natural sort ask the C library (iswspace,
// towupper, iswalnum), whose answers follow the locale of the process: the standalone program
// stays in the "C" locale, while a desktop host usually sets the user's locale (C.UTF-8,
// de_DE.UTF-8, ...). The kit library must give the same names, the same lookups and the same
// kits in both, so these rules are written out here and never ask the locale. They are the
// answers of the "C" locale, which every kit file stored so far was named and told apart by:
// - Blanks are the ASCII blank and tab to carriage return (9 to 13). No other character is a
//   blank (not U+00A0, not U+3000), so no other character is trimmed.
// - Two spellings name the same kit when they are equal after folding the ASCII letters A-Z to
//   a-z. Every other character stands for itself: "école" and "ÉCOLE" are two kits, as are
//   "Ωμέγα" and "ωμέγα", and a dotless "ı" never matches "I".
// - The library's order is JUCE's natural order as the "C" locale gives it: runs of the digits
//   0-9 compare by value, blanks before a run are skipped, other characters compare by code
//   point after the folding above, ASCII letters and digits before any other character.
// - A name is cut only where a user-perceived character ends (Unicode extended grapheme
//   clusters: a base with its combining marks, variation selectors, emoji modifiers and joiner
//   sequences, flag pairs, Hangul syllables), as the ICU library that the page's web view uses
//   finds them.
namespace kitnames {
// True for the ASCII blank and tab to carriage return.
bool isBlank(juce::juce_wchar c);

// The text without blanks at its end.
juce::String trimEnd(const juce::String& text);

// True when the two spellings name the same kit (equal after folding A-Z).
bool sameName(const juce::String& a, const juce::String& b);

// True when the text ends with the ASCII suffix, A-Z folded (a file extension such as ".kit").
bool endsWithFolded(const juce::String& text, const char* asciiSuffix);

// The natural order of kit names: negative, zero or positive as a sorts before, with or after b.
int compareNatural(const juce::String& a, const juce::String& b);

// How many of the first code points of `text` to keep so that at most `maxLength` are kept and
// the cut ends a user-perceived character. `count` is the number of code points given; when it
// exceeds maxLength the text goes on, and the one code point after the first maxLength must be
// given (whether a character ends at a position depends on what comes before it and on the one
// code point after it). A first character longer than maxLength is cut at maxLength.
int characterPrefixLength(const juce::juce_wchar* text, int count, int maxLength);

// The text cut to at most maxLength code points where a user-perceived character ends.
juce::String cutAtCharacter(const juce::String& text, int maxLength);
}  // namespace kitnames
