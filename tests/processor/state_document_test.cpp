// Saving and restoring the whole plug-in state: the fixture document, round
// trips, older versions, editor sizes, output options and render copies.
#include <random>

#include "processor/VoiceTable.h"
#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// Puts known values into one processor, moves its state through a blob or an XML document into
// another, and compares what arrives with raw and editPattern. Parameters and the sequencer's
// pattern are separate stores, and a save merges them into one document. Mutes and the fill
// interval exist in both, and fill is not restored at all, so isTableParameter picks the ids whose
// PARAM value a load must reproduce. Several tests edit the XML between saving and loading, to try
// another version or unusual values. The processors come from makeProcessor and share one kit
// folder.
bool isTableParameter(const juce::String& id) { return !id.startsWith("mute_") && id != "fill" && id != "fill_every"; }

// Every field that a document carries, compared one by one so a failure names it.
void expectSameDocumentFields(const SequencerPattern& a, const SequencerPattern& b) {
    // EXPECT checks carry on after a mismatch, so one run lists each differing field, with the
    // lane number added by the trace. The playing flag is not compared.
    for (int lane = 0; lane < kNumLanes; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(a.steps[lane], b.steps[lane]);
        EXPECT_EQ(a.accents[lane], b.accents[lane]);
        EXPECT_EQ(a.lengths[lane], b.lengths[lane]);
        EXPECT_EQ(a.rates[lane], b.rates[lane]);
        EXPECT_EQ(a.fillSteps[lane], b.fillSteps[lane]);
        EXPECT_EQ(a.fillAccents[lane], b.fillAccents[lane]);
        for (int step = 0; step < kMaxSteps; ++step) EXPECT_EQ(a.velocities[lane][step], b.velocities[lane][step]);
        for (int step = 0; step < kFillSteps; ++step)
            EXPECT_EQ(a.fillVelocities[lane][step], b.fillVelocities[lane][step]);
    }
    EXPECT_EQ(a.fillEvery, b.fillEvery);
    EXPECT_EQ(a.mutes, b.mutes);
    EXPECT_EQ(a.solos, b.solos);
    EXPECT_EQ(a.bpm, b.bpm);
    EXPECT_EQ(a.accentAmount, b.accentAmount);
    EXPECT_EQ(a.swing, b.swing);
    EXPECT_EQ(a.enabled, b.enabled);
}

// Draws values that all lie inside what the loader accepts, so a round trip must return them
// unchanged. mutes and fillEvery keep their defaults because a save takes those from the
// parameters. The generator is passed by reference, so successive calls continue its sequence.
SequencerPattern randomPattern(std::mt19937& random) {
    SequencerPattern pattern;
    auto next = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    for (int lane = 0; lane < kNumLanes; ++lane) {
        // Two 32-bit draws make one 64-bit mask. The upper draw is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        pattern.steps[lane] = (uint64_t{next(0, 0xffffffff)} << 32) | next(0, 0xffffffff);
        // Masked with the steps because a load drops an accent that has no step, which would then
        // look like a lost value. Steps 0110 and a draw of 1011 give accents 0010.
        pattern.accents[lane] = pattern.steps[lane] & ((uint64_t{next(0, 0xffffffff)} << 32) | next(0, 0xffffffff));
        pattern.lengths[lane] = static_cast<int32_t>(next(1, 64));
        pattern.rates[lane] = static_cast<int32_t>(next(0, 5));
        pattern.fillSteps[lane] = static_cast<uint16_t>(next(0, 0xffff));
        pattern.fillAccents[lane] = static_cast<uint16_t>(pattern.fillSteps[lane] & next(0, 0xffff));
        for (auto& velocity : pattern.velocities[lane]) velocity = static_cast<uint8_t>(next(1, 127));
        for (auto& velocity : pattern.fillVelocities[lane]) velocity = static_cast<uint8_t>(next(1, 127));
    }
    pattern.solos = static_cast<uint16_t>(next(0, 0x3fff));
    // Hundredths from 30.00 to 300.00: a draw of 9876 gives 128.76. Later comparisons are exact,
    // so the saved text must restore the same double.
    pattern.bpm = 30.0 + next(0, 27000) / 100.0;
    pattern.swing = 0.5 + next(0, 250) / 1000.0;
    pattern.accentAmount = next(0, 1000) / 1000.0;
    pattern.enabled = false;
    return pattern;
}

}  // namespace

TEST_F(StateTest, FixtureDocumentLoadsFieldByField) {
    const auto fixture = readFixture("state-v2.xml");
    ASSERT_NE(fixture, nullptr);
    loadXml(*processor, *fixture);

    for (const auto* param : fixture->getChildWithTagNameIterator("PARAM")) {
        const auto id = param->getStringAttribute("id");
        if (isTableParameter(id)) {
            // The parameter is a float and the attribute a double, compared exactly, so the
            // fixture's values have to be ones a float can hold, such as whole numbers.
            EXPECT_EQ(raw(*processor, id), param->getDoubleAttribute("value")) << id;
        }
    }
    // The mute and fill elements are ignored: the pattern's "mutes" and "fillEvery" set them.
    for (int v = 0; v < kNumVoices; ++v)
        EXPECT_EQ(raw(*processor, juce::String("mute_") + VoiceTable[v].id), v == 0 || v == 2 ? 1.0f : 0.0f) << v;
    // An index, not a number of bars: index 2 belongs to the interval of 4 bars checked in the
    // pattern below.
    EXPECT_EQ(raw(*processor, "fill_every"), 2.0f);

    const auto pattern = editPattern(*processor);
    for (int lane = 0; lane < kNumLanes; ++lane) {
        EXPECT_EQ(pattern.lengths[lane], lane == 1 ? 12 : lane == 13 ? 64 : 16) << lane;
        EXPECT_EQ(pattern.rates[lane], lane == 1 ? 1 : lane == 13 ? 5 : 3) << lane;
    }
    EXPECT_EQ(pattern.bpm, 98.5);
    EXPECT_EQ(pattern.swing, 0.62);
    EXPECT_EQ(pattern.accentAmount, 0.35);
    EXPECT_EQ(pattern.mutes, 5);
    EXPECT_EQ(pattern.solos, 0x2000);
    EXPECT_TRUE(pattern.enabled);
    EXPECT_FALSE(pattern.playing);
    EXPECT_EQ(pattern.steps[0], 0x1111u);
    EXPECT_EQ(pattern.accents[0], 0x0101u);
    EXPECT_EQ(pattern.steps[1], 0x0a0au);    // upper-case digits read too
    EXPECT_EQ(pattern.accents[1], 0x0a00u);  // accents without a step are dropped
    // Bits 0 and 63, the two ends of the mask; a 32-bit parse would lose the upper one.
    EXPECT_EQ(pattern.steps[13], 0x8000000000000001u);
    EXPECT_EQ(pattern.accents[13], 0x8000000000000000u);
    EXPECT_EQ(pattern.steps[5], 0u);
    EXPECT_EQ(pattern.velocities[1][1], 127);
    EXPECT_EQ(pattern.velocities[1][3], 64);
    EXPECT_EQ(pattern.velocities[1][0], 110);
    EXPECT_EQ(pattern.velocities[13][0], 1);
    EXPECT_EQ(pattern.velocities[13][63], 100);
    EXPECT_EQ(pattern.velocities[4][20], 110);  // no "vel4": all 110
    EXPECT_EQ(pattern.fillSteps[3], 0xf0f0);
    EXPECT_EQ(pattern.fillAccents[3], 0x00f0);  // fill accents without a fill step are dropped
    EXPECT_EQ(pattern.fillVelocities[3][4], 1);
    EXPECT_EQ(pattern.fillVelocities[3][15], 127);
    EXPECT_EQ(pattern.fillVelocities[3][0], 110);
    EXPECT_EQ(pattern.fillSteps[12], 0x0001);
    EXPECT_EQ(pattern.fillAccents[12], 0);
    EXPECT_EQ(pattern.fillSteps[0], 0);
    EXPECT_EQ(pattern.fillEvery, 4);

    EXPECT_EQ(processor->uiScale.load(), 1.25f);
    EXPECT_EQ(processor->uiWidth.load(), 1152);
    EXPECT_EQ(processor->uiHeight.load(), 720);
    EXPECT_TRUE(processor->separateOutputs.load());
    EXPECT_FALSE(processor->midiOut.load());
    const auto kit = processor->getKitInfo();
    EXPECT_EQ(kit.source, "factory");
    EXPECT_EQ(kit.name, "Factory Tamboro");
    EXPECT_FALSE(kit.edited);

    // The view text stays in the parameter tree; the per-load attributes do not.
    EXPECT_EQ(processor->parameters.state["view"].toString(), "mixer");
    EXPECT_FALSE(processor->parameters.state.hasProperty("kitSrc"));
    EXPECT_FALSE(processor->parameters.state.hasProperty("separateOutputs"));
}

// Compares the two processors rather than the two texts, so the writer may differ from the fixture
// in form, such as the case of digits or accents that the first load already dropped.
TEST_F(StateTest, ResavedFixtureLoadsToTheSameState) {
    loadXml(*processor, *readFixture("state-v2.xml"));
    auto copy = makeProcessor();
    loadBlob(*copy, stateBlob(*processor));
    expectSameDocumentFields(editPattern(*copy), editPattern(*processor));
    for (auto* parameter : processor->getParameters()) {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        EXPECT_EQ(raw(*copy, id), raw(*processor, id)) << id;
    }
    EXPECT_EQ(copy->parameters.state["view"].toString(), "mixer");
    EXPECT_EQ(copy->uiWidth.load(), 1152);
}

TEST_F(StateTest, EveryParameterAndPatternFieldSurvivesARoundTrip) {
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto source = makeProcessor();
        int index = 0;
        for (auto* parameter : source->getParameters()) {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const auto& range = ranged->getNormalisableRange();
            const auto span = static_cast<uint32_t>(range.end - range.start);
            // Steps through the range in whole numbers and wraps at its end, so values vary
            // between parameters and rounds. For a range of 0 to 127, index 20 in round 1 gives 20
            // * 7 + 3 + 1 = 144, and 144 % 128 = 16. A switch has a span of 1 and flips from one
            // round to the next.
            const auto value = range.start + static_cast<float>((index++ * 7 + round * 3 + 1) % (span + 1));
            setRaw(*source, ranged->getParameterID(), value);
        }
        auto pattern = randomPattern(random);
        source->sequencer.setPattern(pattern);
        source->uiScale = 1.5f;
        source->uiWidth = 900 + round;
        source->uiHeight = 600 + round;
        // The two options are set opposite to each other, so mixing up their attributes fails, and
        // each is tried both on and off.
        source->separateOutputs = round % 2 == 0;
        source->midiOut = round % 2 == 1;

        auto loaded = makeProcessor();
        loadBlob(*loaded, stateBlob(*source));

        for (auto* parameter : source->getParameters()) {
            const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
            if (id != "fill") {
                EXPECT_EQ(raw(*loaded, id), raw(*source, id)) << id;
            }
        }
        // The save wrote mutes and the fill interval from the parameters, not from the random
        // pattern, so the expected pattern must take them from there too.
        pattern.mutes = static_cast<uint16_t>(source->muteMaskFromParameters());
        pattern.fillEvery = source->fillEveryBarsFromParameter();
        expectSameDocumentFields(editPattern(*loaded), pattern);
        EXPECT_EQ(loaded->uiScale.load(), 1.5f);
        EXPECT_EQ(loaded->uiWidth.load(), 900 + round);
        EXPECT_EQ(loaded->uiHeight.load(), 600 + round);
        EXPECT_EQ(loaded->separateOutputs.load(), round % 2 == 0);
        EXPECT_EQ(loaded->midiOut.load(), round % 2 == 1);
        const auto savedKit = source->getKitInfo();
        const auto loadedKit = loaded->getKitInfo();
        EXPECT_EQ(loadedKit.source, savedKit.source);
        EXPECT_EQ(loadedKit.name, savedKit.name);
    }
}

// The first half alone would also pass if a load reset fill to 0; the second, with fill on before
// the load, rules that out.
TEST_F(StateTest, FillKeepsTheValueItHadBeforeTheLoad) {
    auto source = makeProcessor();
    setRaw(*source, "fill", 1.0f);
    loadBlob(*processor, stateBlob(*source));
    EXPECT_EQ(raw(*processor, "fill"), 0.0f);

    setRaw(*processor, "fill", 1.0f);
    loadBlob(*processor, stateBlob(*makeProcessor()));
    EXPECT_EQ(raw(*processor, "fill"), 1.0f);
}

// Gives the pattern and the parameters conflicting values to see which are saved. The pattern has
// mute bit 1 and 16 bars, the parameters have mute_bd, which is bit 0, and index 1, which means 2
// bars.
TEST_F(StateTest, SavedMutesAndFillIntervalComeFromTheParameters) {
    auto pattern = editPattern(*processor);
    pattern.mutes = 0x0002;
    pattern.fillEvery = 16;
    processor->sequencer.setPattern(pattern);
    setRaw(*processor, "mute_bd", 1.0f);
    setRaw(*processor, "fill_every", 1.0f);

    auto state = stateXml(*processor);
    EXPECT_EQ(sequencerOf(*state)->getIntAttribute("mutes"), 1);
    EXPECT_EQ(sequencerOf(*state)->getIntAttribute("fillEvery"), 2);

    auto loaded = makeProcessor();
    loadXml(*loaded, *state);
    EXPECT_EQ(raw(*loaded, "mute_bd"), 1.0f);
    EXPECT_EQ(raw(*loaded, "mute_sd"), 0.0f);
    EXPECT_EQ(raw(*loaded, "fill_every"), 1.0f);
}

TEST_F(StateTest, WrittenDocumentHoldsEveryParameterAndTheSequencerLast) {
    const auto state = stateXml(*processor);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getTagName(), "TamboroState");
    EXPECT_EQ(state->getIntAttribute("version"), 2);
    int params = 0;
    for (const auto* child : state->getChildIterator()) params += child->hasTagName("PARAM") ? 1 : 0;
    // Changes whenever a parameter is added or removed. It includes the mutes, fill and
    // fill_every, which is why it is 16 above the 133 children that parseStateXml keeps in its
    // tree.
    EXPECT_EQ(params, 149);
    EXPECT_EQ(state->getChildElement(state->getNumChildElements() - 1)->getTagName(), "SEQUENCER");
    EXPECT_EQ(state->getStringAttribute("kitSrc"), "factory");
    EXPECT_EQ(state->getStringAttribute("kitName"), "Factory Tamboro");
    EXPECT_EQ(state->getIntAttribute("kitEdited"), 0);
    EXPECT_EQ(state->getIntAttribute("separateOutputs"), 0);
    EXPECT_EQ(state->getIntAttribute("midiOut"), 0);
    EXPECT_DOUBLE_EQ(state->getDoubleAttribute("uiScale"), 1.0);
    // A processor that never had an editor size writes none, and loading that keeps 0.
    EXPECT_FALSE(state->hasAttribute("uiW"));
    EXPECT_FALSE(state->hasAttribute("uiH"));
    auto loaded = makeProcessor();
    loadXml(*loaded, *state);
    EXPECT_EQ(loaded->uiWidth.load(), 0);
    EXPECT_EQ(loaded->uiHeight.load(), 0);
}

TEST_F(StateTest, VersionOneDocumentLoadsWithoutAccents) {
    auto source = makeProcessor();
    auto pattern = editPattern(*source);
    pattern.steps[2] = 0xff;
    pattern.accents[2] = 0x0f;
    pattern.accentAmount = 0.9;
    source->sequencer.setPattern(pattern);

    auto state = stateXml(*source);
    state->setAttribute("version", 1);
    // A version 2 document without this attribute is refused, so the load below depends on the
    // version number being honoured.
    sequencerOf(*state)->removeAttribute("accentAmount");
    loadXml(*processor, *state);  // its accent attributes are still there, and ignored

    const auto loaded = editPattern(*processor);
    EXPECT_EQ(loaded.steps[2], 0xffu);
    EXPECT_EQ(loaded.accents[2], 0u);
    EXPECT_EQ(loaded.accentAmount, 0.5);

    // Now the accent attributes are absent as well. A new processor receives the document, so
    // steps left from the first load can't make the check pass.
    for (int lane = 0; lane < kNumLanes; ++lane) sequencerOf(*state)->removeAttribute("accent" + juce::String(lane));
    auto other = makeProcessor();
    loadXml(*other, *state);
    EXPECT_EQ(editPattern(*other).steps[2], 0xffu);
}

// bd_tune is moved to 1 first, so its return to the document's 64 proves that the load was carried
// out and not refused because of the extra attribute.
TEST_F(StateTest, LegacyMelodicCongasIsDroppedOnRead) {
    auto state = stateXml(*makeProcessor());
    state->setAttribute("melodicCongas", 1);
    setRaw(*processor, "bd_tune", 1.0f);
    loadXml(*processor, *state);
    EXPECT_EQ(raw(*processor, "bd_tune"), 64.0f);
    EXPECT_FALSE(processor->parameters.state.hasProperty("melodicCongas"));
    EXPECT_FALSE(stateXml(*processor)->hasAttribute("melodicCongas"));
}

TEST_F(StateTest, EditorSizesAndOutputOptionsAreClampedNotRejected) {
    struct Case {
        const char* attribute;
        const char* text;  // nullptr: attribute removed
        float scale;
        int width, height;
        bool separate;
    };
    // uiScale is held between 0.5 and 2 and becomes 1 when missing; a width is held between 0 and
    // 8192. For separateOutputs 1 means on, while 2 counts as off instead of being cut down to 1.
    const Case cases[] = {
        {"uiScale", "3", 2.0f, 0, 0, false},        {"uiScale", nullptr, 1.0f, 0, 0, false},
        {"uiScale", "0.1", 0.5f, 0, 0, false},      {"uiScale", "0.75", 0.75f, 0, 0, false},
        {"uiW", "-5", 1.0f, 0, 0, false},           {"uiW", "10000", 1.0f, 8192, 0, false},
        {"uiH", "700", 1.0f, 0, 700, false},        {"separateOutputs", "2", 1.0f, 0, 0, false},
        {"separateOutputs", "1", 1.0f, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.attribute) + "=" + (c.text != nullptr ? c.text : "(none)"));
        auto state = stateXml(*makeProcessor());
        if (c.text != nullptr) state->setAttribute(c.attribute, c.text);
        else state->removeAttribute(c.attribute);
        auto loaded = makeProcessor();
        // The receiver starts with values of its own, so a reader that skips a missing attribute
        // leaves them behind and fails: a document without uiW must turn 333 into 0.
        loaded->uiScale = 1.5f;
        loaded->uiWidth = 333;
        loaded->separateOutputs = true;
        loadXml(*loaded, *state);
        EXPECT_EQ(loaded->uiScale.load(), c.scale);
        EXPECT_EQ(loaded->uiWidth.load(), c.width);
        EXPECT_EQ(loaded->uiHeight.load(), c.height);
        EXPECT_EQ(loaded->separateOutputs.load(), c.separate);
    }
}

// The copy takes the parameter values and the tempo but still names the default kit. Its values
// are those of the kit loaded here, not of the one it names, so it reports itself as edited.
TEST_F(StateTest, RenderCopyTakesSoundAndPatternButNotTheKit) {
    ASSERT_EQ(processor->loadKit("factory", "Tape Disco"), "");
    processor->sequencer.setBpm(133.0);
    const auto clone = processor->createRenderClone(133.0);
    auto* copy = dynamic_cast<TamboroProcessor*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->liveInstance);
    EXPECT_EQ(raw(*copy, "volume"), 98.0f);
    EXPECT_EQ(editPattern(*copy).bpm, 133.0);
    const auto kit = copy->getKitInfo();
    EXPECT_EQ(kit.source, "factory");
    EXPECT_EQ(kit.name, "Factory Tamboro");
    EXPECT_TRUE(kit.edited);
}
