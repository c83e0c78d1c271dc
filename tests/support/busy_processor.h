// The processor in its busiest state: every lane playing with accents and
// fills at all six rates, the preset rhythm layered on, every effect on.
#pragma once

#include "processor/TamboroProcessor.h"

inline void setPlainValue(TamboroProcessor& p, const char* id, float value) {
    if (auto* param = p.parameters.getParameter(id)) param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline void makeBusy(TamboroProcessor& p) {
    for (int lane = 0; lane < kNumLanes; ++lane) {
        LaneEdit edit;
        edit.lane = lane;
        edit.steps = 0x5555555555555555ull >> (lane % 3);
        edit.accents = 0x1111111111111111ull;
        edit.length = 12 + lane;
        edit.rate = lane % 6;
        edit.hasFill = true;
        edit.fillSteps = 0xffff;
        p.sequencer.setLane(edit);
    }
    p.sequencer.setEnabled(true);
    p.sequencer.start();
    setPlainValue(p, "rhy_mode", 1.0f);
    setPlainValue(p, "rhy_style2", 4.0f);
    setPlainValue(p, "dly_pp", 1.0f);
    setPlainValue(p, "master_dist", 4.0f);
    setPlainValue(p, "master_drive", 40.0f);
    setPlainValue(p, "comp", 90.0f);
    setPlainValue(p, "fill_every", 1.0f);
    for (const char* id : {"sd_rev", "hh_rev", "cy_dly", "cb_dly", "tb_rev", "cl_dly", "mb_dly"})
        setPlainValue(p, id, 80.0f);
}
