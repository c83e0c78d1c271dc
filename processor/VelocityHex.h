// Sequencer velocities as text, as the state document, the state object, the page's lanes and
// MIDI import carry them: two hexadecimal digits a step, step 0 first, written in lower case and
// read in either case.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Velocities as two lower-case hexadecimal digits a step.
juce::String velocityHex(const uint8_t* velocities, int count);

// Reads 128 hexadecimal digits into 64 velocities of 1..127; may leave a written prefix on failure.
bool parseVelocityHex(const juce::String& text, uint8_t* velocities);
