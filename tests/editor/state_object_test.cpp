// The state object the page draws itself from: members and their order, the parameter list,
// the pattern as one copy with its masks and velocity texts, and the platform presence rules.

#include "editor/StateObject.h"
#include "editor_state_fixture.h"

#include <mutex>

using namespace editor_state_test;

namespace {
// Builds the page's state object from a fresh processor and checks its members against values set
// directly on the parameters, the sequencer and the processor. build supplies what does not come
// from the processor (editor width, UI object, standalone flag, kit reply), and seq picks the
// pattern part out of a new state object. Each call is a separate snapshot, so a test changes the
// processor first and builds again to see the effect. The last test goes without the fixture,
// because each of its cases needs a processor with its own wrapper type and buses.
class StateObjectTest : public ::testing::Test {
protected:
    juce::var build(bool standalone = false, int width = 1152) {
        return buildStateObject(*processor, width, uiObject, standalone, kitReply);
    }

    juce::var seq() { return member(build(), "seq"); }

    // Declared before the processor so that JUCE is initialised first and shut down last; members
    // are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TamboroProcessor> processor = std::make_unique<TamboroProcessor>();
    juce::var uiObject = juce::JSON::parse(R"({"iface":"dark","winW":1300})");
    juce::var kitReply = juce::JSON::parse(R"({"msg":"","cur":{"src":"factory"},"factory":[],"user":[]})");
};

TEST_F(StateObjectTest, MembersComeInTheirOrder) {
    // Comparing string arrays is sensitive to order, so a member that moves fails just as a
    // missing one does.
    EXPECT_EQ(keysOf(build()), juce::StringArray({"params", "seq", "zoom", "ui", "view", "touch", "standalone",
                                                  "separateOutputs", "midiOut", "gm", "kits", "dragMidi"}));

    EXPECT_EQ(keysOf(seq()),
              juce::StringArray({"lo", "hi", "length", "rate", "mutes", "solos", "bpm", "swing", "alo", "ahi", "accent",
                                 "vel", "enabled", "playing", "fill", "facc", "fvel", "every"}));

    // The update member exists only once the processor has an update check, and then comes last.
    processor->updateCheck = offlineChecker();
    EXPECT_EQ(keysOf(build()).joinIntoString(","),
              "params,seq,zoom,ui,view,touch,standalone,separateOutputs,midiOut,gm,kits,dragMidi,update");
}

TEST_F(StateObjectTest, FixedMembersAndWhatTheCallerGives) {
    const auto state = build(false, 864);
    // Zoom is the editor's width over the default width: 864 / 1152 = 0.75.
    EXPECT_DOUBLE_EQ((double)member(state, "zoom"), 0.75);
    // Comparing pointers shows that the state shares the caller's objects instead of copying them.
    EXPECT_EQ(member(state, "ui").getDynamicObject(), uiObject.getDynamicObject());
    EXPECT_EQ(member(state, "kits").getDynamicObject(), kitReply.getDynamicObject());
    EXPECT_FALSE((bool)member(state, "touch"));
    EXPECT_TRUE((bool)member(state, "dragMidi"));
    EXPECT_FALSE((bool)member(state, "gm"));
    EXPECT_TRUE(member(state, "view").isVoid());

    setRaw(*processor, "note_map", 1.0f);
    processor->parameters.state.setProperty("view", "voices|fx", nullptr);
    const auto later = build();
    EXPECT_TRUE((bool)member(later, "gm"));
    EXPECT_EQ(member(later, "view").toString(), "voices|fx");
    // An unset view is still written, as null. The first state also keeps that null after the
    // property was set, so it does not follow later changes.
    EXPECT_TRUE(juce::JSON::toString(state).contains("\"view\": null"));
}

TEST_F(StateObjectTest, ParamsListEveryHostParameterWithChoices) {
    const auto params = member(build(), "params");
    // Stops the test here on a wrong count, because the loop below indexes both lists up to 148.
    ASSERT_EQ(params.size(), 149);

    const auto& list = processor->getParameters();

    for (int i = 0; i < 149; ++i) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        const auto& element = params[i];
        EXPECT_EQ(element["id"].toString(), ranged->getParameterID()) << i;
        EXPECT_EQ(element["name"].toString(), ranged->getName(64)) << i;
        // Values and defaults travel normalised from 0 to 1, not in the parameter's own range.
        EXPECT_FLOAT_EQ((float)element["value"], ranged->getValue()) << i;
        EXPECT_FLOAT_EQ((float)element["def"], ranged->getDefaultValue()) << i;
        EXPECT_EQ(has(element, "options"), dynamic_cast<juce::AudioParameterChoice*>(ranged) != nullptr) << i;
    }

    EXPECT_EQ(params[0]["id"].toString(), "bd_tune");
    EXPECT_EQ(params[0]["name"].toString(), "BD Tune");
    EXPECT_EQ(params[132]["id"].toString(), "dly_pp");
    EXPECT_EQ(params[133]["name"].toString(), "Mute Bass Drum");

    const auto fillEvery = params[148];
    EXPECT_EQ(fillEvery["id"].toString(), "fill_every");
    EXPECT_EQ(juce::JSON::toString(fillEvery["options"], true), R"(["Off", "2 bars", "4 bars", "8 bars", "16 bars"])");

    // rhy_style defaults to Rock1, the twelfth of seventeen choices.
    int found = 0;

    // Counting matches instead of stopping at the first lets the check after the loop catch both a
    // missing and a doubled id.
    for (int i = 0; i < 149; ++i)
        if (params[i]["id"].toString() == "rhy_style" && ++found) {
            EXPECT_EQ(params[i]["options"].size(), 17);
            EXPECT_EQ(params[i]["options"][11].toString(), "Rock1");
            // The normalised default is the index over the highest index: Rock1 has index 11 of 0
            // to 16, hence 11/16.
            EXPECT_FLOAT_EQ((float)params[i]["def"], 11.0f / 16.0f);
        }

    EXPECT_EQ(found, 1);

    // setRaw takes the parameter's own units, so 127, the top of this range, reads back as 1.0.
    setRaw(*processor, "bd_tune", 127.0f);
    EXPECT_FLOAT_EQ((float)member(build(), "params")[0]["value"], 1.0f);
}

TEST_F(StateObjectTest, MasksTravelAsUnsignedHalves) {
    LaneEdit edit;
    edit.lane = 4;
    edit.length = 64;
    // Step 63 is bit 31 of the high half, which is 2147483648. That is one more than a signed
    // 32-bit integer holds, so a narrower type would turn it negative.
    edit.steps = uint64_t{1} << 63;
    edit.accents = uint64_t{1} << 63;
    processor->sequencer.setLane(edit);

    edit.lane = 5;
    // Bits 32 to 63 and bit 0 are set: the low half is 1 and the high half 4294967295, the largest
    // value a half can have.
    edit.steps = 0xffffffff00000001ull;
    edit.accents = 0x8000000000000001ull;
    processor->sequencer.setLane(edit);

    const auto s = seq();
    EXPECT_EQ((juce::int64)s["lo"][4], 0);
    EXPECT_EQ((juce::int64)s["hi"][4], 2147483648LL);
    EXPECT_EQ((juce::int64)s["alo"][4], 0);
    EXPECT_EQ((juce::int64)s["ahi"][4], 2147483648LL);
    EXPECT_EQ((juce::int64)s["lo"][5], 1);
    EXPECT_EQ((juce::int64)s["hi"][5], 4294967295LL);
    EXPECT_EQ((juce::int64)s["ahi"][5], 2147483648LL);
    EXPECT_EQ((int)s["length"][4], 64);
    EXPECT_EQ((juce::int64)s["lo"][0], 0);

    const auto json = juce::JSON::toString(s, true);
    EXPECT_TRUE(json.contains("2147483648")) << json;
    EXPECT_TRUE(json.contains("4294967295")) << json;
    // No mask, nor any other number in the pattern, may carry a minus sign in the text the page
    // receives.
    EXPECT_FALSE(json.contains("-")) << json;
}

TEST_F(StateObjectTest, VelocitiesAreFullLowerCaseHexTexts) {
    LaneEdit edit;
    edit.lane = 2;
    edit.steps = 1;
    edit.hasVelocities = true;
    // 110 is 6e in hex, the same as the untouched lane 0 checked below, so lane 2 differs from it
    // only at the three steps set next.
    std::fill(std::begin(edit.velocities), std::end(edit.velocities), uint8_t{110});
    edit.velocities[0] = 1;
    edit.velocities[1] = 127;
    edit.velocities[63] = 10;
    edit.hasFill = true;
    // Bits 0 and 15, the first and last of the sixteen fill steps.
    edit.fillSteps = 0x8001;
    edit.fillAccents = 0x8000;
    edit.hasFillVelocities = true;
    std::fill(std::begin(edit.fillVelocities), std::end(edit.fillVelocities), uint8_t{99});
    edit.fillVelocities[15] = 0x0b;
    processor->sequencer.setLane(edit);

    const auto s = seq();
    juce::String sixtyFour;

    // Two hex digits for each of 64 steps make 128 characters.
    for (int i = 0; i < 64; ++i) sixtyFour << "6e";

    EXPECT_EQ(s["vel"][0].toString(), sixtyFour);
    // Characters 0 to 3 are steps 0 and 1 (1 and 127), 4 to 125 are steps 2 to 62, and the last
    // two are step 63; the value 10 keeps its leading zero as "0a".
    EXPECT_EQ(s["vel"][2].toString(), "017f" + sixtyFour.substring(4, 126) + "0a");
    // Fill velocities cover sixteen steps, hence 32 characters.
    EXPECT_EQ(s["fvel"][0].toString(), sixtyFour.substring(0, 32));
    EXPECT_EQ(s["fvel"][2].toString(), juce::String::repeatedString("63", 15) + "0b");
    EXPECT_EQ((int)s["fill"][2], 0x8001);
    EXPECT_EQ((int)s["facc"][2], 0x8000);
    EXPECT_EQ((int)s["fill"][3], 0);
}

TEST_F(StateObjectTest, PatternValuesComeFromTheEditPattern) {
    processor->sequencer.setBpm(97.5);
    processor->sequencer.setSwing(0.6);
    processor->sequencer.setAccentAmount(0.25);
    // Bits 0 and 2, so lanes 0 and 2 are soloed.
    processor->sequencer.setSolos(0x0005);
    processor->sequencer.setEnabled(false);
    LaneEdit edit;
    edit.lane = 13;
    edit.length = 9;
    edit.rate = 2;
    processor->sequencer.setLane(edit);

    // The host's tempo drives the sequencer, but the page edits the pattern's own.
    processor->hostBpm = 140.0;
    processor->sequencer.runningFlag = true;
    // Choice 3 is "8 bars"; the state carries the number of bars, 8, and not the choice index.
    setRaw(*processor, "fill_every", 3.0f);

    auto s = seq();
    EXPECT_DOUBLE_EQ((double)s["bpm"], 97.5);
    EXPECT_DOUBLE_EQ((double)s["swing"], 0.6);
    EXPECT_DOUBLE_EQ((double)s["accent"], 0.25);
    EXPECT_EQ((int)s["solos"], 5);
    EXPECT_FALSE((bool)s["enabled"]);
    EXPECT_TRUE((bool)s["playing"]);
    EXPECT_EQ((int)s["length"][13], 9);
    EXPECT_EQ((int)s["rate"][13], 2);
    // Lane 0 was never edited and shows the defaults, length 16 and rate 3.
    EXPECT_EQ((int)s["length"][0], 16);
    EXPECT_EQ((int)s["rate"][0], 3);
    EXPECT_EQ((int)s["every"], 8);

    // Covers the other four choices, with "Off" travelling as 0 bars.
    for (auto [choice, bars] : {std::pair{0, 0}, {1, 2}, {2, 4}, {4, 16}}) {
        setRaw(*processor, "fill_every", (float)choice);
        EXPECT_EQ((int)seq()["every"], bars) << choice;
    }
}

TEST_F(StateObjectTest, MutesFollowTheMuteParametersNotThePattern) {
    EXPECT_EQ((int)seq()["mutes"], 0);

    setRaw(*processor, "mute_hh", 1.0f);
    setRaw(*processor, "mute_mb", 1.0f);
    // Each mute parameter sets the bit of its lane: hh is lane 3 and mb lane 13, so the mask is 8
    // + 8192 = 8200.
    EXPECT_EQ((int)seq()["mutes"], (1 << 3) | (1 << 13));

    {
        // editMutex is held while the edit pattern is read, and the braces release it before the
        // next state is built. The pattern's own mask is still 0 although the page was just told
        // 8200.
        const std::lock_guard<std::mutex> lock(processor->sequencer.editMutex);
        EXPECT_EQ(processor->sequencer.editPattern.mutes, 0);
    }

    setRaw(*processor, "mute_hh", 0.0f);
    EXPECT_EQ((int)seq()["mutes"], 1 << 13);
}

TEST_F(StateObjectTest, UpdateCarriesTheLatestVersionOrTheEmptyText) {
    EXPECT_FALSE(has(build(), "update"));

    // A check without news gives an empty string, which the page can tell from no check at all,
    // where the member is absent.
    processor->updateCheck = offlineChecker();
    const auto none = member(build(), "update");
    EXPECT_TRUE(none.isString());
    EXPECT_EQ(none.toString(), "");

    processor->updateCheck->setLatest("99.1", "https://quorvane.com/tamboro/99.1");
    EXPECT_EQ(member(build(), "update").toString(), "99.1");
}

TEST(StateObjectPresence, OutputAndMidiFlagsFollowBusesAndWrapper) {
    using W = juce::AudioProcessor;
    // In these rows midiOut follows the wrapper alone: row five has it although the standalone
    // flag is set, row three lacks it although the flag is clear. separateOutputs needs a clear
    // flag and either more than one output bus or an Audio Unit, which has it even with one bus.
    const struct {
        const char* name;
        W::WrapperType wrapper;
        bool oneBus, standalone;
        bool separateOutputs, midiOut;
    } cases[] = {
        {"VST3 host, fifteen buses", W::wrapperType_VST3, false, false, true, true},
        {"standalone program", W::wrapperType_Standalone, true, true, false, false},
        {"standalone wrapper, holder gone", W::wrapperType_Standalone, true, false, false, false},
        {"plug-in with one bus", W::wrapperType_VST3, true, false, false, true},
        {"fifteen buses, holder exists", W::wrapperType_VST3, false, true, false, true},
        {"Audio Unit with one bus", W::wrapperType_AudioUnit, true, false, true, true},
    };

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    for (const auto& c : cases) {
        auto processor = makeProcessor(c.wrapper, c.oneBus);
        ASSERT_EQ(processor->getBusCount(false), c.oneBus ? 1 : 15) << c.name;
        // Both flags are on, so an absent member can come only from the presence rules and not
        // from a flag that is off.
        processor->separateOutputs = true;
        processor->midiOut = true;

        const auto state = buildStateObject(*processor, 1152, {}, c.standalone, {});
        EXPECT_EQ((bool)member(state, "standalone"), c.standalone) << c.name;
        EXPECT_EQ(has(state, "separateOutputs"), c.separateOutputs) << c.name;
        EXPECT_EQ(has(state, "midiOut"), c.midiOut) << c.name;

        // Present members carry the processor's own flags.
        EXPECT_EQ((bool)member(state, "separateOutputs"), c.separateOutputs) << c.name;
        EXPECT_EQ((bool)member(state, "midiOut"), c.midiOut) << c.name;
    }
}
}  // namespace
