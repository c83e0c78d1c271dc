/*
 * Checks how settings, triggers, mutes, chokes and a reset change the DrumEngine record. A test
 * builds a fresh engine, drives it through the engine calls, sometimes plants state directly in
 * the record, then reads single fields or compares the whole record with a copy taken earlier.
 * Parameters arrive as text under a name and end up in raw or choices, from which values and the
 * effects' settings follow. Rendering serves only to let time pass, retire voices or fill the
 * effects; the samples themselves are not examined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_fixture.h"

namespace {
// The lookup result is used as an index without a check, so pass only names the engine knows.
int32_t rawOf(const DrumEngine* e, const char* name) { return e->raw[engine_find_param(name)]; }
int32_t choiceOf(const DrumEngine* e, const char* name) { return e->choices[engine_find_choice(name)]; }
}  // namespace

TEST(SetParam, TextsAreRoundedHalfUpAndClamped) {
    auto e = makeEngine();
    const struct {
        const char* text;
        // Parsing takes the longest numeric prefix, skips leading blanks and accepts hexadecimal,
        // so "12abc" gives 12 and "0x10" gives 16. Text without a number, and nan, count as 0.
        int32_t raw;
    } rows[] = {
        {"default", 64}, {"200", 127}, {"-5", 0},     {"63.5", 64},  {"63.49", 63}, {"abc", 0},
        {"", 0},         {" 12", 12},  {"12abc", 12}, {"1e10", 127}, {"-1e300", 0}, {"inf", 127},
        {"-inf", 0},     {"nan", 0},   {"0x10", 16},  {"-0.4", 0},
    };
    for (const auto& r : rows) {
        // Starts each row from 77, which no row expects, so a call that left the old value in
        // place would fail.
        engine_set_param(e.get(), "bd_level", "77");
        EXPECT_EQ(engine_set_param(e.get(), "bd_level", r.text), 1) << r.text;
        EXPECT_EQ(rawOf(e.get(), "bd_level"), r.raw) << r.text;
        // The derived value must move together with the raw one.
        EXPECT_EQ(e->values[engine_find_param("bd_level")], engine_param_value(engine_find_param("bd_level"), r.raw));
    }
}

TEST(SetParam, ChoicesClampToTheirCount) {
    auto e = makeEngine();
    const struct {
        const char* text;
        // Sixteen choices make 15 the top index. Neighbouring rows expect different values, so a
        // call that did nothing would be noticed without a reset between rows.
        int32_t value;
    } rows[] = {{"99", 15}, {"-1", 0}, {"default", 7}, {"3.5", 4}, {"junk", 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(engine_set_param(e.get(), "dly_time", r.text), 1);
        EXPECT_EQ(choiceOf(e.get(), "dly_time"), r.value) << r.text;
    }
}

TEST(SetParam, UnknownNameReturnsZeroAndChangesNothing) {
    auto e = makeEngine();
    auto before = copyEngine(e.get());
    EXPECT_EQ(engine_set_param(e.get(), "bd_volume", "5"), 0);
    EXPECT_EQ(engine_set_param(e.get(), "BD_TUNE", "5"), 0);
    EXPECT_EQ(engine_set_param(e.get(), nullptr, "5"), 0);
    EXPECT_TRUE(sameRecord(e.get(), before.get()));
    // Comes after the record comparison because it does change the engine: a null text under a
    // known name is accepted and read as 0.
    EXPECT_EQ(engine_set_param(e.get(), "bd_tune", nullptr), 1);
    EXPECT_EQ(rawOf(e.get(), "bd_tune"), 0);
}

TEST(SetParam, KnownNameAlwaysRunsTheEffectsUpdate) {
    auto e = makeEngine();
    // Planted by hand so that the clearing can be seen. The parameter set next is a drum's, which
    // shows that the update does not depend on which name was given.
    e->reverb_left.idle = e->reverb_right.idle = e->delay_a.idle = 1;
    EXPECT_EQ(engine_set_param(e.get(), "bd_tune", "64"), 1);
    EXPECT_EQ(e->reverb_left.idle, 0);
    EXPECT_EQ(e->reverb_right.idle, 0);
    EXPECT_EQ(e->delay_a.idle, 0);
}

TEST(DelayTime, FollowsNoteValueAndTempoWithinTheRing) {
    auto e = makeEngine();
    EXPECT_FLOAT_EQ(e->delay_a.delay_ms, 375.0f);  // 1/8. at 120 BPM
    // A tempo of 20 or less is not taken over and leaves 120 in force, while the fractional 140.5
    // is kept as it is and gives 0.75 * 60000 / 140.5, about 320.3 ms.
    EXPECT_EQ(engine_set_param(e.get(), "dly_bpm", "15"), 1);
    EXPECT_FLOAT_EQ(e->delay_a.tempo, 120.0f);
    EXPECT_EQ(engine_set_param(e.get(), "dly_bpm", "20"), 1);
    EXPECT_FLOAT_EQ(e->delay_a.tempo, 120.0f);
    EXPECT_EQ(engine_set_param(e.get(), "dly_bpm", "140.5"), 1);
    EXPECT_FLOAT_EQ(e->delay_a.tempo, 140.5f);
    EXPECT_FLOAT_EQ(e->delay_a.delay_ms, 0.75f * 60000.0f / 140.5f);
    engine_set_param(e.get(), "dly_bpm", "40");
    engine_set_param(e.get(), "dly_time", "12");  // 1/2. would be 4,500 ms
    // At 40 BPM a beat lasts 1,500 ms, so three beats exceed the ring. The time is capped at
    // 87,944 samples, 256 short of the 88,200 the ring holds.
    EXPECT_FLOAT_EQ(e->delay_a.delay_ms, 87944000.0f / 44100.0f);
    EXPECT_NEAR(e->delay_a.delay_ms, 1994.2f, 0.01f);
}

TEST(DelayTime, TempoAtOrBelowTheFloorIsComputedAt120) {
    auto e = makeEngine();
    e->delay_a.tempo = 20.0f;  // only a caller writing the record directly can get here
    // Choice 8 is one beat: 60000 / 120 = 500 ms. Taking the stored 20 BPM at its word would give
    // 3,000 ms.
    engine_set_param(e.get(), "dly_time", "8");
    EXPECT_FLOAT_EQ(e->delay_a.delay_ms, 500.0f);
}

TEST(PingPong, SwitchingOnClearsLineBOnlyOnTheEdge) {
    auto e = makeEngine();
    // Leftovers from earlier use, which would otherwise be heard as stale echoes once line B joins
    // in.
    e->delay_b.ring[100] = 0.5f;
    e->delay_b.fb_state = 0.25f;
    engine_set_param(e.get(), "dly_pp", "1");
    EXPECT_EQ(e->pingpong, 1);
    EXPECT_EQ(e->delay_b.ring[100], 0.0f);
    EXPECT_EQ(e->delay_b.fb_state, 0.0f);
    // Planted again while ping-pong is already on: repeating the same setting must not cut off
    // echoes that are sounding.
    e->delay_b.ring[100] = 0.5f;
    engine_set_param(e.get(), "dly_pp", "1");
    EXPECT_EQ(e->delay_b.ring[100], 0.5f);
    engine_set_param(e.get(), "dly_pp", "0");
    EXPECT_EQ(e->pingpong, 0);
}

TEST(Trigger, IgnoresOutOfRangeVoicesAndVelocities) {
    auto e = makeEngine();
    float l[16], r[16];
    // With the voices retired, an ignored trigger that still woke one would show as a difference
    // in the record.
    engine_render_stereo(e.get(), l, r, nullptr, 0, 16);  // retire the voices
    auto before = copyEngine(e.get());
    engine_trigger(e.get(), 0, 0, 1.0f);
    engine_trigger(e.get(), 0, -3, 1.0f);
    engine_trigger(e.get(), 14, 100, 1.0f);
    engine_trigger(e.get(), -1, 100, 1.0f);
    EXPECT_TRUE(sameRecord(e.get(), before.get()));

    // Both records start out identical, so equality afterwards means that velocity 300 was treated
    // exactly as 127.
    auto loud = copyEngine(e.get());
    engine_trigger(e.get(), kVoiceSd, 300, 1.0f);
    engine_trigger(loud.get(), kVoiceSd, 127, 1.0f);
    EXPECT_TRUE(sameRecord(e.get(), loud.get()));
}

TEST(Trigger, VelocityFactorFollowsVelDepth) {
    auto e = makeEngine();
    const struct {
        int velocity;
        // At the default depth the factor is velocity / 127 / 0.7, capped at 1. Velocity 89 gives
        // 0.7008 / 0.7, just over 1, and so already reaches full gain.
        float gain;
    } rows[] = {{127, 1.0f}, {89, 1.0f}, {64, (64.0f / 127.0f) / 0.7f}, {1, (1.0f / 127.0f) / 0.7f}};
    for (const auto& r : rows) {
        engine_trigger(e.get(), kVoiceBd, r.velocity, 1.0f);
        EXPECT_NEAR(e->voice_out[kVoiceBd].velocity_gain, r.gain, 1e-6) << r.velocity;
    }
    // Still the gain left by the loop's last row, velocity 1.
    EXPECT_NEAR(e->voice_out[kVoiceBd].velocity_gain, 0.0112f, 1e-4);
    engine_trigger(e.get(), kVoiceBd, 64, 1.0f);
    EXPECT_NEAR(e->voice_out[kVoiceBd].velocity_gain, 0.7199f, 1e-4);
    // The third argument multiplies after the cap, so the gain may exceed 1.
    engine_trigger(e.get(), kVoiceBd, 127, 1.5f);
    EXPECT_FLOAT_EQ(e->voice_out[kVoiceBd].velocity_gain, 1.5f);
    engine_set_param(e.get(), "vel_depth", "0");
    engine_trigger(e.get(), kVoiceBd, 1, 1.0f);
    EXPECT_FLOAT_EQ(e->voice_out[kVoiceBd].velocity_gain, 1.0f);
}

TEST(Trigger, MutedVoiceDoesNothingNotEvenAChoke) {
    auto e = makeEngine();
    engine_set_param(e.get(), "hat_choke", "2");
    // A ringing ma gives a wrongly performed choke something to change.
    engine_trigger(e.get(), kVoiceMa, 100, 1.0f);
    engine_set_mute_mask(e.get(), 1u << kVoiceHh);
    e->voice_out[kVoiceHh].fade_rate = 0.0f;  // look only at what the trigger does
    auto before = copyEngine(e.get());
    engine_trigger(e.get(), kVoiceHh, 100, 1.0f);
    EXPECT_TRUE(sameRecord(e.get(), before.get()));
}

TEST(Choke, All3SilencesTheOtherTwoHats) {
    auto e = makeEngine();
    engine_set_param(e.get(), "hat_choke", "2");
    engine_trigger(e.get(), kVoiceMa, 100, 1.0f);
    engine_trigger(e.get(), kVoiceTb, 100, 1.0f);
    // The tb trigger already choked ma; bring ma back so that both ring.
    renderStereo(e.get(), 8);
    e->voice_out[kVoiceMa].fade_rate = 0.0f;
    e->voice_out[kVoiceMa].fade = 1.0f;
    e->ma.envelope = 0.5;
    engine_trigger(e.get(), kVoiceHh, 100, 1.0f);
    // One 2 ms fade spans 88.2 samples, so the rate is about -0.01134 a sample.
    const float rate = -1.0f / (0.002f * 44100.0f);
    EXPECT_FLOAT_EQ(e->voice_out[kVoiceMa].fade_rate, rate);
    EXPECT_FLOAT_EQ(e->voice_out[kVoiceTb].fade_rate, rate);
    // The choke zeroes the envelope at once; the fade only smooths the output that remains.
    EXPECT_EQ(e->ma.envelope, 0.0);
    EXPECT_EQ(e->tb.envelope, 0.0);
    EXPECT_EQ(e->voice_out[kVoiceHh].fade_rate, 0.0f);
}

TEST(Choke, MaTbPairLeavesTheHiHatAlone) {
    auto e = makeEngine();
    engine_set_param(e.get(), "hat_choke", "1");
    engine_trigger(e.get(), kVoiceMa, 100, 1.0f);
    renderStereo(e.get(), 8);
    // Kept for an exact comparison: no rendering happens before the check, so only a choke could
    // alter it.
    const double ringing = e->ma.envelope;
    ASSERT_GT(ringing, 0.0);
    engine_trigger(e.get(), kVoiceHh, 100, 1.0f);
    EXPECT_EQ(e->ma.envelope, ringing);
    EXPECT_EQ(e->voice_out[kVoiceMa].fade_rate, 0.0f);
    engine_trigger(e.get(), kVoiceTb, 100, 1.0f);
    EXPECT_EQ(e->ma.envelope, 0.0);
    EXPECT_LT(e->voice_out[kVoiceMa].fade_rate, 0.0f);
}

TEST(Mute, FadesLinearlyOver2msAndUnmuteHoldsTheLevel) {
    auto e = makeEngine();
    engine_set_param(e.get(), "cy_decay", "127");
    engine_trigger(e.get(), kVoiceCy, 127, 1.0f);
    renderStereo(e.get(), 10);
    engine_set_mute_mask(e.get(), 1u << kVoiceCy);
    // After 88 steps 1 - 88 / 88.2 is still about 0.002. The 89th step would pass zero, so the
    // fade stops at exactly 0 and its rate is cleared.
    for (int i = 1; i <= 88; ++i) {
        renderStereo(e.get(), 1);
        ASSERT_GT(e->voice_out[kVoiceCy].fade, 0.0f) << i;
    }
    renderStereo(e.get(), 1);
    EXPECT_EQ(e->voice_out[kVoiceCy].fade, 0.0f);
    EXPECT_EQ(e->voice_out[kVoiceCy].fade_rate, 0.0f);

    engine_set_mute_mask(e.get(), 0);
    // The new trigger brings the fade back to 1; unmuting alone does not raise it.
    engine_trigger(e.get(), kVoiceCy, 127, 1.0f);
    engine_set_mute_mask(e.get(), 1u << kVoiceCy);
    // Half of the 88.2 samples: 1 - 44 / 88.2 is about 0.5. Unmuting here stops the fade without
    // ramping back up.
    renderStereo(e.get(), 44);
    engine_set_mute_mask(e.get(), 0);
    EXPECT_EQ(e->voice_out[kVoiceCy].fade_rate, 0.0f);
    EXPECT_NEAR(e->voice_out[kVoiceCy].fade, 0.5f, 0.01f);
    renderStereo(e.get(), 100);
    EXPECT_NEAR(e->voice_out[kVoiceCy].fade, 0.5f, 0.01f);
    // Bits that belong to no voice are dropped from the mask.
    engine_set_mute_mask(e.get(), 0xffffffffu);
    EXPECT_EQ(e->mute_mask, kAllVoicesMask);
}

TEST(Reset, KeepsParametersTempoAndMutesAndEmptiesTheEffects) {
    auto e = makeEngine();
    engine_set_param(e.get(), "sd_rev", "127");
    engine_set_param(e.get(), "sd_dly", "127");
    engine_set_param(e.get(), "dly_time", "3");
    engine_set_param(e.get(), "dly_bpm", "97");
    engine_set_param(e.get(), "rev_hpf", "10");
    engine_set_mute_mask(e.get(), 0x21);
    engine_trigger(e.get(), kVoiceSd, 127, 1.0f);
    // Long enough to put sound into the reverb and delay, so the zero checks below have something
    // to prove.
    renderStereo(e.get(), 20000);

    engine_reset(e.get());
    EXPECT_EQ(e->mute_mask, 0x21u);
    EXPECT_FLOAT_EQ(e->delay_a.tempo, 97.0f);
    EXPECT_EQ(rawOf(e.get(), "sd_rev"), 127);
    EXPECT_EQ(choiceOf(e.get(), "dly_time"), 3);
    // The glide jumps straight to its target instead of sliding there after the reset.
    EXPECT_EQ(e->delay_a.smoothed, e->delay_a.delay_ms * 0.001f * 44100.0f);
    for (float x : e->delay_a.ring) ASSERT_EQ(x, 0.0f);
    for (auto& comb : e->reverb_left.combs)
        for (float x : comb) ASSERT_EQ(x, 0.0f);
    // The noise restarts from a fixed state, so it runs the same way after every reset.
    EXPECT_EQ(e->noise_state, 6520u);
    EXPECT_EQ(e->active_mask, kAllVoicesMask);
}

TEST(Lifecycle, DestroyAcceptsNull) { engine_destroy(nullptr); }
