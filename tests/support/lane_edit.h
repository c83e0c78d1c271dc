// One lane edit as the page sends it, with the optional parts left out.
#pragma once

#include <cstdint>

#include "processor/StepSequencer.h"

inline LaneEdit laneEdit(int lane, uint64_t steps, int rate = kDefaultRate, int length = 16, uint64_t accents = 0) {
    LaneEdit edit;
    edit.lane = lane;
    edit.steps = steps;
    edit.accents = accents;
    edit.length = length;
    edit.rate = rate;
    return edit;
}
