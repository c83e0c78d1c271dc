// Sequencer velocities as text, as the state document, the state object, the page's lanes and
// MIDI import carry them: two hexadecimal digits a step, step 0 first, written in lower case and
// read in either case.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "processor/StepSequencer.h"

// Velocities as two lower-case hexadecimal digits a step.
juce::String velocityHex(const uint8_t* velocities, int count);

// What a pair outside 1..127 does to a velocity text: refuses the whole text, or is clamped to
// the nearest velocity (0 becomes 1, above 127 becomes 127).
enum class OutOfRangeVelocity { refuse, clamp };

// The one reader of velocity texts (steps and fill steps, from documents and from the page):
// true when the text is exactly 2 x count hexadecimal digits and every pair reads as a velocity
// (1..127, or any pair when out-of-range pairs are clamped). Writes pair by pair, so after a
// false result the output may hold a written prefix.
bool parseVelocityHex(const juce::String& text, uint8_t* velocities, int count = kMaxSteps,
                      OutOfRangeVelocity outOfRange = OutOfRangeVelocity::refuse);
