/*
 * Pins the parameter lookup tables and the mapping from raw values 0 to 127 onto working values.
 * Lookups and mapping go through free functions that need no engine, while the pan and send tests
 * build an engine and read its per-voice parameter indices. The expected indices are literal, so
 * reordering a table breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine_fixture.h"

TEST(ParamTables, LookupsFindWholeCaseSensitiveNamesInTheirOwnTable) {
    const struct {
        const char* name;
        int param;
        int choice;
    } rows[] = {
        {"bd_tune", 0, -1},      {"sd_snappy", 6, -1},  {"gu_rate", 51, -1},    {"master_drive", 58, -1},
        {"sd_rev", 62, -1},      {"rev_decay", 88, -1}, {"mb_pan", 109, -1},    {"dly_time", -1, 17},
        {"bd_dist_type", -1, 0}, {"dly_pp", -1, 22},    {"rhy_style2", -1, 21}, {"bd_tun", -1, -1},
        {"bd_tunes", -1, -1},    {"BD_TUNE", -1, -1},   {"", -1, -1},           {"dly_bpm", -1, -1},
    };
    // Both lookups run for each row, so a name found in one table must give -1 in the other.
    // "bd_tun" and "bd_tunes" would catch a prefix match.
    for (const auto& r : rows) {
        EXPECT_EQ(engine_find_param(r.name), r.param) << r.name;
        EXPECT_EQ(engine_find_choice(r.name), r.choice) << r.name;
    }
}

TEST(ParamTables, MappingHitsTheWorkedValues) {
    const int rev_hpf = engine_find_param("rev_hpf");
    // Exponential rows follow min * (max / min)^(raw / 127): raw 62 gives 30 * 26.667^0.488 =
    // 149.03. Linear rows such as bd_tune give -12 + 24 * 64 / 127 = 0.0945.
    EXPECT_FLOAT_EQ(engine_param_value(rev_hpf, 0), 30.0f);
    EXPECT_NEAR(engine_param_value(rev_hpf, 127), 800.0f, 1e-3);
    EXPECT_NEAR(engine_param_value(rev_hpf, 62), 149.03f, 0.01);
    EXPECT_NEAR(engine_param_value(engine_find_param("bd_tune"), 64), 0.0945f, 1e-4);
    EXPECT_NEAR(engine_param_value(engine_find_param("hh_tune"), 64), 1.00547f, 1e-5);
    EXPECT_NEAR(engine_param_value(engine_find_param("volume"), 100), 0.7874f, 1e-4);
    EXPECT_NEAR(engine_param_value(engine_find_param("bd_level"), 64), 1.0079f, 1e-4);
    EXPECT_FLOAT_EQ(engine_param_value(engine_find_param("vel_depth"), 127), 1.0f);
}

TEST(ParamTables, PanPositionComesFromTheRawValue) {
    auto e = makeEngine();
    const struct {
        const char* raw;
        float p;
    } rows[] = {{"0", -1.0f}, {"32", -0.5f}, {"64", 0.0f}, {"96", 32.0f / 63.0f}, {"127", 1.0f}};
    // Raw 64 is the exact centre, so the two sides divide differently: (32 - 64) / 64 = -0.5, but
    // (96 - 64) / 63 = 32 / 63.
    for (const auto& r : rows) {
        engine_set_param(e.get(), "cy_pan", r.raw);
        EXPECT_FLOAT_EQ(engine_pan_position(e.get(), kVoiceCy), r.p) << r.raw;
    }
}

TEST(ParamTables, EveryVoiceButTheBassDrumHasSends) {
    auto e = makeEngine();
    EXPECT_EQ(e->voice_params[kVoiceBd].rev, -1);
    EXPECT_EQ(e->voice_params[kVoiceBd].dly, -1);
    // Starts at 1 because the bass drum's send index is -1, which would read before the start of
    // EngineParamTable.
    for (int v = 1; v < kNumVoices; ++v) {
        EXPECT_EQ(std::string(EngineParamTable[e->voice_params[v].rev].name), std::string(EngineVoiceIds[v]) + "_rev");
        EXPECT_EQ(std::string(EngineParamTable[e->voice_params[v].dly].name), std::string(EngineVoiceIds[v]) + "_dly");
    }
    for (int v = 0; v < kNumVoices; ++v) {
        const VoiceParamIndices& p = e->voice_params[v];
        EXPECT_GE(p.tune, 0);
        EXPECT_GE(p.decay, 0);
        EXPECT_GE(p.drive, 0);
        EXPECT_GE(p.level, 0);
        EXPECT_GE(p.pan, 0);
        EXPECT_EQ(p.dist_type, v);
    }
}

TEST(ParamTables, DelayBeatsAreTheNearestFloats) {
    // EXPECT_EQ allows no rounding slack, so a table entry typed with too few digits, such as
    // 0.1667, fails.
    EXPECT_EQ(EngineDelayBeats[1], 1.0f / 6.0f);
    EXPECT_EQ(EngineDelayBeats[7], 0.75f);
    EXPECT_EQ(EngineDelayBeats[9], 4.0f / 3.0f);
    EXPECT_EQ(EngineDelayBeats[13], 1.0f / 24.0f);
}
