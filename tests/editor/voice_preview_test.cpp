// Voice previews: one hit of one voice on a private engine, its audible length and its
// (highest, lowest) point pairs, checked against a plain reading of the whole two seconds.

#include "editor/VoicePreview.h"
#include "preview_fixture.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace preview_test;

namespace {
// The whole 88,200 samples of the voice's own signal, rendered on a fresh engine in pieces of
// 256 with a last piece of 136, after the pairs and the level 127.
std::vector<float> renderReference(int voice, const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto engine = makeEngine();
    engine_reset(engine.get());

    for (const auto& [name, value] : pairs) engine_set_param(engine.get(), name.c_str(), value.c_str());

    // Set after the pairs, so a level among them cannot lower the hit; the preview is held to the
    // same order.
    engine_set_param(engine.get(), (std::string(EngineVoiceIds[voice]) + "_level").c_str(), "127");
    engine_set_mute_mask(engine.get(), 0);
    engine_trigger(engine.get(), voice, 110, 1.0f);

    std::vector<float> x;
    std::vector<float> mono(256), frames(256 * kNumVoices);
    int pieces = 0, lastPiece = 0;

    while (x.size() < 88200) {
        const int n = (int)std::min<size_t>(256, 88200 - x.size());
        engine_render_mono(engine.get(), mono.data(), nullptr, frames.data(), 0, n);

        // The samples are interleaved by voice: sample k of a voice lies at k * kNumVoices +
        // voice.
        for (int k = 0; k < n; ++k) x.push_back(frames[(size_t)(k * kNumVoices + voice)]);

        ++pieces;
        lastPiece = n;
    }

    // 344 pieces of 256 make 88,064 samples and the last adds 136. These are EXPECT and not ASSERT
    // because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(pieces, 345);
    EXPECT_EQ(lastPiece, 136);
    return x;
}

// Finds the peak, takes the last sample louder than 3% of it, adds an eighth as a tail, and cuts
// that stretch into slices whose highest and lowest samples become one pair each. It needs all
// 88,200 samples in x, since end can reach that far.
VoicePreview referencePreview(const std::vector<float>& x, int points) {
    float peak = 0.0f;

    for (float v : x) peak = std::max(peak, std::fabs(v));

    long last = 0;

    for (long k = 0; peak > 0.0f && k < (long)x.size(); ++k)
        if (std::fabs(x[(size_t)k]) > 0.03f * peak) last = k;

    // In samples at 44,100 a second: 1323 is 30 ms and 88200 is 2 s. A last of 8000 gives 9000,
    // about 204 ms; a last of 80000 gives 90000, cut to 88200. The result lies beyond last, so the
    // peak is within the drawn stretch.
    const long end = std::clamp(last + last / 8, 1323L, 88200L);
    VoicePreview result;
    result.ms = (float)end * 1000.0f / 44100.0f;
    result.y.assign((size_t)(2 * points), 0.0f);

    // A silent signal skips the loop, which leaves the zeros and avoids dividing by a zero peak.
    for (long p = 0; peak > 0.0f && p < points; ++p) {
        const long a = p * end / points;
        // A slice holds at least one sample. With end 1323 and 2000 points, slice 0 would end at
        // 1323 / 2000 = 0 and is widened to 1; slice 1 also starts at 0, so both show sample 0.
        const long b = std::max(a + 1, (p + 1) * end / points);
        const auto [lo, hi] = std::minmax_element(x.begin() + a, x.begin() + b);
        result.y[(size_t)(2 * p)] = *hi / peak;
        result.y[(size_t)(2 * p + 1)] = *lo / peak;
    }

    return result;
}

// Keeps the order in which the properties are held, so comparing the result also checks their
// order; a value that is no object gives an empty list.
juce::StringArray keysOf(const juce::var& object) {
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties()) keys.add(property.name.toString());

    return keys;
}

// Writes the form that renderVoicePreview reads: voice 3 with hh_decay 10 and hh_drive 5 becomes
// "3|hh_decay=10,hh_drive=5", and no pairs leave just "3".
std::string requestText(int voice, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text = std::to_string(voice);

    for (size_t i = 0; i < pairs.size(); ++i) text += (i == 0 ? "|" : ",") + pairs[i].first + "=" + pairs[i].second;

    return text;
}

void expectDrawable(const VoicePreview& preview, int points, const std::string& what) {
    ASSERT_EQ(preview.y.size(), (size_t)(2 * points)) << what;
    EXPECT_GE(preview.ms, 30.0f) << what;
    EXPECT_LE(preview.ms, 2000.0f) << what;
    float largest = 0.0f;

    for (int p = 0; p < points; ++p) {
        EXPECT_GE(preview.y[(size_t)(2 * p)], preview.y[(size_t)(2 * p + 1)]) << what << " point " << p;
        largest = std::max({largest, std::fabs(preview.y[(size_t)(2 * p)]), std::fabs(preview.y[(size_t)(2 * p + 1)])});
    }

    // Exact equality holds because the loudest sample is divided by itself.
    EXPECT_EQ(largest, 1.0f) << what;
}

// Web-function arguments as the page sends them.
template <typename... Values>
juce::Array<juce::var> args(Values... values) {
    return {juce::var(values)...};
}

class VoicePreviewTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so parameters set by one test do not reach
    // the next.
    EnginePointer engine = makeEngine();
};

TEST_F(VoicePreviewTest, EveryVoiceAtItsDefaultAndLongestDecayMatchesTheReference) {
    for (int voice = 0; voice < kNumVoices; ++voice) {
        const std::string decay = std::string(EngineVoiceIds[voice]) + "_decay";

        for (const auto& pairs : {std::vector<std::pair<std::string, std::string>>{},
                                  std::vector<std::pair<std::string, std::string>>{{decay, "127"}},
                                  std::vector<std::pair<std::string, std::string>>{{decay, "0"}}}) {
            // The most points the page may ask for: more than a short hit has samples.
            const auto request = requestText(voice, pairs);
            // With 2000 points the shortest preview, 1323 samples, makes neighbouring pairs share
            // samples, a case that 400 points do not reach.
            const int points = pairs.empty() ? 400 : 2000;
            const auto preview = renderVoicePreview(engine.get(), request, points);
            const auto expected = referencePreview(renderReference(voice, pairs), points);
            expectDrawable(preview, points, request);
            EXPECT_EQ(preview.ms, expected.ms) << request;
            EXPECT_EQ(preview.y, expected.y) << request;

            // Later previews start from silence again: only the parameters stay.
            engine_set_param(engine.get(), decay.c_str(), "default");
        }
    }
}

TEST_F(VoicePreviewTest, LongerDecaysGiveLongerPreviews) {
    const auto shortHit = renderVoicePreview(engine.get(), "0|bd_decay=0", 200);
    const auto longHit = renderVoicePreview(engine.get(), "0|bd_decay=127", 200);
    EXPECT_LT(shortHit.ms, longHit.ms);
    EXPECT_GT(longHit.ms, 100.0f);
}

TEST_F(VoicePreviewTest, PairsAreAppliedInOrderAndTheLevelIsAlwaysFull) {
    const auto silentLevel = renderVoicePreview(engine.get(), "5|ma_level=0", 300);
    EXPECT_EQ(engine->raw[engine_find_param("ma_level")], 127);
    const auto plain = renderVoicePreview(engine.get(), "5", 300);
    expectDrawable(silentLevel, 300, "5|ma_level=0");
    EXPECT_EQ(silentLevel.y, plain.y);
    EXPECT_EQ(silentLevel.ms, plain.ms);

    // Later pairs win; pieces without "=" and unknown names are ignored.
    const auto layered = renderVoicePreview(engine.get(), "3|hh_decay=10,junk,nope=4,hh_decay=120,", 300);
    EXPECT_EQ(engine->raw[engine_find_param("hh_decay")], 120);
    // The reference gets only the last pair, so equality shows that hh_decay=10, the junk and the
    // unknown name leave no trace in the sound.
    const auto expected = referencePreview(renderReference(3, {{"hh_decay", "120"}}), 300);
    EXPECT_EQ(layered.y, expected.y);
    EXPECT_EQ(layered.ms, expected.ms);

    // The voice index reads like C's integer parsing.
    EXPECT_EQ(renderVoicePreview(engine.get(), " +3abc|hh_decay=120", 300).y, expected.y);
}

TEST_F(VoicePreviewTest, ASilentHitLastsThirtyMillisecondsOfZeros) {
    // Crush at full drive rounds the quiet hi-hat to nothing.
    const auto preview = renderVoicePreview(engine.get(), "3|hh_drive=127,hh_dist_type=6", 50);
    EXPECT_EQ(preview.ms, 30.0f);
    EXPECT_EQ(preview.y, std::vector<float>(100, 0.0f));
}

TEST_F(VoicePreviewTest, OutOfRangeRequestsGiveNothingAndLeaveTheEngineAlone) {
    // A hit in progress puts the engine in a state that a stray reset or parameter write would
    // change, which the byte comparison below then shows.
    engine_trigger(engine.get(), 0, 100, 1.0f);
    std::vector<unsigned char> before(sizeof(DrumEngine));
    std::memcpy(before.data(), engine.get(), sizeof(DrumEngine));

    const struct {
        const char* request;
        int points;
    } cases[] = {{"0", 1}, {"0", 2001}, {"0", 0}, {"0", -5}, {"14", 400}, {"-1", 400}, {"99|bd_level=0", 400}, {"", 1}};

    // Voices run from 0 to 13 and points from 2 to 2000. The case 99|bd_level=0 shows that no pair
    // is applied for a refused voice, and the empty text fails only for its single point.
    for (const auto& c : cases) {
        const auto preview = renderVoicePreview(engine.get(), c.request, c.points);
        EXPECT_EQ(preview.ms, 0.0f) << c.request << " " << c.points;
        EXPECT_TRUE(preview.y.empty()) << c.request << " " << c.points;
        EXPECT_EQ(std::memcmp(before.data(), engine.get(), sizeof(DrumEngine)), 0) << c.request << " " << c.points;
    }

    EXPECT_TRUE(renderVoicePreview(nullptr, "0", 400).y.empty());

    // No digits read as voice 0, and both ends of the point range are valid.
    EXPECT_EQ(renderVoicePreview(engine.get(), "", 2).y.size(), 4u);
    EXPECT_EQ(renderVoicePreview(engine.get(), "x", 2000).y.size(), 4000u);
}

TEST_F(VoicePreviewTest, TheReplyRoundsToThreeDecimals) {
    const auto reply = voiceWaveReply(engine.get(), args("0", 400));
    const auto preview = renderVoicePreview(engine.get(), "0", 400);
    ASSERT_TRUE(reply.isObject());
    EXPECT_EQ(keysOf(reply), juce::StringArray({"ms", "y"}));
    // ms passes through unrounded; only the values in y are rounded.
    EXPECT_EQ((double)reply["ms"], (double)preview.ms);
    const auto* y = reply["y"].getArray();
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(y->size(), 800);

    for (int i = 0; i < 800; ++i) {
        // The rounding is done in float and widened to double afterwards: 0.12345 becomes 123 /
        // 1000 = 0.123f. Dividing in double would give slightly different numbers and fail the
        // exact comparison.
        const float v = preview.y[(size_t)i];
        EXPECT_EQ((double)(*y)[i], (double)(std::round(v * 1000.0f) / 1000.0f)) << i;
    }

    // Numbers arrive as text too; the point count is converted to an integer.
    EXPECT_EQ(voiceWaveReply(engine.get(), args(0, "400"))["y"].size(), 800);
}

TEST_F(VoicePreviewTest, TheReplyIsVoidOrEmptyWhenNothingCanBeDrawn) {
    // Fewer than two arguments or no engine give void, while two arguments with a value out of
    // range give an object with ms 0 and an empty y, as the loop below checks.
    EXPECT_TRUE(voiceWaveReply(engine.get(), args("0")).isVoid());
    EXPECT_TRUE(voiceWaveReply(engine.get(), args()).isVoid());
    EXPECT_TRUE(voiceWaveReply(nullptr, args("0", 400)).isVoid());

    for (const auto& arguments : {args("0", 1), args("0", 2001), args("14", 400), args("-1", 400)}) {
        const auto reply = voiceWaveReply(engine.get(), arguments);
        EXPECT_EQ(keysOf(reply), juce::StringArray({"ms", "y"}));
        EXPECT_EQ((double)reply["ms"], 0.0);
        EXPECT_TRUE(reply["y"].isArray());
        EXPECT_EQ(reply["y"].size(), 0);
    }
}
}  // namespace
