// The processor object: parameter set, buses and layouts, latency, the
// file-service queries and render copies.
#include <TamboroResources.h>

#include "processor/VoiceTable.h"
#include "processor_fixture.h"

using namespace tamboro_test;

namespace {

// Checks the processor as a host, an editor and the file services meet it, and reads some of its
// fields directly. The helpers here rebuild the expected parameter list, reach a parameter by
// index and build bus layouts; the tests hold the processor supplied by the fixture against them.
// A voice is known by its index in these two arrays, and the same index serves VoiceTable, the
// mute values, the hit mask bits and the sequencer lanes, so all these orders must agree. Tests
// that render sound prepare the processor first and then pass it to renderBlocks.
const char* const kVoiceIds[] = {"bd", "sd", "rs", "hh", "cy", "ma", "cl", "hb", "lb", "lc", "cb", "tb", "gu", "mb"};
const char* const kNamePrefixes[] = {"BD", "SD", "RS", "HH", "CY", "M", "C", "HB", "LB", "LC", "CB", "TB", "G", "MB"};

struct ExpectedParameter {
    juce::String id, name;
};

// The 149 parameters in the order hosts and the saved state see them.
std::vector<ExpectedParameter> expectedParameters() {
    // The rows are built in blocks whose order is part of the check: moving a block changes the
    // index of everything after it.
    std::vector<ExpectedParameter> rows;
    // Five rows for a voice plus one extra for sd and gu, placed between decay and drive: 14 * 5 +
    // 2 = 72 rows, indices 0 to 71.
    for (int v = 0; v < kNumVoices; ++v) {
        const juce::String id = kVoiceIds[v], prefix = juce::String(kNamePrefixes[v]) + " ";
        rows.push_back({id + "_tune", prefix + "Tune"});
        rows.push_back({id + "_decay", prefix + "Decay"});
        if (id == "sd") rows.push_back({"sd_snappy", prefix + "Snappy"});
        if (id == "gu") rows.push_back({"gu_rate", prefix + "Rate"});
        rows.push_back({id + "_drive", prefix + "Drive"});
        rows.push_back({id + "_dist_type", prefix + "Distortion"});
        rows.push_back({id + "_level", prefix + "Level"});
    }
    // The first entry spells out std::pair because the element type of the braced list is deduced
    // from it; the bare braces after it then convert to that type. These seven rows bring the
    // count to 79.
    for (auto [id, name] : {std::pair{"master_dist", "Master Dist"},
                            {"master_drive", "Master Drive"},
                            {"comp", "Comp"},
                            {"volume", "Volume"},
                            {"vel_depth", "Velocity"},
                            {"note_map", "Note Map"},
                            {"hat_choke", "Choke"}})
        rows.push_back({id, name});
    // Starts at 1 because bd has no reverb or delay send, which the voice query test below also
    // expects. 13 voices with two sends add 26 rows, making 105.
    for (int v = 1; v < kNumVoices; ++v) {
        rows.push_back({juce::String(kVoiceIds[v]) + "_rev", juce::String(kNamePrefixes[v]) + " Rev"});
        rows.push_back({juce::String(kVoiceIds[v]) + "_dly", juce::String(kNamePrefixes[v]) + " Dly"});
    }
    for (auto [id, name] : {std::pair{"rev_decay", "REV Decay"},
                            {"rev_tone", "REV Tone"},
                            {"rev_hpf", "REV HPF"},
                            {"rev_level", "REV Level"},
                            {"dly_time", "DLY Time"},
                            {"dly_fdbk", "DLY Fdbk"},
                            {"dly_tone", "DLY Tone"},
                            {"dly_hpf", "DLY HPF"},
                            {"dly_level", "DLY Level"},
                            {"rhy_mode", "RHY Mode"},
                            {"rhy_ab", "RHY A/B"},
                            {"rhy_style", "RHY Rhythm 1"},
                            {"rhy_style2", "RHY Rhythm 2"}})
        rows.push_back({id, name});
    // Unlike the sends, pan includes bd. After the 13 effect and rhythm rows (118 in all) these 14
    // end at 132.
    for (int v = 0; v < kNumVoices; ++v)
        rows.push_back({juce::String(kVoiceIds[v]) + "_pan", juce::String(kNamePrefixes[v]) + " Pan"});
    // Index 132, the last row that has a counterpart in the engine; the tests that loop to 133
    // depend on this position.
    rows.push_back({"dly_pp", "DLY Ping-Pong"});
    // The display name comes from the voice's full name in VoiceTable, not from the short prefix,
    // and the voice id comes last in the parameter id. These are indices 133 to 146; the two fill
    // rows after them complete the 149.
    for (int v = 0; v < kNumVoices; ++v)
        rows.push_back({juce::String("mute_") + kVoiceIds[v], juce::String("Mute ") + VoiceTable[v].name});
    rows.push_back({"fill", "Fill"});
    rows.push_back({"fill_every", "Fill every"});
    return rows;
}

// Gives the ranged type, which the tests need for conversion and range queries. The index must be
// in range and the parameter must be a ranged one, because the result of the cast is dereferenced
// at once.
const juce::RangedAudioParameter& parameterAt(const TamboroProcessor& processor, int index) {
    return *dynamic_cast<const juce::RangedAudioParameter*>(processor.getParameters()[index]);
}

// The voice bus count excludes the main bus. A disabled voice set still adds its buses, present
// but switched off, while a disabled input adds no input bus at all.
juce::AudioProcessor::BusesLayout layoutOf(juce::AudioChannelSet main, int voiceBuses, juce::AudioChannelSet voiceSet,
                                           juce::AudioChannelSet input = juce::AudioChannelSet::disabled()) {
    juce::AudioProcessor::BusesLayout layout;
    if (!input.isDisabled()) layout.inputBuses.add(input);
    layout.outputBuses.add(main);
    for (int i = 0; i < voiceBuses; ++i) layout.outputBuses.add(voiceSet);
    return layout;
}

}  // namespace

TEST_F(ProcessorTest, ParametersFollowTheTableInOrderWithNamesAndVersionHints) {
    const auto expected = expectedParameters();
    // Both sizes are asserted before the loop, since it indexes the two lists by the same counter.
    ASSERT_EQ(processor->getParameters().size(), 149);
    ASSERT_EQ(expected.size(), 149u);
    for (int i = 0; i < 149; ++i) {
        const auto& parameter = parameterAt(*processor, i);
        EXPECT_EQ(parameter.getParameterID(), expected[i].id) << i;
        // The argument is the longest name the caller accepts; 100 leaves room for the full names,
        // so no shortened form is compared.
        EXPECT_EQ(parameter.getName(100), expected[i].name) << i;
        EXPECT_EQ(parameter.getVersionHint(), 1) << i;
        EXPECT_EQ(parameter.getLabel(), "") << i;
    }
}

// A fresh engine serves as the source of truth, so a default changed in the engine but not in the
// parameter table fails here.
TEST_F(ProcessorTest, TableParametersDefaultToTheEngineDefaults) {
    // The deleter is the engine's own destroy function, so the engine is released even when an
    // ASSERT leaves the test early.
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine(engine_create(), engine_destroy);
    engine_init(engine.get(), 44100.0f);
    // Stops at 133 because the 16 remaining rows, the mutes and the two fill rows, are not looked
    // up in the engine.
    for (int i = 0; i < 133; ++i) {
        const auto& parameter = parameterAt(*processor, i);
        const auto id = parameter.getParameterID();
        // An id is either a numeric engine parameter or an engine choice. A negative index means
        // not found, and the sign of p selects the branch in the rest of the loop.
        const int p = engine_find_param(id.toRawUTF8());
        const int c = engine_find_choice(id.toRawUTF8());
        ASSERT_TRUE(p >= 0 || c >= 0) << id;
        const float engineDefault = static_cast<float>(p >= 0 ? engine->raw[p] : engine->choices[c]);
        // getDefaultValue is normalised to 0..1, so it is converted back to the plain value before
        // the comparison. The next check reads the stored value as well, which a new processor
        // must already hold at its default.
        EXPECT_EQ(parameter.convertFrom0to1(parameter.getDefaultValue()), engineDefault) << id;
        EXPECT_EQ(processor->parameters.getRawParameterValue(id)->load(), engineDefault) << id;
        if (p >= 0) {
            ASSERT_NE(dynamic_cast<const juce::AudioParameterInt*>(&parameter), nullptr) << id;
            EXPECT_EQ(parameter.getNormalisableRange().start, 0.0f) << id;
            EXPECT_EQ(parameter.getNormalisableRange().end, 127.0f) << id;
        } else {
            const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter);
            ASSERT_NE(choice, nullptr) << id;
            // The option count must equal the engine's, because a choice travels as an index and
            // an extra option would have no meaning there.
            EXPECT_EQ(choice->choices.size(), EngineChoiceTable[c].count) << id;
        }
    }
}

// Makes the same comparison for the embedded JSON table, row by row through its key, so that the
// resource and the engine cannot drift apart.
TEST_F(ProcessorTest, ResourceTableRowsCarryTheEngineDefaults) {
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine(engine_create(), engine_destroy);
    engine_init(engine.get(), 44100.0f);
    const auto table = juce::JSON::parse(
        juce::String::fromUTF8(TamboroResources::ParameterTable_json, TamboroResources::ParameterTable_jsonSize));
    // getArray gives a null pointer for anything but an array, so this has to be asserted before
    // the loop dereferences it.
    ASSERT_TRUE(table.isArray());
    ASSERT_EQ(table.size(), 133);
    for (const auto& row : *table.getArray()) {
        const auto key = row["key"].toString();
        const int p = engine_find_param(key.toRawUTF8());
        const int c = engine_find_choice(key.toRawUTF8());
        EXPECT_EQ(static_cast<int>(row["default"]), p >= 0 ? engine->raw[p] : engine->choices[c]) << key;
        EXPECT_EQ(row["type"].toString(), p >= 0 ? "int" : "enum") << key;
    }
}

// A choice is held as an index, so the order of the options matters as much as their wording:
// inserting one in the middle would change what existing values select. In the delay times, for
// instance, the three short lengths at the end sit at indices 13 to 15 and leave the earlier ones
// where they are. The second rhythm list has Off in front, so Rock1 is 11 in the first list and 12
// in the second.
TEST_F(ProcessorTest, ChoiceParametersOfferTheirOptions) {
    const std::vector<std::pair<const char*, juce::StringArray>> cases = {
        {"bd_dist_type", {"Diode", "Clip", "SAT", "BFZ", "PDIST", "Fold", "Crush"}},
        {"master_dist", {"Off", "Diode", "Clip", "SAT", "BFZ", "PDIST", "Fold", "Crush"}},
        {"note_map", {"Rack 36", "GM"}},
        {"hat_choke", {"Off", "MA/TB", "All3"}},
        {"dly_time",
         {"1/32", "1/16T", "1/16", "1/8T", "1/16.", "1/8", "1/4T", "1/8.", "1/4", "1/2T", "1/4.", "1/2", "1/2.",
          "1/64T", "1/64", "1/32T"}},
        {"rhy_mode", {"Off", "Play"}},
        {"rhy_ab", {"A", "B"}},
        {"rhy_style",
         {"Waltz", "Shufl", "SloRck", "Swing", "FoxTng", "Boogie", "Enka", "Bossa", "Samba", "MamCha", "BegRhu",
          "Rock1", "Rock2", "Rock3", "Rock4", "Disco1", "Disco2"}},
        {"rhy_style2",
         {"Off", "Waltz", "Shufl", "SloRck", "Swing", "FoxTng", "Boogie", "Enka", "Bossa", "Samba", "MamCha", "BegRhu",
          "Rock1", "Rock2", "Rock3", "Rock4", "Disco1", "Disco2"}},
        {"dly_pp", {"Off", "On"}},
        {"fill_every", {"Off", "2 bars", "4 bars", "8 bars", "16 bars"}},
    };
    for (const auto& [id, options] : cases) {
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor->parameters.getParameter(id));
        ASSERT_NE(choice, nullptr) << id;
        EXPECT_EQ(choice->choices, options) << id;
    }
    // Index 11 is Rock1 and index 7 of the delay times is 1/8., counting from zero in the lists
    // above.
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(processor->parameters.getParameter("rhy_style"))->getIndex(),
              11);
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(processor->parameters.getParameter("dly_time"))->getIndex(), 7);
    // These must be true on/off parameters and not two-option choices; the first and last voices
    // stand for the mutes.
    for (const char* id : {"mute_bd", "mute_mb", "fill"}) {
        const auto* toggle = dynamic_cast<juce::AudioParameterBool*>(processor->parameters.getParameter(id));
        ASSERT_NE(toggle, nullptr) << id;
        EXPECT_FALSE(toggle->get()) << id;
    }
}

// Checks the lists the processor keeps beside its parameters: 133 engine slots in table order from
// bd_tune to dly_pp, and 128 kit parameters, which is 133 less the five ids named in the loop.
TEST_F(ProcessorTest, EngineSlotsAndKitParametersSplitTheTable) {
    ASSERT_EQ(processor->engineSlots.size(), 133u);
    EXPECT_EQ(processor->engineSlots.front().id, "bd_tune");
    EXPECT_EQ(processor->engineSlots.back().id, "dly_pp");
    ASSERT_EQ(processor->kitParameters.size(), 128u);
    for (const auto* parameter : processor->kitParameters)
        for (const char* other : {"rhy_mode", "rhy_ab", "rhy_style", "rhy_style2", "note_map"})
            EXPECT_NE(parameter->getParameterID(), other);
    // Compares pointers, not values: the cached pointers must refer to the very atomics the
    // parameter store updates, or later changes would go unseen.
    EXPECT_EQ(processor->noteMapValue, processor->parameters.getRawParameterValue("note_map"));
    EXPECT_EQ(processor->rhythmModeValue, processor->parameters.getRawParameterValue("rhy_mode"));
    EXPECT_EQ(processor->fillValue, processor->parameters.getRawParameterValue("fill"));
    EXPECT_EQ(processor->fillEveryValue, processor->parameters.getRawParameterValue("fill_every"));
    for (int v = 0; v < kNumVoices; ++v)
        EXPECT_EQ(processor->muteValues[v],
                  processor->parameters.getRawParameterValue(juce::String("mute_") + kVoiceIds[v]));
}

TEST_F(ProcessorTest, OutsideTheStandaloneProgramEveryVoiceHasAnInactiveBus) {
    ASSERT_EQ(processor->getBusCount(false), 15);
    EXPECT_EQ(processor->getBusCount(true), 0);
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Main");
    EXPECT_TRUE(processor->getBus(false, 0)->isEnabled());
    EXPECT_EQ(processor->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    // Bus 0 is the main output, so voice v sits on bus v + 1 and its name is read from i - 1.
    for (int i = 1; i < 15; ++i) {
        const auto* bus = processor->getBus(false, i);
        EXPECT_EQ(bus->getName(), juce::String(kVoiceIds[i - 1]).toUpperCase());
        EXPECT_FALSE(bus->isEnabled()) << i;
        // The bus is off but has a stereo default, so a host that enables it is offered two
        // channels.
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo()) << i;
    }
    EXPECT_TRUE(processor->producesMidi());
    EXPECT_TRUE(processor->acceptsMidi());
    // The number of buses is fixed; a host may switch them on or off but not add or remove any.
    EXPECT_FALSE(processor->canAddBus(false));
    EXPECT_FALSE(processor->canRemoveBus(false));
}

TEST_F(ProcessorTest, StandaloneProcessorHasOneBusAndNoMidiOutput) {
    // This static is shared by the whole test program, so its value is kept and put back once the
    // processor has been built.
    const auto saved = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The constructor of the next processor takes its wrapper type from here. It must be set
    // before construction and reset right after it, or a processor built later would also count as
    // standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    TamboroProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = saved;

    EXPECT_EQ(standalone.getBusCount(false), 1);
    EXPECT_FALSE(standalone.producesMidi());
    EXPECT_NE(standalone.updateCheck, nullptr);
    EXPECT_TRUE(standalone.kitsFolder.isEmpty());

    // Auditions and the sequencer still play, but nothing reaches the MIDI buffer.
    standalone.midiOut = true;
    standalone.prepareToPlay(44100.0, 512);
    // Bit 0 asks for voice 0, bd, to be auditioned.
    standalone.auditionMask.fetch_or(1);
    const auto out = renderBlocks(standalone, 2048, 512);
    // The MIDI output switch is on, so an empty buffer shows that the standalone type itself holds
    // the notes back.
    EXPECT_TRUE(out.midi.empty());
    // The hit bit of bd proves that the audition did trigger, so the empty MIDI above is not just
    // the result of silence.
    EXPECT_NE(standalone.hitMask.load() & 1, 0);
}

// The accepted layouts have a mono or stereo main, voice buses that are stereo or off, no enabled
// input and at most 14 voice buses. The last case has 15 voice buses, 16 outputs with the main,
// and fails although the extra bus is off.
TEST_F(ProcessorTest, BusesLayoutSupportFollowsTheRules) {
    using Set = juce::AudioChannelSet;
    const struct {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    } cases[] = {
        {"stereo main, voice buses off", layoutOf(Set::stereo(), 14, Set::disabled()), true},
        {"mono main, voice buses off", layoutOf(Set::mono(), 14, Set::disabled()), true},
        {"stereo main and stereo voice buses", layoutOf(Set::stereo(), 14, Set::stereo()), true},
        {"main alone", layoutOf(Set::stereo(), 0, Set::disabled()), true},
        {"mono voice bus", layoutOf(Set::stereo(), 14, Set::mono()), false},
        {"surround main", layoutOf(Set::create5point1(), 14, Set::disabled()), false},
        {"disabled main", layoutOf(Set::disabled(), 14, Set::disabled()), false},
        {"stereo input", layoutOf(Set::stereo(), 14, Set::disabled(), Set::stereo()), false},
        {"sixteen outputs", layoutOf(Set::stereo(), 15, Set::disabled()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(processor->isBusesLayoutSupported(c.layout), c.supported) << c.name;

    // An input bus that exists but is disabled must pass, unlike the enabled stereo input above.
    // layoutOf leaves out a disabled input, so it is added by hand.
    auto withEmptyInput = layoutOf(Set::stereo(), 14, Set::disabled());
    withEmptyInput.inputBuses.add(Set::disabled());
    EXPECT_TRUE(processor->isBusesLayoutSupported(withEmptyInput));
}

// The expected latency is 0 at 44100 Hz and otherwise rate / 44100 rounded up: 48000 gives 1.09,
// so 2; 96000 gives 2.18, so 3; 22050 gives 0.5, so 1. A rate of zero or below is replaced by
// 44100 and so has no latency.
TEST_F(ProcessorTest, LatencyIsOneLookAheadSampleOfTheEngineAtForeignRates) {
    const struct {
        double rate;
        int latency;
        double effectiveRate;
    } cases[] = {
        {44100.0, 0, 44100.0},   {48000.0, 2, 48000.0}, {88200.0, 2, 88200.0},
        {96000.0, 3, 96000.0},   {22050.0, 1, 22050.0}, {8000.0, 1, 8000.0},
        {384000.0, 9, 384000.0}, {0.0, 0, 44100.0},     {-48000.0, 0, 44100.0},
    };
    // One processor is prepared again and again, so nothing may linger: the zero rate must bring
    // the latency back from 9 to 0.
    for (const auto& c : cases) {
        processor->prepareToPlay(c.rate, 512);
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ(processor->sampleRate, c.effectiveRate) << c.rate;
        EXPECT_TRUE(processor->prepared);
    }
}

TEST_F(ProcessorTest, FixedAnswersToTheHost) {
    EXPECT_EQ(processor->getName(), "Tamboro");
    EXPECT_EQ(processor->getTailLengthSeconds(), 20.0);
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_FALSE(processor->supportsDoublePrecisionProcessing());
}

TEST_F(ProcessorTest, RenderClonesAndTestProcessorsAreOutsideAnyWrapper) {
    EXPECT_EQ(processor->wrapperType, juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ(processor->updateCheck, nullptr);
    // Outside a wrapper the kits folder lies under the temporary directory, whereas the standalone
    // test above expects an empty path.
    EXPECT_EQ(processor->kitsFolder, juce::File::getSpecialLocation(juce::File::tempDirectory)
                                         .getChildFile("Quorvane Tamboro kits (no format)")
                                         .getFullPathName());
    EXPECT_TRUE(processor->liveInstance);
}

TEST_F(ProcessorTest, VoiceQueriesAnswerFromTheVoiceTable) {
    // The calls go through the base class reference, the view of the processor that does not
    // depend on its concrete type.
    quorvane::Kq8& files = *processor;
    // The cast to the common base makes the two addresses comparable; the query must return this
    // same object.
    EXPECT_EQ(&files.getAudioProcessor(), static_cast<juce::AudioProcessor*>(processor.get()));
    EXPECT_EQ(files.getNumVoices(), 14);
    EXPECT_EQ(files.getVoiceId(0), "bd");
    EXPECT_EQ(files.getVoiceId(13), "mb");
    // An index outside 0 to 13 gives an empty string rather than a failure, and the name, note and
    // parameter queries below follow the same pattern.
    EXPECT_EQ(files.getVoiceId(14), "");
    EXPECT_EQ(files.getVoiceId(-1), "");
    EXPECT_EQ(files.getVoiceName(3), "Hi-Hat");
    EXPECT_EQ(files.getVoiceName(14), "");

    // Without GM a voice's note is 36 plus its index: voice 2 gives 38 and voice 13 gives 49. With
    // GM the note comes from a separate assignment, such as 37 for voice 2. A voice out of range
    // gives -1 in either map.
    const struct {
        int voice;
        bool gm;
        int note;
    } notes[] = {{2, true, 37},  {2, false, 38},  {14, true, -1}, {-1, false, -1},
                 {0, false, 36}, {13, false, 49}, {3, true, 46},  {10, true, 56}};
    for (const auto& c : notes) EXPECT_EQ(files.getNoteForVoice(c.voice, c.gm), c.note) << c.voice << " " << c.gm;

    // Note 62 belongs to voice 9 under GM, but the other map ends at 49, so there it finds no
    // voice.
    EXPECT_EQ(files.getVoiceForNote(62, true), 9);
    EXPECT_EQ(files.getVoiceForNote(62, false), -1);

    // The ids come in table order, with the sends and pan after the voice's own block. bd has no
    // sends, and the mute is not part of the list.
    EXPECT_EQ(files.getVoiceParameterIds(0),
              juce::StringArray({"bd_tune", "bd_decay", "bd_drive", "bd_dist_type", "bd_level", "bd_pan"}));
    EXPECT_EQ(files.getVoiceParameterIds(1),
              juce::StringArray({"sd_tune", "sd_decay", "sd_snappy", "sd_drive", "sd_dist_type", "sd_level", "sd_rev",
                                 "sd_dly", "sd_pan"}));
    EXPECT_EQ(files.getVoiceParameterIds(12),
              juce::StringArray({"gu_tune", "gu_decay", "gu_rate", "gu_drive", "gu_dist_type", "gu_level", "gu_rev",
                                 "gu_dly", "gu_pan"}));
    EXPECT_TRUE(files.getVoiceParameterIds(14).isEmpty());
    EXPECT_TRUE(files.getVoiceParameterIds(-1).isEmpty());
}

TEST_F(ProcessorTest, NoteMapAndHostTempoQueriesFollowTheAudioSide) {
    EXPECT_FALSE(processor->isGmNoteMapOn());
    setRaw(*processor, "note_map", 1.0f);
    EXPECT_TRUE(processor->isGmNoteMapOn());

    prepare(48000.0);
    EXPECT_FALSE(processor->isHostTempoInUse());
    HostPlayHead head;
    head.bpm = 98.5;
    head.ppq = 0.0;
    renderBlocks(*processor, 512, 512, {}, &head);
    EXPECT_EQ(processor->hostBpm.load(), 98.5);
    EXPECT_TRUE(processor->isHostTempoInUse());

    // An empty tempo stands for a host that reports none. The stored value must fall back to 0,
    // which means no host tempo, and not keep 98.5.
    head.bpm = {};
    renderBlocks(*processor, 512, 512, {}, &head);
    EXPECT_EQ(processor->hostBpm.load(), 0.0);
    EXPECT_FALSE(processor->isHostTempoInUse());
}

TEST_F(ProcessorTest, RenderCloneCopiesSoundAndPatternButNotOutputsAndRunsAtTheGivenTempo) {
    // Both output switches are turned on in the source, so finding them off in the clone shows
    // that they were not copied.
    processor->separateOutputs = true;
    processor->midiOut = true;
    setRaw(*processor, "bd_decay", 90.0f);
    setRaw(*processor, "rhy_style", 3.0f);
    // Sets steps 0, 4, 8 and 12 in a lane only 12 steps long. Step 12 lies beyond the end, yet the
    // clone must still carry it, as the unchanged 0x1111 below shows.
    processor->sequencer.setLane(laneEdit(2, 0x1111, 1, 12, 0x0001));
    processor->sequencer.setSwing(0.6);

    auto cloneOwner = processor->createRenderClone(97.0);
    auto* clone = dynamic_cast<TamboroProcessor*>(cloneOwner.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->liveInstance);
    EXPECT_FALSE(clone->separateOutputs.load());
    EXPECT_FALSE(clone->midiOut.load());
    EXPECT_EQ(clone->updateCheck, nullptr);
    EXPECT_EQ(clone->wrapperType, juce::AudioProcessor::wrapperType_Undefined);
    // Covers all 149 parameters, including the mutes and fill rows that have no engine slot.
    for (int i = 0; i < 149; ++i) {
        const auto id = parameterAt(*processor, i).getParameterID();
        EXPECT_EQ(clone->parameters.getRawParameterValue(id)->load(),
                  processor->parameters.getRawParameterValue(id)->load())
            << id;
    }

    SequencerPattern source, copied;
    {
        // The edit pattern is read under its mutex. The two locks are taken in separate scopes, so
        // they are never held together.
        std::lock_guard<std::mutex> lock(processor->sequencer.editMutex);
        source = processor->sequencer.editPattern;
    }
    {
        std::lock_guard<std::mutex> lock(clone->sequencer.editMutex);
        copied = clone->sequencer.editPattern;
    }
    // The clone plays at the requested 97 BPM, while the source must remain stopped, as checked at
    // the end of this group.
    EXPECT_TRUE(copied.playing);
    EXPECT_TRUE(copied.enabled);
    EXPECT_EQ(copied.bpm, 97.0);
    EXPECT_EQ(copied.steps[2], 0x1111u);
    EXPECT_EQ(copied.accents[2], 0x0001u);
    EXPECT_EQ(copied.lengths[2], 12);
    EXPECT_EQ(copied.rates[2], 1);
    EXPECT_EQ(copied.swing, 0.6);
    EXPECT_FALSE(source.playing);

    // Stopping reaches only the clone; other processors are left alone.
    processor->stopRenderClone(clone);
    {
        std::lock_guard<std::mutex> lock(clone->sequencer.editMutex);
        EXPECT_FALSE(clone->sequencer.editPattern.playing);
    }
    // A processor of another class, and then a null pointer, must both be accepted without any
    // effect.
    juce::AudioProcessorGraph::AudioGraphIOProcessor other(
        juce::AudioProcessorGraph::AudioGraphIOProcessor::audioOutputNode);
    processor->stopRenderClone(&other);
    processor->stopRenderClone(nullptr);
}

TEST_F(ProcessorTest, RenderClonePlaysItsPatternOfflineWithoutMidi) {
    processor->midiOut = true;
    processor->sequencer.setLane(laneEdit(0, 0x0001));
    auto clone = processor->createRenderClone(120.0);
    // No inputs and two outputs are set before prepareToPlay, so the clone is prepared for the
    // channel count it will render.
    clone->setPlayConfigDetails(0, 2, 44100.0, 512);
    clone->prepareToPlay(44100.0, 512);
    auto& tamboro = dynamic_cast<TamboroProcessor&>(*clone);
    const auto out = renderBlocks(tamboro, 1024, 512);
    EXPECT_TRUE(out.midi.empty());
    // The clone was never started here, so the bd hit proves that it came from createRenderClone
    // already playing.
    EXPECT_NE(tamboro.hitMask.load() & 1, 0);
    EXPECT_GT(*std::max_element(out.left.begin(), out.left.end()), 0.0f);
}
