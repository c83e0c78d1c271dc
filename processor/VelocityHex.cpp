/*
 * Turns velocities into two-digit hexadecimal text and back; the writer takes any byte as it is,
 * while the reader holds every pair to 1..127.
 */
#include "processor/VelocityHex.h"

#include <string>

namespace {
constexpr const char* kHexDigits = "0123456789abcdef";
}  // namespace

juce::String velocityHex(const uint8_t* velocities, int count) {
    // A negative count gives an empty text.
    std::string text(static_cast<size_t>(juce::jmax(0, count)) * 2, '0');
    for (int i = 0; i < count; ++i) {
        text[static_cast<size_t>(2 * i)] = kHexDigits[velocities[i] >> 4];
        text[static_cast<size_t>(2 * i + 1)] = kHexDigits[velocities[i] & 15];
    }
    return juce::String(text);
}

bool parseVelocityHex(const juce::String& text, uint8_t* velocities, int count, OutOfRangeVelocity outOfRange) {
    // Checked first, so the loop never reads past the end of a short text.
    if (text.length() != count * 2) return false;
    auto p = text.getCharPointer();
    for (int i = 0; i < count; ++i) {
        const int high = juce::CharacterFunctions::getHexDigitValue(p.getAndAdvance());
        const int low = juce::CharacterFunctions::getHexDigitValue(p.getAndAdvance());
        if (high < 0 || low < 0) return false;
        // "7f" gives 7 * 16 + 15 = 127; "80" gives 128, which is refused or becomes 127.
        int velocity = high * 16 + low;
        if (velocity < 1 || velocity > 127) {
            if (outOfRange == OutOfRangeVelocity::refuse) return false;
            velocity = juce::jlimit(1, 127, velocity);
        }
        velocities[i] = static_cast<uint8_t>(velocity);
    }
    return true;
}
