// The web functions called as the page calls them: argument counts, conversions, clamps, and
// the worked values of the page protocol.
#include "editor_fixture.h"

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "exchange/UpdateCheck.h"

namespace {
using namespace editor_test;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

juce::var arrayOf(std::initializer_list<juce::var> items) {
    juce::Array<juce::var> array;

    for (const auto& item : items) array.add(item);

    return array;
}

juce::String megabyteText() { return juce::String::repeatedString("x", 1024 * 1024); }

class WebFunctions : public EditorTest {};

// Every function answers exactly once, whatever it is sent; none crashes or blocks.
TEST_F(WebFunctions, EveryFunctionAnswersOnceWhateverItIsSent) {
    const juce::var object = objectFrom(R"({"a": 1})");
    const juce::var array = arrayOf({1, 2, 3});
    // Chosen to reach the edges of the conversions: no arguments, void, wrong types, not a number,
    // both infinities, numbers beyond every integer type, a megabyte of text, and numerals such as
    // 18446744073709551616, which is 2 to the power 64 and one more than an unsigned 64-bit
    // integer holds.
    const std::vector<std::vector<juce::var>> argumentSets = {
        {},
        {juce::var()},
        {object, object},
        {array, array, array, array, array},
        {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan},
        {inf, -inf, inf, -inf, inf, -inf, inf, -inf, inf, -inf, inf},
        {1e300, 1e300, -1e300, 1e300, -1e300, 1e300, 1e300, megabyteText(), 1e300, 1e300, megabyteText()},
        {megabyteText(), megabyteText(), megabyteText(), megabyteText(), megabyteText()},
        {"bd_tune", "1e400", "18446744073709551616", "-99999999999999999999", "x", "y", "z", "w", "v", "u", "t", "s"},
    };

    // The sets run one after another against the same editor, so later calls also meet whatever
    // state the earlier ones left.
    for (const auto& entry : TamboroEditor::webFunctions) {
        // The kit dialogs and the file service get commands they cannot take as dialogs.
        for (const auto& args : argumentSets) {
            const auto answer = call(entry.name, args);
            EXPECT_EQ(answer.calls, 1) << entry.name << " with " << args.size() << " arguments";
        }
    }

    EXPECT_EQ(call("noSuchFunction", {1}).calls, 1);
}

// The two sides of the protocol agree: the browser tests' fake of the native side
// (tests/page/support.mjs) offers the registry's functions in the registry's order, and every
// function the page's code asks for is in the registry.
TEST(WebFunctionRegistry, AgreesWithThePagesSide) {
    // A space on both sides of each name lets the search below match whole names only; without
    // them seqLane would also be accepted as part of a longer name such as seqLanes.
    std::string registry = " ";
    for (const auto& entry : TamboroEditor::webFunctions) registry += std::string(entry.name) + " ";

    const juce::File source(TAMBORO_SOURCE_DIR);
    const auto fake = source.getChildFile("tests/page/support.mjs").loadFileAsString().toStdString();
    const std::regex quoted("\"([A-Za-z]+)\"");
    const std::regex fakeList("const functions = \\[([^\\]]*)\\]");
    std::smatch list;
    ASSERT_TRUE(std::regex_search(fake, list, fakeList));
    std::string offered = " ";
    // A named copy, because the regex iterators point into the string and would dangle on the
    // temporary that str() returns.
    const auto listed = list[1].str();
    for (std::sregex_iterator it(listed.begin(), listed.end(), quoted), end; it != end; ++it)
        offered += (*it)[1].str() + " ";
    EXPECT_EQ(offered, registry);

    const std::regex asked("\\bask\\(\"([A-Za-z]+)\"");
    int asks = 0;
    for (const auto& file :
         source.getChildFile("resources/page/src").findChildFiles(juce::File::findFiles, true, "*.js")) {
        const auto text = file.loadFileAsString().toStdString();
        for (std::sregex_iterator it(text.begin(), text.end(), asked), end; it != end; ++it, ++asks)
            EXPECT_NE(registry.find(" " + (*it)[1].str() + " "), std::string::npos)
                << (*it)[1].str() << " asked in " << file.getFileName();
    }
    // Guards the loop above: if the pattern matched nothing, its checks would be skipped and the
    // test would pass without having compared a name.
    EXPECT_GT(asks, 0);
}

TEST_F(WebFunctions, SetParamConvertsAndClamps) {
    struct Case {
        juce::var sent;
        float expected;
    };
    // Text and booleans count as numbers, and a value outside 0 to 1, infinity included, lands on
    // the nearer end.
    const Case cases[] = {
        {-0.3, 0.0f}, {7, 1.0f}, {"0.25", 0.25f}, {true, 1.0f}, {1e300, 1.0f}, {-inf, 0.0f}, {0.5, 0.5f},
    };

    // bd_tune moves in steps of 1/127: the expected value is the step the host value lands on.
    auto* tune = processor->parameters.getParameter("bd_tune");

    for (const auto& c : cases) {
        const auto answer = call("setParam", {"bd_tune", c.sent});
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.value.isVoid());
        // 0.25 shows the rounding: 0.25 * 127 = 31.75, which snaps to step 32, so the value read
        // back is 32 / 127, about 0.25197, and not 0.25.
        EXPECT_NEAR(value("bd_tune"), tune->convertTo0to1(tune->convertFrom0to1(c.expected)), 1e-6)
            << c.sent.toString();
    }
}

TEST_F(WebFunctions, SetParamWithoutAValueOrAKnownIdChangesNothing) {
    // The only call here that takes effect; each of the next four lacks a usable value or a known
    // id and must leave this one in place.
    call("setParam", {"bd_tune", 0.25});
    call("setParam", {"bd_tune"});
    call("setParam", {"bd_tune", nan});
    call("setParam", {"no_such_parameter", 1.0});
    call("setParam", {objectFrom(R"({"id":"bd_tune"})"), 1.0});
    EXPECT_NEAR(value("bd_tune"), 32.0f / 127.0f, 1e-6);
}

struct GestureCounter final : juce::AudioProcessorParameter::Listener {
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

TEST_F(WebFunctions, GestureBeginsOnTrueAndEndsOnFalse) {
    GestureCounter counter;
    auto* parameter = processor->parameters.getParameter("sd_decay");
    parameter->addListener(&counter);

    call("gesture", {"sd_decay", true});
    call("gesture", {"sd_decay", 1});
    call("gesture", {"sd_decay", 0});
    call("gesture", {"sd_decay", false});
    call("gesture", {"sd_decay"});
    call("gesture", {"no_such_parameter", true});

    // The parameter holds a plain pointer to counter, so the listener must be removed before
    // counter leaves scope.
    parameter->removeListener(&counter);
    // Numbers work as booleans: true and 1 begin, 0 and false end. The call without a flag and the
    // one with an unknown id add nothing.
    EXPECT_EQ(counter.begins, 2);
    EXPECT_EQ(counter.ends, 2);
}

TEST_F(WebFunctions, SeqLaneReadsMaskHalvesAsUnsignedAndClampsTheLane) {
    struct Case {
        juce::var lane, lo, hi;
        int expectedLane;
        juce::uint64 expectedSteps;
    };
    // Steps 0 to 31 come from lo and 32 to 63 from hi, so a hi of 2147483648 (bit 31) sets bit 63.
    // The mask travels in halves because a JavaScript number holds whole numbers exactly only up
    // to 2 to the power 53.
    const Case cases[] = {
        {2, 4294967295.0, 2147483648.0, 2, 0x80000000ffffffffull},
        {20, 1, 0, 13, 1},
        {-1, 0, 1, 0, 1ull << 32},
        {"5", "4294967295", "1", 5, 0x1ffffffffull},
        {3, -1, 0, 3, 0xffffffffull},    // a negative low half gives its low 32 bits
        {4, 1e30, 0, 4, 0xffffffffull},  // beyond 64 bits: saturated, then its low 32 bits
        {6, true, false, 6, 1},
    };

    // The lane is clamped into 0 to 13 rather than refused: 20 edits lane 13 and -1 edits lane 0.
    for (const auto& c : cases) {
        call("seqLane", {c.lane, c.lo, c.hi, 64, 3});
        EXPECT_EQ(pattern().steps[c.expectedLane], c.expectedSteps) << c.lane.toString();
        EXPECT_EQ(pattern().lengths[c.expectedLane], 64);
    }
}

TEST_F(WebFunctions, SeqLaneOptionalPartsCountOnlyWithTheirArgumentCounts) {
    // Two hexadecimal digits for each velocity: 64 pairs for the steps, and 16 for the fill,
    // namely 00, ff and fourteen times 40.
    const auto ones = juce::String::repeatedString("01", 64);
    const auto fill = juce::String("00ff") + juce::String::repeatedString("40", 14);

    // Everything: accents, velocities 1, fill masks, fill velocities.
    call("seqLane", {1, 15, 0, 16, 3, 5, 0, ones, 3, 1, fill});
    // The arguments after the fifth come in groups: the accent halves (sixth and seventh), the
    // step velocities (eighth), then the fill's steps, accents and velocities (ninth to eleventh).
    auto p = pattern();
    EXPECT_EQ(p.accents[1], 5u);
    EXPECT_EQ(p.velocities[1][0], 1);
    EXPECT_EQ(p.fillSteps[1], 3);
    EXPECT_EQ(p.fillAccents[1], 1);
    EXPECT_EQ(p.fillVelocities[1][0], 1);    // 00 clamps to 1
    EXPECT_EQ(p.fillVelocities[1][1], 127);  // ff clamps to 127
    EXPECT_EQ(p.fillVelocities[1][2], 0x40);

    // Exactly five: the accents clear, velocities and fill stay.
    call("seqLane", {1, 15, 0, 16, 3});
    // The optional parts differ when they are missing: accents are cleared, while velocities and
    // the fill keep what the lane held.
    p = pattern();
    EXPECT_EQ(p.accents[1], 0u);
    EXPECT_EQ(p.velocities[1][0], 1);
    EXPECT_EQ(p.fillSteps[1], 3);

    // Six: the lone accent half is ignored. Nine: the fill mask alone is ignored.
    call("seqLane", {1, 15, 0, 16, 3, 5});
    EXPECT_EQ(pattern().accents[1], 0u);
    call("seqLane", {1, 15, 0, 16, 3, 5, 0, ones, 0});
    // The sixth and seventh arguments together do count, so the accents are back at 5, while the
    // ninth alone leaves the fill mask at 3 instead of clearing it.
    EXPECT_EQ(pattern().fillSteps[1], 3);
    EXPECT_EQ(pattern().accents[1], 5u);
}

// A step velocity text that does not read whole (a pair outside 1..127 included) changes none of
// the lane's velocities; a fill velocity text of the right form has its pairs clamped, one of any
// other form changes nothing. The rest of the edit still applies.
TEST_F(WebFunctions, SeqLaneRefusesBadVelocityTextsButStillAppliesTheEdit) {
    struct Case {
        const char* what;
        juce::String (*text)(int pairCount);
        int firstFill, lastFill;  // the fill velocities after the edit
    };
    // The value that the first call of each round writes to every velocity, so a refused text
    // shows as this value surviving.
    constexpr int unchanged = 0x20;
    const Case cases[] = {
        {"0 is not a velocity", [](int n) { return juce::String::repeatedString("00", n); }, 1, 1},
        {"128 neither", [](int n) { return juce::String::repeatedString("80", n); }, 127, 127},
        {"nor 255", [](int n) { return juce::String::repeatedString("01", n - 1) + "ff"; }, 1, 127},
        {"one digit short", [](int n) { return juce::String::repeatedString("01", n - 1) + "0"; }, unchanged,
         unchanged},
        {"not hexadecimal", [](int n) { return juce::String::repeatedString("01", n - 1) + "zz"; }, unchanged,
         unchanged},
        {"one pair long", [](int n) { return juce::String::repeatedString("01", n + 1); }, unchanged, unchanged},
        {"a megabyte", [](int) { return megabyteText(); }, unchanged, unchanged},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the lane back to known values before each case; otherwise velocities clamped in one
        // round could be mistaken for the next round's result.
        call("seqLane", {0, 1, 0, 16, 3, 0, 0, juce::String::repeatedString("20", kMaxSteps), 0, 0,
                         juce::String::repeatedString("20", kFillSteps)});
        call("seqLane", {0, 3, 0, 16, 3, 0, 0, c.text(kMaxSteps), 0, 0, c.text(kFillSteps)});
        const auto p = pattern();
        // The mask went from 1 to 3 in the same call, which shows that the edit was applied
        // although the velocity text was refused.
        EXPECT_EQ(p.steps[0], 3u);
        EXPECT_EQ(p.velocities[0][0], unchanged);
        EXPECT_EQ(p.velocities[0][kMaxSteps - 1], unchanged);
        EXPECT_EQ(p.fillVelocities[0][0], c.firstFill);
        EXPECT_EQ(p.fillVelocities[0][kFillSteps - 1], c.lastFill);
    }
}

TEST_F(WebFunctions, MutesSolosAndAuditionsKeepTheirVoiceBits) {
    call("seqMutes", {0x1ffff});
    // There are fourteen voices, bits 0 to 13: 0x1ffff has 17 bits set and only 0x3fff is kept.
    EXPECT_EQ(processor->muteMaskFromParameters(), 0x3fff);
    call("seqMutes", {"5"});
    EXPECT_EQ(processor->muteMaskFromParameters(), 5);

    call("seqSolos", {0x1ffff});
    EXPECT_EQ(pattern().solos, 0x3fff);

    processor->auditionMask = 0;
    call("audition", {99});
    call("audition", {-5});
    call("audition", {"3"});
    call("audition", {1e300});
    call("audition", {});
    // Auditions add up in the mask. 99 and 1e300 are clamped to voice 13 and -5 to voice 0, and
    // the call without a voice adds no bit.
    EXPECT_EQ(processor->auditionMask.load(), (1 << 13) | (1 << 0) | (1 << 3));
}

TEST_F(WebFunctions, TempoSwingAndAccentAreClampedAndNotANumberChangesNothing) {
    call("seqBpm", {"140"});
    EXPECT_DOUBLE_EQ(pattern().bpm, 140.0);
    call("seqBpm", {nan});
    // Not a number is ignored, unlike infinity and 1e300, which are clamped to the nearest limit:
    // tempo at most 300, swing at least 0.5, and accent, sent as 2, at most 1.
    EXPECT_DOUBLE_EQ(pattern().bpm, 140.0);
    call("seqBpm", {1e300});
    EXPECT_DOUBLE_EQ(pattern().bpm, 300.0);
    call("seqSwing", {0.6});
    EXPECT_DOUBLE_EQ(pattern().swing, 0.6);
    call("seqSwing", {-inf});
    EXPECT_DOUBLE_EQ(pattern().swing, 0.5);
    call("seqAccent", {2});
    EXPECT_DOUBLE_EQ(pattern().accentAmount, 1.0);
    call("seqEnabled", {1});
    EXPECT_TRUE(pattern().enabled);
    call("seqEnabled", {false});
    EXPECT_FALSE(pattern().enabled);
}

TEST_F(WebFunctions, TransportPlaysOnlyOnTheExactWordPlay) {
    call("transport", {"play"});
    EXPECT_TRUE(pattern().playing);
    call("transport", {"Play"});
    // A different word or a number stops playback, so "Play" and 1 both stop it; a missing
    // argument leaves the transport as it was.
    EXPECT_FALSE(pattern().playing);
    call("transport", {"play"});
    call("transport", {});
    EXPECT_TRUE(pattern().playing);
    call("transport", {1});
    EXPECT_FALSE(pattern().playing);
}

TEST_F(WebFunctions, FillEveryMapsBarsToItsChoices) {
    struct Case {
        juce::var bars;
        float choice;
    };
    // 2, 4, 8 and 16 bars are choices 1 to 4; a count that is not among them, such as 3, selects
    // choice 0.
    const Case cases[] = {{2, 1}, {4, 2}, {"8", 3}, {16, 4}, {3, 0}, {1e300, 0}};
    auto* fillEvery = processor->parameters.getParameter("fill_every");

    for (const auto& c : cases) {
        call("fillEvery", {c.bars});
        EXPECT_EQ(fillEvery->convertFrom0to1(fillEvery->getValue()), c.choice) << c.bars.toString();
    }
}

TEST_F(WebFunctions, ViewStateStoresTextsUpTo512Characters) {
    const auto view = [this] { return processor->parameters.state.getProperty("view"); };

    call("viewState", {juce::String::repeatedString("a", 512)});
    EXPECT_EQ(view().toString().length(), 512);
    call("viewState", {juce::String::repeatedString("b", 513)});
    call("viewState", {42});
    call("viewState", {objectFrom(R"({"v":"x"})")});
    call("viewState", {});
    // The 512-letter text is still there: the longer text, the number, the object and the empty
    // call were dropped whole, not cut or converted.
    EXPECT_EQ(view().toString(), juce::String::repeatedString("a", 512));
}

TEST_F(WebFunctions, GetStateAnswersTheStateObject) {
    const auto answer = call("getState", {"ignored"});
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.value["params"].size(), processor->getParameters().size());
    EXPECT_DOUBLE_EQ((double)answer.value["zoom"], editor->getWidth() / 1152.0);
    EXPECT_EQ(answer.value["ui"]["iface"].toString(), "walnut");
    EXPECT_EQ(answer.value["kits"]["factory"].size(), 5);
}

TEST_F(WebFunctions, VoiceWaveAndRhythmLanesAnswerOnTheEditorsOwnEngine) {
    EXPECT_TRUE(call("voiceWave", {"0"}).value.isVoid());
    EXPECT_EQ(call("voiceWave", {"0", 400}).value["y"].size(), 800);
    EXPECT_TRUE(call("rhythmLanes", {0, 0}).value.isVoid());
    EXPECT_EQ((int)call("rhythmLanes", {0, 0, 0}).value["ticks"], 36);
}

TEST_F(WebFunctions, UpdateOpensOnlyACheckedLink) {
    juce::StringArray opened;
    // Records the link instead of opening it. The lambda refers to the local opened, so it must
    // not be called after this test returns.
    editor->openLink = [&](const juce::URL& url) { opened.add(url.toString(true)); };

    EXPECT_EQ(call("update").calls, 1);  // no checker

    quorvane::UpdateCheckConfig config;
    config.url = "http://127.0.0.1:9/";
    config.settingsFile = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("unused.settings");
    processor->updateCheck = std::make_shared<quorvane::Kq10>(config);

    const juce::String prefix(TAMBORO_UPDATE_LINK_PREFIX);
    // Only the first may open. The others are 512 characters long, contain a space, carry the
    // prefix somewhere other than the start, or contain a quotation mark.
    const juce::String links[] = {
        prefix + "download",   prefix + juce::String::repeatedString("a", 512 - prefix.length()),
        prefix + "a b",        "https://elsewhere.example/" + prefix,
        prefix + "x\"onclick",
    };

    for (const auto& link : links) {
        {
            // Version and link change together under the checker's lock, and the inner block
            // releases it before update is called.
            const juce::ScopedLock lock(processor->updateCheck->lock);
            processor->updateCheck->latestVersion = "99.0";
            processor->updateCheck->downloadLink = link;
        }
        EXPECT_EQ(call("update").calls, 1);
    }

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], prefix + "download");
    processor->updateCheck.reset();
}

TEST_F(WebFunctions, ExchangeAnswersThroughTheFileService) {
    const auto answer = call("exchange", {"no such command"});
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.value.hasProperty("msg"));
}
}  // namespace
