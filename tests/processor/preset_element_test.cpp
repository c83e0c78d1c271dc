// The preset element: the sound and the pattern without instance, window or
// kit attributes, imported as user gestures with the transport running on.
#include "state_fixture.h"

using namespace tamboro_state_test;

TEST_F(StateTest, ExportedPresetHasOnlyTheVersionAtItsRoot) {
    // Window size, view, outputs and MIDI out are set first, so anything of them that slipped into
    // the preset would show up as an extra attribute at its root.
    processor->parameters.state.setProperty("view", "mixer", nullptr);
    processor->parameters.state.setProperty("uiW", 800, nullptr);
    processor->uiWidth = 1200;
    processor->uiHeight = 700;
    processor->separateOutputs = true;
    processor->midiOut = true;
    loadXml(*processor,
            *readFixture("state-v2.xml"));  // leaves "version", "uiScale", "uiW", "uiH" and "view" in the tree

    const auto preset = processor->createPresetXml();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getTagName(), "TamboroState");
    ASSERT_EQ(preset->getNumAttributes(), 1);
    EXPECT_EQ(preset->getAttributeName(0), "version");
    EXPECT_EQ(preset->getIntAttribute("version"), 2);
    int params = 0;
    for (const auto* child : preset->getChildWithTagNameIterator("PARAM"))
        params += child->hasAttribute("value") ? 1 : 0;
    EXPECT_EQ(params, 149);
    // The pattern is expected as the last child, after the parameters.
    const auto* sequencer = preset->getChildElement(preset->getNumChildElements() - 1);
    EXPECT_EQ(sequencer->getTagName(), "SEQUENCER");
    // 5 is binary 101, so the mutes of bits 0 and 2 are set.
    EXPECT_EQ(sequencer->getIntAttribute("mutes"), 5);
    EXPECT_EQ(sequencer->getIntAttribute("fillEvery"), 4);
}

TEST_F(StateTest, ImportingOwnPresetSetsEveryTableParameterAsAGesture) {
    loadXml(*processor, *readFixture("state-v2.xml"));
    const auto preset = processor->createPresetXml();
    const auto before = editPattern(*processor);

    // The log is made after the state is loaded, so it records the import alone.
    ParameterLog log(*processor);
    EXPECT_TRUE(processor->applyPresetXml(*preset));
    // The preset came from this same processor, so no value differs, and every table parameter
    // still gets its gesture. The distinct count below rules out one parameter sent twice in place
    // of another.
    EXPECT_EQ(log.gestures.size(), 134);  // the 133 table parameters, then fill_every
    juce::StringArray distinct(log.gestures);
    distinct.removeDuplicates(false);
    EXPECT_EQ(distinct.size(), 134);
    // Mutes are sent only where they differ from the current ones, and here none does.
    for (const auto& id : log.gestures) EXPECT_FALSE(id.startsWith("mute_") || id == "fill") << id;
    EXPECT_EQ(log.gestures[log.gestures.size() - 1], "fill_every");
    EXPECT_TRUE(editPattern(*processor) == before);
}

TEST_F(StateTest, ImportingAPresetAppliesSoundMutesFillAndPattern) {
    auto source = makeProcessor();
    ASSERT_EQ(source->loadKit("factory", "Bossa Night"), "");
    // The mutes differ on purpose: cy is muted in the preset and bd in the receiving processor.
    // The import has to clear one and set the other, and sd, equal on both sides, gets no gesture.
    setRaw(*source, "mute_cy", 1.0f);
    setRaw(*source, "fill_every", 4.0f);
    setRaw(*source, "rhy_style", 3.0f);
    auto pattern = editPattern(*source);
    pattern.steps[4] = 0x00ff00ff;
    pattern.accents[4] = 0x0f;
    pattern.bpm = 87.0;
    source->sequencer.setPattern(pattern);
    const auto preset = source->createPresetXml();

    setRaw(*processor, "mute_bd", 1.0f);
    processor->uiScale = 1.5f;
    processor->separateOutputs = true;
    processor->parameters.state.setProperty("view", "keep me", nullptr);
    // The transport must already run before the import, and the copy taken next holds the count to
    // compare with.
    processor->sequencer.start();
    const auto running = editPattern(*processor);

    ParameterLog log(*processor);
    EXPECT_TRUE(processor->applyPresetXml(*preset));
    EXPECT_TRUE(log.gestures.contains("mute_bd"));
    EXPECT_TRUE(log.gestures.contains("mute_cy"));
    EXPECT_FALSE(log.gestures.contains("mute_sd"));
    // Bit 4 belongs to cy; the bit of bd must be gone.
    EXPECT_EQ(processor->muteMaskFromParameters(), 1 << 4);
    // The raw value 4 set on the source is a choice, and it stands for 16 bars.
    EXPECT_EQ(processor->fillEveryBarsFromParameter(), 16);
    EXPECT_EQ(raw(*processor, "rhy_style"), 3.0f);
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(processor->getCurrentKitValues(), source->getFactoryKitValues(3)));

    // The transport plays on, now through the new pattern.
    const auto applied = editPattern(*processor);
    EXPECT_TRUE(applied.playing);
    // An unchanged count shows that the import did not start the transport afresh.
    EXPECT_EQ(applied.transportCount, running.transportCount);
    EXPECT_EQ(applied.steps[4], 0x00ff00ffu);
    EXPECT_EQ(applied.accents[4], 0x0fu);
    EXPECT_EQ(applied.bpm, 87.0);

    // What belongs to this instance stays, and the kit keeps its name but is now edited.
    EXPECT_EQ(processor->uiScale.load(), 1.5f);
    EXPECT_TRUE(processor->separateOutputs.load());
    EXPECT_EQ(processor->parameters.state["view"].toString(), "keep me");
    const auto kit = processor->getKitInfo();
    EXPECT_EQ(kit.source, "factory");
    // The source had loaded "Bossa Night", but a preset carries no kit name, so the receiver keeps
    // its own and is marked as edited.
    EXPECT_EQ(kit.name, "Factory Tamboro");
    EXPECT_TRUE(kit.edited);
}

TEST_F(StateTest, RejectedPresetChangesNothing) {
    auto source = makeProcessor();
    ASSERT_EQ(source->loadKit("factory", "Iron Rhythm"), "");
    source->sequencer.setBpm(200.0);
    auto preset = source->createPresetXml();
    // One missing parameter is enough for the whole preset to be refused; the true argument also
    // deletes the removed element.
    preset->removeChildElement(paramOf(*preset, "comp"), true);

    // This mute and the source's tempo of 200 differ between the two sides, so a preset applied
    // halfway before the refusal would leave a trace.
    setRaw(*processor, "mute_tb", 1.0f);
    const auto before = stateBlob(*processor);
    const auto patternBefore = editPattern(*processor);
    ParameterLog log(*processor);
    EXPECT_FALSE(processor->applyPresetXml(*preset));
    // No parameter may be touched even for a moment; comparing the states alone would miss a
    // change that was put back.
    EXPECT_TRUE(log.changed.isEmpty());
    EXPECT_TRUE(stateBlob(*processor) == before);
    EXPECT_TRUE(editPattern(*processor) == patternBefore);
}

TEST_F(StateTest, VersionOnePresetImportsWithoutAccents) {
    auto source = makeProcessor();
    auto pattern = editPattern(*source);
    pattern.steps[0] = 0xff;
    pattern.accents[0] = 0xff;
    pattern.accentAmount = 1.0;
    source->sequencer.setPattern(pattern);
    auto preset = source->createPresetXml();
    // The accents themselves stay in the element. The version number decides that they are
    // ignored, while the steps are still read.
    preset->setAttribute("version", 1);
    sequencerOf(*preset)->removeAttribute("accentAmount");

    EXPECT_TRUE(processor->applyPresetXml(*preset));
    const auto applied = editPattern(*processor);
    EXPECT_EQ(applied.steps[0], 0xffu);
    EXPECT_EQ(applied.accents[0], 0u);
    // With the attribute gone, the amount becomes 0.5 and not the 1.0 that the source had.
    EXPECT_EQ(applied.accentAmount, 0.5);
}
