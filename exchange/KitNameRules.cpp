#include "exchange/KitNameRules.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <memory>

namespace kitnames {
namespace {
// The longest cut the fixed buffers below take, in code points.
constexpr int maxCutLength = 64;

juce::juce_wchar fold(juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool isDigit(juce::juce_wchar c) { return c >= '0' && c <= '9'; }

bool isLetterOrDigit(juce::juce_wchar c) { return isDigit(c) || (fold(c) >= 'a' && fold(c) <= 'z'); }

using Pointer = juce::String::CharPointerType;

Pointer skipBlanks(Pointer p) {
    while (isBlank(*p)) ++p;

    return p;
}

// Two runs of digits without leading zeros: the longer is larger, else the first difference.
int compareRight(Pointer a, Pointer b) {
    for (int bias = 0;;) {
        const auto c1 = a.getAndAdvance(), c2 = b.getAndAdvance();
        const bool digit1 = isDigit(c1), digit2 = isDigit(c2);

        if (!digit1 && !digit2) return bias;
        if (!digit1) return -1;
        if (!digit2) return 1;
        if (c1 != c2 && bias == 0) bias = c1 < c2 ? -1 : 1;
    }
}

// Two runs of digits of which one has a leading zero: digit by digit, as fractions.
int compareLeft(Pointer a, Pointer b) {
    for (;;) {
        const auto c1 = a.getAndAdvance(), c2 = b.getAndAdvance();
        const bool digit1 = isDigit(c1), digit2 = isDigit(c2);

        if (!digit1 && !digit2) return 0;
        if (!digit1) return -1;
        if (!digit2) return 1;
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
}

// One character-break iterator a thread, made on first use: the break rules are loaded once,
// and a cut afterwards allocates nothing.
icu::BreakIterator* characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}
}  // namespace

bool isBlank(juce::juce_wchar c) { return c == ' ' || (c >= 9 && c <= 13); }

juce::String trimEnd(const juce::String& text) {
    auto end = text.getCharPointer().findTerminatingNull();
    const auto start = text.getCharPointer();

    while (end != start && isBlank(*(end - 1))) --end;

    return juce::String(start, end);
}

bool sameName(const juce::String& a, const juce::String& b) {
    for (auto p = a.getCharPointer(), q = b.getCharPointer();;) {
        const auto c1 = p.getAndAdvance(), c2 = q.getAndAdvance();

        if (fold(c1) != fold(c2)) return false;
        if (c1 == 0) return true;
    }
}

bool endsWithFolded(const juce::String& text, const char* asciiSuffix) {
    const juce::String suffix(asciiSuffix);
    const auto length = text.length(), suffixLength = suffix.length();
    return length >= suffixLength && sameName(text.substring(length - suffixLength), suffix);
}

// JUCE's naturalStringCompare with the "C" locale's answers for blanks, digits, letters and case.
int compareNatural(const juce::String& a, const juce::String& b) {
    auto s1 = a.getCharPointer(), s2 = b.getCharPointer();

    for (bool firstLoop = true;; firstLoop = false) {
        const bool blank1 = isBlank(*s1), blank2 = isBlank(*s2);

        if (!firstLoop && blank1 != blank2) {
            if (s1.isEmpty()) return -1;
            if (s2.isEmpty()) return 1;

            return blank2 ? 1 : -1;
        }

        s1 = skipBlanks(s1);
        s2 = skipBlanks(s2);

        if (isDigit(*s1) && isDigit(*s2)) {
            const auto result = *s1 == '0' || *s2 == '0' ? compareLeft(s1, s2) : compareRight(s1, s2);

            if (result != 0) return result;
        }

        const auto c1 = fold(s1.getAndAdvance()), c2 = fold(s2.getAndAdvance());

        if (c1 == c2) {
            if (c1 == 0) return 0;

            continue;
        }

        const bool alphaNum1 = isLetterOrDigit(c1), alphaNum2 = isLetterOrDigit(c2);

        if (alphaNum2 && !alphaNum1) return -1;
        if (alphaNum1 && !alphaNum2) return 1;

        return c1 < c2 ? -1 : 1;
    }
}

int characterPrefixLength(const juce::juce_wchar* text, int count, int maxLength) {
    if (count <= maxLength) return count;

    auto* breaks = characterBreaks();

    if (breaks == nullptr || maxLength <= 0 || maxLength >= maxCutLength) return juce::jmax(0, maxLength);

    // The first maxLength code points and the one after them, in UTF-16 for ICU, with the
    // UTF-16 offset at which each code point starts.
    UChar units[2 * maxCutLength];
    int offsets[maxCutLength + 1];
    int used = 0;

    for (int i = 0; i <= maxLength; ++i) {
        offsets[i] = used;
        const auto c = (UChar32)text[i];
        U16_APPEND_UNSAFE(units, used, c <= 0x10ffff ? c : 0xfffd);
    }

    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, units, used, &status);
    breaks->setText(&utext, status);

    // The last character boundary at or before the end of the first maxLength code points.
    const auto end = offsets[maxLength];
    const auto boundary = !U_SUCCESS(status) ? 0 : breaks->isBoundary(end) ? end : breaks->preceding(end);
    utext_close(&utext);

    for (int i = maxLength; i > 0; --i)
        if (offsets[i] == boundary) return i;

    return maxLength;
}

juce::String cutAtCharacter(const juce::String& text, int maxLength) {
    jassert(maxLength < maxCutLength);

    if (maxLength >= maxCutLength) return text.substring(0, maxLength);

    juce::juce_wchar head[maxCutLength + 1];
    int count = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty() && count <= maxLength;) head[count++] = p.getAndAdvance();

    if (count <= maxLength) return text;

    return text.substring(0, characterPrefixLength(head, count, maxLength));
}
}  // namespace kitnames
