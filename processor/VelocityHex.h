// Sequencer velocities as text, as the state document, the state object, the page's lanes and
// MIDI import carry them: two hexadecimal digits a step, step 0 first, written in lower case and
// read in either case.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "processor/StepSequencer.h"

// Velocities as two lower-case hexadecimal digits a step.
juce::String velocityHex(const uint8_t* velocities, int count);

// The one reader of velocity texts (steps and fill steps, from documents and from the page):
// true when the text is exactly 2 x count hexadecimal digits and every pair reads as 1..127.
// Writes pair by pair, so after a false result the output may hold a written prefix.
bool parseVelocityHex(const juce::String& text, uint8_t* velocities, int count = kMaxSteps);
