// Parameter tables of the engine and the raw-to-value mapping.
// The mapping is single precision (powf) and fixed to the bit: raw 64 is not
// the middle of a range, and the defaults below rely on that.
#include <math.h>
#include <cstring>

#include "engine/engine.h"

namespace {
// Describes the engine's settings and turns a raw control position into the number the sound code
// works with. A setting is known by its row in one of two tables: the finders map a name to that
// row, and engine_param_value maps a row and a raw position to a float through the row's range and
// curve. Choices have no curve; they are plain indices below a count. The functions keep no state
// and may be called in any order, but row order matters, because a row's index is what the finders
// return.
constexpr int32_t kLinear = 0;
// Equal raw steps multiply the value by an equal factor, which suits decay times and frequency
// ratios. A row with this curve needs a min above zero; with min at zero engine_param_value would
// use the linear formula instead.
constexpr int32_t kExp = 1;
}  // namespace

// clang-format off
const EngineParamDef EngineParamTable[kNumEngineParams] = {
    // name            min     max    curve    default
    {"bd_tune",       -12.f,   12.f,  kLinear, 64},
    {"bd_decay",      0.03f,   1.0f,  kExp,    44},
    {"bd_drive",        0.f,   10.f,  kLinear,  0},
    {"bd_level",        0.f,    2.f,  kLinear, 64},
    {"sd_tune",       -12.f,   12.f,  kLinear, 64},
    {"sd_decay",      0.02f,   0.6f,  kExp,    41},
    {"sd_snappy",       0.f,    1.f,  kLinear, 64},
    {"sd_drive",        0.f,   10.f,  kLinear,  0},
    {"sd_level",        0.f,    2.f,  kLinear, 64},
    {"rs_tune",       -12.f,   12.f,  kLinear, 64},
    {"rs_decay",     0.002f,  0.08f,  kExp,    32},
    {"rs_drive",        0.f,   10.f,  kLinear,  0},
    {"rs_level",        0.f,    2.f,  kLinear, 64},
    {"hh_tune",        0.5f,    2.f,  kExp,    64},
    {"hh_decay",      0.01f,   0.6f,  kExp,    56},
    {"hh_drive",        0.f,   10.f,  kLinear,  0},
    {"hh_level",        0.f,    2.f,  kLinear, 64},
    {"cy_tune",        0.5f,    2.f,  kExp,    64},
    {"cy_decay",      0.05f,   3.0f,  kExp,    60},
    {"cy_drive",        0.f,   10.f,  kLinear,  0},
    {"cy_level",        0.f,    2.f,  kLinear, 64},
    {"ma_tune",        0.5f,    2.f,  kExp,    64},
    {"ma_decay",     0.005f,   0.6f,  kExp,    37},
    {"ma_drive",        0.f,   10.f,  kLinear,  0},
    {"ma_level",        0.f,    2.f,  kLinear, 64},
    {"cl_tune",       -12.f,   12.f,  kLinear, 64},
    {"cl_decay",     0.005f,   0.2f,  kExp,    44},
    {"cl_drive",        0.f,   10.f,  kLinear,  0},
    {"cl_level",        0.f,    2.f,  kLinear, 64},
    {"hb_tune",       -12.f,   12.f,  kLinear, 64},
    {"hb_decay",      0.01f,   0.4f,  kExp,    48},
    {"hb_drive",        0.f,   10.f,  kLinear,  0},
    {"hb_level",        0.f,    2.f,  kLinear, 64},
    {"lb_tune",       -12.f,   12.f,  kLinear, 64},
    {"lb_decay",      0.01f,   0.4f,  kExp,    48},
    {"lb_drive",        0.f,   10.f,  kLinear,  0},
    {"lb_level",        0.f,    2.f,  kLinear, 64},
    {"lc_tune",       -12.f,   12.f,  kLinear, 64},
    {"lc_decay",      0.03f,   1.2f,  kExp,    55},
    {"lc_drive",        0.f,   10.f,  kLinear,  0},
    {"lc_level",        0.f,    2.f,  kLinear, 64},
    {"cb_tune",       -12.f,   12.f,  kLinear, 64},
    {"cb_decay",      0.02f,   0.8f,  kExp,    38},
    {"cb_drive",        0.f,   10.f,  kLinear,  0},
    {"cb_level",        0.f,    2.f,  kLinear, 64},
    {"tb_tune",        0.5f,    2.f,  kExp,    64},
    {"tb_decay",     0.013f,   1.5f,  kExp,    76},
    {"tb_drive",        0.f,   10.f,  kLinear,  0},
    {"tb_level",        0.f,    2.f,  kLinear, 64},
    {"gu_tune",        0.5f,    2.f,  kExp,    64},
    {"gu_decay",      0.05f,   1.0f,  kExp,    59},
    {"gu_rate",         0.f,    1.f,  kLinear, 64},
    {"gu_drive",        0.f,   10.f,  kLinear,  0},
    {"gu_level",        0.f,    2.f,  kLinear, 64},
    {"mb_tune",        0.5f,    2.f,  kExp,    64},
    {"mb_decay",      0.01f,   0.5f,  kExp,    52},
    {"mb_drive",        0.f,   10.f,  kLinear,  0},
    {"mb_level",        0.f,    2.f,  kLinear, 64},
    // 58..61
    {"master_drive",    0.f,   10.f,  kLinear,  0},
    {"comp",            0.f,    1.f,  kLinear,  0},
    {"volume",          0.f,    1.f,  kLinear, 100},
    {"vel_depth",       0.f,    1.f,  kLinear, 127},
    // 62..87: reverb and delay sends (the bass drum has neither)
    {"sd_rev", 0.f, 1.f, kLinear, 0}, {"sd_dly", 0.f, 1.f, kLinear, 0},
    {"rs_rev", 0.f, 1.f, kLinear, 0}, {"rs_dly", 0.f, 1.f, kLinear, 0},
    {"hh_rev", 0.f, 1.f, kLinear, 0}, {"hh_dly", 0.f, 1.f, kLinear, 0},
    {"cy_rev", 0.f, 1.f, kLinear, 0}, {"cy_dly", 0.f, 1.f, kLinear, 0},
    {"ma_rev", 0.f, 1.f, kLinear, 0}, {"ma_dly", 0.f, 1.f, kLinear, 0},
    {"cl_rev", 0.f, 1.f, kLinear, 0}, {"cl_dly", 0.f, 1.f, kLinear, 0},
    {"hb_rev", 0.f, 1.f, kLinear, 0}, {"hb_dly", 0.f, 1.f, kLinear, 0},
    {"lb_rev", 0.f, 1.f, kLinear, 0}, {"lb_dly", 0.f, 1.f, kLinear, 0},
    {"lc_rev", 0.f, 1.f, kLinear, 0}, {"lc_dly", 0.f, 1.f, kLinear, 0},
    {"cb_rev", 0.f, 1.f, kLinear, 0}, {"cb_dly", 0.f, 1.f, kLinear, 0},
    {"tb_rev", 0.f, 1.f, kLinear, 0}, {"tb_dly", 0.f, 1.f, kLinear, 0},
    {"gu_rev", 0.f, 1.f, kLinear, 0}, {"gu_dly", 0.f, 1.f, kLinear, 0},
    {"mb_rev", 0.f, 1.f, kLinear, 0}, {"mb_dly", 0.f, 1.f, kLinear, 0},
    // 88..95
    {"rev_decay",       0.2f,  0.93f, kLinear, 73},
    {"rev_tone",        0.f,    1.f,  kLinear, 57},
    {"rev_hpf",        30.f,  800.f,  kExp,    62},
    {"rev_level",       0.f,   1.2f,  kLinear, 85},
    {"dly_fdbk",        0.f,  0.85f,  kLinear, 52},
    {"dly_tone",        0.f,    1.f,  kLinear, 51},
    {"dly_hpf",        30.f,  800.f,  kExp,    62},
    {"dly_level",       0.f,   1.2f,  kLinear, 85},
    // 96..109
    {"bd_pan", -1.f, 1.f, kLinear, 64}, {"sd_pan", -1.f, 1.f, kLinear, 64},
    {"rs_pan", -1.f, 1.f, kLinear, 64}, {"hh_pan", -1.f, 1.f, kLinear, 64},
    {"cy_pan", -1.f, 1.f, kLinear, 64}, {"ma_pan", -1.f, 1.f, kLinear, 64},
    {"cl_pan", -1.f, 1.f, kLinear, 64}, {"hb_pan", -1.f, 1.f, kLinear, 64},
    {"lb_pan", -1.f, 1.f, kLinear, 64}, {"lc_pan", -1.f, 1.f, kLinear, 64},
    {"cb_pan", -1.f, 1.f, kLinear, 64}, {"tb_pan", -1.f, 1.f, kLinear, 64},
    {"gu_pan", -1.f, 1.f, kLinear, 64}, {"mb_pan", -1.f, 1.f, kLinear, 64},
};

// A choice is an index from 0 to count - 1, and the default must lie in that range. The counts
// follow other tables: dly_time has one value per entry of EngineDelayBeats, so its default 7
// means 0.75 beats. master_dist has one value more than the voice types because the renderer
// treats 0 as off and passes master_dist - 1 on as the type. rhy_style2 likewise has one more than
// rhy_style, which fits engine_rhythm_lookup, where a style2 of 0 adds no layer.
const EngineChoiceDef EngineChoiceTable[kNumEngineChoices] = {
    // name           count default
    {"bd_dist_type",   7,  0},
    {"sd_dist_type",   7,  0},
    {"rs_dist_type",   7,  0},
    {"hh_dist_type",   7,  0},
    {"cy_dist_type",   7,  0},
    {"ma_dist_type",   7,  0},
    {"cl_dist_type",   7,  0},
    {"hb_dist_type",   7,  0},
    {"lb_dist_type",   7,  0},
    {"lc_dist_type",   7,  0},
    {"cb_dist_type",   7,  0},
    {"tb_dist_type",   7,  0},
    {"gu_dist_type",   7,  0},
    {"mb_dist_type",   7,  0},
    {"master_dist",    8,  0},
    {"note_map",       2,  0},
    {"hat_choke",      3,  0},
    {"dly_time",      16,  7},
    {"rhy_mode",       2,  0},
    {"rhy_ab",         2,  0},
    {"rhy_style",     17, 11},
    {"rhy_style2",    18,  0},
    {"dly_pp",         2,  0},
};

// 1: tune in semitones, 0: tune is a frequency ratio.
const uint8_t EngineSemitoneFlags[kNumVoices] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0};

// Brings each raw voice model to a common loudness before the output stage.
const float EngineCalibrationGains[kNumVoices] = {
    0.3506f, 0.2671f, 1.3518f, 0.8798f, 0.6671f, 0.678f, 5.5085f,
    0.1116f, 0.1125f, 0.1793f, 0.7082f, 1.5539f, 8.163f, 0.4953f,
};

// Length of each dly_time choice in quarter-note beats.
const float EngineDelayBeats[16] = {
    0.125f,        // 1/32
    1.0f / 6.0f,   // 1/16T
    0.25f,         // 1/16
    1.0f / 3.0f,   // 1/8T
    0.375f,        // 1/16.
    0.5f,          // 1/8
    2.0f / 3.0f,   // 1/4T
    0.75f,         // 1/8.
    1.0f,          // 1/4
    4.0f / 3.0f,   // 1/2T
    1.5f,          // 1/4.
    2.0f,          // 1/2
    3.0f,          // 1/2.
    1.0f / 24.0f,  // 1/64T
    1.0f / 16.0f,  // 1/64
    1.0f / 12.0f,  // 1/32T
};
// clang-format on

int32_t engine_find_param(const char* name) {
    // strcmp must not be given a null pointer, so a null name is answered like an unknown one.
    if (name == nullptr) return -1;
    // A plain scan from row 0 with an exact, case-sensitive match; the first hit wins, so a
    // repeated name would hide the later row. Every row needs a name, since strcmp reads each one
    // up to the match.
    for (int32_t i = 0; i < kNumEngineParams; ++i)
        if (std::strcmp(EngineParamTable[i].name, name) == 0) return i;
    // -1 is not a row. Test for it before using the result as an index, because engine_param_value
    // does not check.
    return -1;
}

// The same search over the choice table. The two tables are numbered separately, so an index found
// here must not be used with engine_param_value.
int32_t engine_find_choice(const char* name) {
    if (name == nullptr) return -1;
    // The whole name has to match: "dly_time" gives 17, while "dly" gives -1.
    for (int32_t i = 0; i < kNumEngineChoices; ++i)
        if (std::strcmp(EngineChoiceTable[i].name, name) == 0) return i;
    return -1;
}

// Maps raw 0 to the row's min and raw 127 to its max, up to float rounding at the top. For
// example, bd_tune at its default 64 gives 24 * 0.50394 - 12, about 0.094 and not 0, and hh_tune
// at 64 gives 0.5 * 4^0.50394, about 1.0055.
float engine_param_value(int32_t index, int32_t raw) {
    // The index must be between 0 and kNumEngineParams - 1.
    const EngineParamDef& def = EngineParamTable[index];
    // The cast keeps this from being cut to a whole number. raw is not clamped, so a position
    // outside 0..127 gives a value outside the row's range.
    const float r = static_cast<float>(raw) / 127.0f;
    // The min test guards the division. rev_hpf at 62 gives 30 * 26.667^0.48819, about 149.
    if (def.curve == kExp && def.min > 0.0f) return def.min * powf(def.max / def.min, r);
    // Also serves any curve number other than kExp. Rearranging the terms can change the last bits
    // of the result.
    return (def.max - def.min) * r + def.min;
}
