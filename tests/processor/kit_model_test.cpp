// The kit model: factory kits, the edited flag, stepping, the user library
// (save, delete, import) and finding the kit after a state load.
#include <cmath>
#include <limits>

#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// These are non-fatal checks, so one call reports each field that differs and the calling test
// goes on. A failure is located in this helper, which is why the loops that call it set a
// SCOPED_TRACE naming the case.
void expectKit(const KitInfo& kit, const char* source, const char* name, bool edited) {
    EXPECT_EQ(kit.source, source);
    EXPECT_EQ(kit.name, name);
    EXPECT_EQ(kit.edited, edited);
}

// Returns NaN for an id that is not in the list. NaN equals nothing, itself included, so an
// EXPECT_EQ on a misspelt or missing id fails even when both sides are missing. To check that an
// id is absent, use std::isnan.
float valueOf(const std::vector<KitValue>& values, const char* id) {
    for (const auto& entry : values)
        if (entry.id == id) return entry.value;
    return std::numeric_limits<float>::quiet_NaN();
}

// Works on its own copy, so the caller's list keeps its values. An id that is not found gives back
// an unchanged copy, and the value is stored as given, without clamping.
std::vector<KitValue> withValue(std::vector<KitValue> values, const char* id, float value) {
    for (auto& entry : values)
        if (entry.id == id) entry.value = value;
    return values;
}

// The order is part of what is tested: it is the order in which stepKit(1) visits the factory
// kits.
const char* const kFactoryNames[] = {"Factory Tamboro", "Dry Room", "Tape Disco", "Bossa Night", "Iron Rhythm"};

}  // namespace

TEST_F(StateTest, NewProcessorPlaysFactoryTamboroUnedited) {
    expectKit(processor->getKitInfo(), "factory", "Factory Tamboro", false);
    const auto values = processor->getCurrentKitValues();
    // Fatal on purpose: front() and back() below must not run on an empty list.
    ASSERT_EQ(values.size(), 128u);
    EXPECT_EQ(values.front().id, "bd_tune");
    EXPECT_EQ(values.back().id, "dly_pp");
    // Rhythm selection and the note map are not part of a kit, so loading a kit cannot change them
    // through these values.
    for (const auto& entry : values)
        EXPECT_TRUE(entry.id != "rhy_mode" && entry.id != "rhy_ab" && entry.id != "rhy_style" &&
                    entry.id != "rhy_style2" && entry.id != "note_map")
            << entry.id;
    // Row 0 doubles as the set of defaults; other tests here compare against it for that reason.
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(values, processor->getFactoryKitValues(0)));
}

TEST_F(StateTest, OnlyKitParametersMakeTheKitEdited) {
    // The values are not put back between rounds, so each check also covers the ids set before it.
    for (const char* id :
         {"rhy_style", "rhy_mode", "rhy_ab", "rhy_style2", "note_map", "mute_bd", "fill", "fill_every"}) {
        setRaw(*processor, id, 1.0f);
        EXPECT_FALSE(processor->getKitInfo().edited) << id;
    }
    setRaw(*processor, "bd_decay", 45.0f);
    EXPECT_TRUE(processor->getKitInfo().edited);
    // The edited flag comes from comparing with the kit, not from remembering that something was
    // touched: 44 is the kit's own bd_decay, so going 44, 45, 44 ends unedited.
    setRaw(*processor, "bd_decay", 44.0f);
    EXPECT_FALSE(processor->getKitInfo().edited);
}

TEST_F(StateTest, FactoryKitsOverlayTheirEntriesOnTheDefaults) {
    // Rows 0 to 4 are the factory kits. Row 1 with bd_tune 64 shows the same value as the
    // defaults, while the other entries of rows 1 to 4 pin values of the kits themselves.
    const struct {
        int row;
        const char* id;
        float value;
    } cases[] = {
        {0, "bd_decay", 44}, {1, "bd_decay", 30},    {1, "comp", 40},       {1, "bd_tune", 64},
        {2, "bd_tune", 58},  {2, "dly_time", 7},     {2, "dly_pp", 1},      {2, "volume", 98},
        {3, "bd_decay", 36}, {3, "rev_decay", 100},  {3, "vel_depth", 100}, {3, "volume", 104},
        {4, "bd_tune", 60},  {4, "sd_dist_type", 6}, {4, "mb_pan", 82},     {4, "volume", 76},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(processor->getFactoryKitValues(c.row), c.id), c.value) << c.row << c.id;
    // Every row is a full set of 128 values, not just its differences, so a loaded kit leaves
    // nothing of the previous one behind. Rows just outside 0 to 4 give an empty list.
    for (int row = 0; row < 5; ++row) EXPECT_EQ(processor->getFactoryKitValues(row).size(), 128u);
    EXPECT_TRUE(processor->getFactoryKitValues(5).empty());
    EXPECT_TRUE(processor->getFactoryKitValues(-1).empty());
}

TEST_F(StateTest, LoadingAFactoryKitSetsOnlyTheChangedParametersAsGestures) {
    // Created before the load so that it records the load's changes.
    ParameterLog log(*processor);
    EXPECT_EQ(processor->loadKit("factory", "Dry Room"), "");
    // A new processor holds the defaults, so 24 is the number of the 128 kit parameters in which
    // Dry Room differs from them. A change to that kit's values or to the defaults can change this
    // count.
    EXPECT_EQ(log.gestures.size(), 24);
    EXPECT_TRUE(log.gestures.contains("comp"));
    expectKit(processor->getKitInfo(), "factory", "Dry Room", false);
    EXPECT_EQ(raw(*processor, "hh_pan"), 74.0f);

    // Now two kinds of difference are present: a hand edit (bd_tune 3) and what Dry Room set
    // (hh_pan 74). Loading the factory kit has to undo both.
    setRaw(*processor, "bd_tune", 3.0f);
    EXPECT_EQ(processor->loadKit("factory", "Factory Tamboro"), "");
    const auto defaults = processor->getFactoryKitValues(0);
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(processor->getCurrentKitValues(), defaults));
    EXPECT_EQ(raw(*processor, "bd_tune"), 64.0f);
    EXPECT_EQ(raw(*processor, "hh_pan"), valueOf(defaults, "hh_pan"));
    expectKit(processor->getKitInfo(), "factory", "Factory Tamboro", false);
}

TEST_F(StateTest, FailedLoadsChangeNeitherSoundNorKit) {
    // Starts from a kit other than the default and with an edit on it, so that a failed load which
    // fell back to the defaults or cleared the edited flag would show.
    ASSERT_EQ(processor->loadKit("factory", "Tape Disco"), "");
    setRaw(*processor, "bd_tune", 5.0f);
    const auto before = processor->getCurrentKitValues();
    // Factory names must match in case, unlike user kit names, which are found in any case.
    EXPECT_EQ(processor->loadKit("factory", "tape disco"), "Kit not found");
    EXPECT_EQ(processor->loadKit("factory", "Nowhere"), "Kit not found");
    EXPECT_EQ(processor->loadKit("user", "Nowhere"), "Kit not found");
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(processor->getCurrentKitValues(), before));
    expectKit(processor->getKitInfo(), "factory", "Tape Disco", true);
}

TEST_F(StateTest, SteppingWalksFactoryKitsThenUserKitsAndWraps) {
    // Only the sign of the direction counts. From Dry Room, 5 moves a single step on to Tape
    // Disco, just as 1 does, and 0 moves back to Factory Tamboro as a negative direction would.
    const struct {
        const char* source;
        const char* name;
        int direction;
        const char* expected;
    } withoutUserKits[] = {
        {"factory", "Iron Rhythm", 1, "Factory Tamboro"}, {"factory", "Factory Tamboro", -1, "Iron Rhythm"},
        {"factory", "Dry Room", 1, "Tape Disco"},         {"factory", "Dry Room", 5, "Tape Disco"},
        {"factory", "Dry Room", 0, "Factory Tamboro"},
    };
    for (const auto& c : withoutUserKits) {
        SCOPED_TRACE(juce::String(c.name) + " " + juce::String(c.direction));
        ASSERT_EQ(processor->loadKit(c.source, c.name), "");
        EXPECT_EQ(processor->stepKit(c.direction), "");
        EXPECT_EQ(processor->getKitInfo().name, c.expected);
    }

    // The names tell number order from text order: compared by character, "Kit 10" comes before
    // "Kit 2", but stepping must give 2 and then 10. Writing 10 first keeps the order of creation
    // from giving the expected result.
    writeKit("Kit 10", withValue(processor->getFactoryKitValues(0), "bd_tune", 10));
    writeKit("Kit 2", withValue(processor->getFactoryKitValues(0), "bd_tune", 2));
    // The ring is now the five factory kits, Kit 2, Kit 10 and back to Factory Tamboro; the cases
    // cover both joins in both directions.
    const struct {
        const char* source;
        const char* name;
        int direction;
        const char* expectedSource;
        const char* expected;
    } withUserKits[] = {
        {"factory", "Factory Tamboro", -1, "user", "Kit 10"},
        {"factory", "Iron Rhythm", 1, "user", "Kit 2"},
        {"user", "Kit 2", 1, "user", "Kit 10"},
        {"user", "Kit 10", 1, "factory", "Factory Tamboro"},
        {"user", "Kit 2", -1, "factory", "Iron Rhythm"},
    };
    for (const auto& c : withUserKits) {
        SCOPED_TRACE(juce::String(c.name) + " " + juce::String(c.direction));
        ASSERT_EQ(processor->loadKit(c.source, c.name), "");
        EXPECT_EQ(processor->stepKit(c.direction), "");
        expectKit(processor->getKitInfo(), c.expectedSource, c.expected, false);
        // Checks that the step loaded the sound too, not just the name.
        if (juce::String(c.expected) == "Kit 10") {
            EXPECT_EQ(raw(*processor, "bd_tune"), 10.0f);
        }
    }
}

TEST_F(StateTest, SteppingFromACustomKitStartsAtEitherEnd) {
    writeKit("Zed", withValue(processor->getFactoryKitValues(0), "bd_tune", 1));
    // A custom kit counts as edited even though the sound here is still that of the defaults.
    processor->setKitState("custom", "Custom", nullptr, false);
    expectKit(processor->getKitInfo(), "custom", "Custom", true);
    // A custom kit has no place in the ring, so a step forward enters at its first kit and a step
    // back at its last, which is the user kit Zed.
    EXPECT_EQ(processor->stepKit(1), "");
    expectKit(processor->getKitInfo(), "factory", "Factory Tamboro", false);

    // Set again because the step above replaced the custom kit with a factory one.
    processor->setKitState("custom", "Custom", nullptr, false);
    EXPECT_EQ(processor->stepKit(-1), "");
    expectKit(processor->getKitInfo(), "user", "Zed", false);
    EXPECT_EQ(raw(*processor, "bd_tune"), 1.0f);
}

TEST_F(StateTest, ClampingGivesOneWholeValuePerKitParameter) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    // Covers, in turn: a repeated id (the last value, 20, wins), values above and below the range,
    // values that are not finite, rounding on both sides of a half, a parameter with a smaller
    // range, and three ids that must be ignored: an unknown one, one outside the kit and one in
    // the wrong case.
    const std::vector<KitValue> input = {
        {"bd_tune", 10.0f},     {"bd_tune", 20.0f},    {"sd_tune", 300.0f}, {"rs_tune", -4.0f},
        {"hh_tune", nan},       {"cy_tune", infinity}, {"ma_tune", 63.5f},  {"cl_tune", 63.4f},
        {"bd_dist_type", 9.0f}, {"nonsense", 5.0f},    {"rhy_style", 3.0f}, {"BD_DECAY", 1.0f},
    };
    const auto clamped = processor->clampKitValues(input);
    ASSERT_EQ(clamped.size(), 128u);
    const auto defaults = processor->getFactoryKitValues(0);
    // NaN and infinity give the default; infinity is not clamped to 127 as 300 is. 63.5 rounds up
    // to 64 and 63.4 down to 63. bd_decay keeps its default because "BD_DECAY" does not match it.
    const struct {
        const char* id;
        float value;
    } expected[] = {
        {"bd_tune", 20},
        {"sd_tune", 127},
        {"rs_tune", 0},
        {"hh_tune", valueOf(defaults, "hh_tune")},
        {"cy_tune", valueOf(defaults, "cy_tune")},
        {"ma_tune", 64},
        {"cl_tune", 63},
        {"bd_dist_type", 6},
        {"bd_decay", valueOf(defaults, "bd_decay")},
    };
    for (const auto& e : expected) EXPECT_EQ(valueOf(clamped, e.id), e.value) << e.id;
    // The result follows the order of the defaults, whatever the order of the input.
    for (size_t i = 0; i < clamped.size(); ++i) EXPECT_EQ(clamped[i].id, defaults[i].id);
    EXPECT_TRUE(std::isnan(valueOf(clamped, "rhy_style")));
}

TEST_F(StateTest, UserKitFileValuesAreClampedWhenLoaded) {
    // The file repeats bd_tune, goes over the range with sd_tune and leaves out the other
    // parameters. Loading gives 30 (the later entry), 127 (clamped from 300) and the defaults,
    // such as 44 for bd_decay.
    kitsFolder.getChildFile("Odd.kit").replaceWithText(
        "{\"format\": \"quorvane-kit\", \"version\": 1, \"product\": \"Tamboro\", \"name\": \"Odd\",\n"
        " \"params\": {\"bd_tune\": 10, \"sd_tune\": 300, \"bd_tune\": 30}}\n");
    // Asked for in lower case, the kit is found and reported in its stored spelling.
    EXPECT_EQ(processor->loadKit("user", "odd"), "");
    expectKit(processor->getKitInfo(), "user", "Odd", false);
    EXPECT_EQ(raw(*processor, "bd_tune"), 30.0f);
    EXPECT_EQ(raw(*processor, "sd_tune"), 127.0f);
    EXPECT_EQ(raw(*processor, "bd_decay"), 44.0f);
}

TEST_F(StateTest, SavingStoresTheCurrentSoundAsAUserKit) {
    // Nothing usable is left of a name made of dots and spaces, so the save is refused before a
    // file is written.
    EXPECT_EQ(processor->saveKit(" .. "), "Name the kit");
    EXPECT_TRUE(kitsFolder.findChildFiles(juce::File::findFiles, false).isEmpty());

    setRaw(*processor, "bd_tune", 99.0f);
    // The colon becomes a hyphen, and the processor reports the name as stored, not as typed.
    EXPECT_EQ(processor->saveKit("My:Kit"), "");
    expectKit(processor->getKitInfo(), "user", "My-Kit", false);
    // Reads the kit back from the folder, so the check does not rest on what the processor holds
    // in memory.
    const auto kit = kitfiles::load(processor->kitsFolder, "My-Kit");
    EXPECT_EQ(kit.error, "");
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(kit.values, processor->getCurrentKitValues()));
}

TEST_F(StateTest, DeletingTheCurrentUserKitLeavesACustomKit) {
    writeKit("Keeper", withValue(processor->getFactoryKitValues(0), "bd_tune", 7));
    ASSERT_EQ(processor->loadKit("user", "Keeper"), "");
    EXPECT_EQ(processor->deleteKit("Nowhere"), "Can't delete the kit");
    expectKit(processor->getKitInfo(), "user", "Keeper", false);

    // Deleting ignores case as loading does. The sound stays as it was (bd_tune is still 7), but
    // no stored kit stands behind it any more, so it becomes an edited custom kit.
    EXPECT_EQ(processor->deleteKit("KEEPER"), "");
    EXPECT_FALSE(kitsFolder.getChildFile("Keeper.kit").exists());
    expectKit(processor->getKitInfo(), "custom", "Custom", true);
    EXPECT_EQ(raw(*processor, "bd_tune"), 7.0f);
    EXPECT_EQ(processor->deleteKit("Keeper"), "Can't delete the kit");
}

TEST_F(StateTest, DeletingAnotherKitKeepsTheCurrentOne) {
    writeKit("Other", withValue(processor->getFactoryKitValues(0), "bd_tune", 7));
    EXPECT_EQ(processor->deleteKit("Other"), "");
    expectKit(processor->getKitInfo(), "factory", "Factory Tamboro", false);
}

TEST_F(StateTest, ImportingADifferentKitOfATakenNameNumbersIt) {
    const auto mine = withValue(processor->getFactoryKitValues(0), "bd_tune", 1);
    writeKit("Groove", mine);
    juce::String stored;

    // The name comes from the file's contents: "Groove" is taken, so the numbering starts at 2.
    // The third import below finds both names taken by different sounds and gets 3.
    EXPECT_EQ(processor->importKitFile("groove.kit", kitFileBytes("Groove", processor->getFactoryKitValues(2)), stored),
              "");
    EXPECT_EQ(stored, "Groove 2");
    expectKit(processor->getKitInfo(), "user", "Groove 2", false);
    EXPECT_EQ(raw(*processor, "volume"), 98.0f);

    EXPECT_EQ(processor->importKitFile("groove.kit", kitFileBytes("Groove", processor->getFactoryKitValues(3)), stored),
              "");
    EXPECT_EQ(stored, "Groove 3");
    // The kit that held the name first must not be overwritten by either import.
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(kitfiles::load(processor->kitsFolder, "Groove").values, mine));

    // The suffix replaces the end of a name that would grow past 40 characters.
    const juce::String longName = "Late night session at the old garages AB";
    // Guards the case below, which needs a name of exactly the longest length.
    ASSERT_EQ(longName.length(), 40);
    writeKit(longName, mine);
    EXPECT_EQ(processor->importKitFile("x.kit", kitFileBytes(longName, processor->getFactoryKitValues(4)), stored), "");
    // Adding " 2" to 40 characters would give 42, so the name is cut to 38. That cut ends in a
    // space, which is dropped too, leaving 37 characters plus the suffix: 39 in all.
    EXPECT_EQ(stored, "Late night session at the old garages 2");
}

TEST_F(StateTest, ImportingTheSameKitAgainLoadsTheStoredOne) {
    const auto values = withValue(processor->getFactoryKitValues(1), "sd_tune", 3);
    juce::String stored;
    EXPECT_EQ(processor->importKitFile("a.kit", kitFileBytes("Same Old", values), stored), "");
    EXPECT_EQ(stored, "Same Old");
    // Moves away from the imported kit, so the checks at the end can pass only if the second
    // import loads it again.
    ASSERT_EQ(processor->loadKit("factory", "Factory Tamboro"), "");

    // Cleared so that the name left by the first import cannot satisfy the check.
    stored = {};
    EXPECT_EQ(processor->importKitFile("b.kit", kitFileBytes("same old", values), stored), "");
    EXPECT_EQ(stored, "Same Old");
    // Same name apart from case and same values: no second or numbered kit is added, and the first
    // spelling stays.
    EXPECT_EQ(kitfiles::listNames(processor->kitsFolder), juce::StringArray({"Same Old"}));
    expectKit(processor->getKitInfo(), "user", "Same Old", false);
    EXPECT_EQ(raw(*processor, "sd_tune"), 3.0f);
}

TEST_F(StateTest, ImportedPresetIsNamedAfterItsFile) {
    // A second processor makes the preset, so this one still has the default sound and the import
    // has to change it.
    auto source = makeProcessor();
    ASSERT_EQ(source->loadKit("factory", "Iron Rhythm"), "");
    juce::XmlElement file("Quorvane");
    file.setAttribute("format", 1);
    file.setAttribute("product", "Tamboro");
    file.setAttribute("kind", "preset");
    // The parent element takes ownership of the child, hence release().
    file.addChildElement(source->createPresetXml().release());
    const auto text = file.toString();

    juce::String stored;
    // The folder part is removed although it uses backslashes, and the extension is recognised in
    // upper case.
    EXPECT_EQ(processor->importKitFile("C:\\presets\\Deep Night.TMBRPRESET",
                                       juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()), stored),
              "");
    EXPECT_EQ(stored, "Deep Night");
    expectKit(processor->getKitInfo(), "user", "Deep Night", false);
    EXPECT_TRUE(TamboroProcessor::kitValuesEqual(processor->getCurrentKitValues(), source->getFactoryKitValues(4)));

    // This file name is nothing but the extension, so a fallback name is used. The sound equals
    // that of Deep Night, but an equal sound under another name is still stored as a kit of its
    // own.
    EXPECT_EQ(processor->importKitFile("/home/u/.tmbrpreset",
                                       juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()), stored),
              "");
    EXPECT_EQ(stored, "Imported kit");
}

TEST_F(StateTest, UnreadableImportChangesNothing) {
    // With an edit in place, a reset to the defaults would be noticed as well as a partly loaded
    // kit.
    setRaw(*processor, "bd_tune", 3.0f);
    // A marker: a failed import must leave the output name as it was.
    juce::String stored = "untouched";
    const juce::String notJson = "not a kit";
    EXPECT_EQ(processor->importKitFile("x.kit", juce::MemoryBlock(notJson.toRawUTF8(), notJson.length()), stored),
              "Not a kit file");
    EXPECT_EQ(
        processor->importKitFile("x.tmbrpreset", juce::MemoryBlock(notJson.toRawUTF8(), notJson.length()), stored),
        "Not a kit file");
    EXPECT_EQ(stored, "untouched");
    EXPECT_TRUE(kitfiles::listNames(processor->kitsFolder).isEmpty());
    EXPECT_EQ(raw(*processor, "bd_tune"), 3.0f);
    expectKit(processor->getKitInfo(), "factory", "Factory Tamboro", true);
}

TEST_F(StateTest, StateLoadIdentifiesTheKitFromTheSound) {
    auto source = makeProcessor();
    ASSERT_EQ(source->loadKit("factory", "Tape Disco"), "");
    auto state = stateXml(*source);
    // Without a saved source, the kit has to be found by comparing the loaded sound with the known
    // kits.
    state->removeAttribute("kitSrc");
    loadXml(*processor, *state);
    expectKit(processor->getKitInfo(), "factory", "Tape Disco", false);

    // One parameter away from factory row 3, so that the stored user kit is the one that matches.
    const auto user = withValue(processor->getFactoryKitValues(3), "lc_pan", 1);
    writeKit("Late Set", user);
    source->applyKitValues(user);
    state = stateXml(*source);
    state->setAttribute("kitSrc", "user");
    state->setAttribute("kitName", "");
    loadXml(*processor, *state);
    expectKit(processor->getKitInfo(), "user", "Late Set", false);

    // With lc_pan at 2 the sound matches neither the factory row nor Late Set, and the unknown
    // source gives no help, so the result is a custom kit.
    source->applyKitValues(withValue(user, "lc_pan", 2));
    state = stateXml(*source);
    state->setAttribute("kitSrc", "mystery");
    loadXml(*processor, *state);
    expectKit(processor->getKitInfo(), "custom", "Custom", true);
}

TEST_F(StateTest, StateLoadRestoresTheSavedKitIdentity) {
    writeKit("Saved", withValue(processor->getFactoryKitValues(0), "bd_tune", 9));
    struct Case {
        const char* source;
        const char* name;
        int edited;
        const char* expectedSource;
        const char* expectedName;
        bool expectedEdited;
    };
    // The saved sound is Factory Tamboro with bd_tune at 20 in every case.
    const Case cases[] = {
        {"factory", "Dry Room", 0, "factory", "Dry Room", true}, {"factory", "dry room", 0, "custom", "Custom", true},
        {"custom", "Anything", 0, "custom", "Custom", true},     {"user", "saved", 0, "user", "Saved", true},
        {"user", "Gone:Kit", 1, "user", "Gone-Kit", true},       {"user", "Gone:Kit", 0, "user", "Gone-Kit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.source) + " " + c.name);
        // The source is new for each case, but the receiving processor is reused, so each load
        // must replace the identity left by the one before.
        auto source = makeProcessor();
        setRaw(*source, "bd_tune", 20.0f);
        auto state = stateXml(*source);
        state->setAttribute("kitSrc", c.source);
        state->setAttribute("kitName", c.name);
        state->setAttribute("kitEdited", c.edited);
        loadXml(*processor, *state);
        expectKit(processor->getKitInfo(), c.expectedSource, c.expectedName, c.expectedEdited);
    }

    // A missing user kit takes the loaded sound as its reference.
    setRaw(*processor, "bd_tune", 21.0f);
    // Goes on from the last case, the missing kit with flag 0, so that case must stay last. Its
    // reference is the loaded sound with bd_tune at 20: 21 counts as edited and 20 does not.
    EXPECT_TRUE(processor->getKitInfo().edited);
    setRaw(*processor, "bd_tune", 20.0f);
    EXPECT_FALSE(processor->getKitInfo().edited);

    // A user kit that is still there is the reference, not the loaded sound.
    auto state = stateXml(*processor);
    state->setAttribute("kitSrc", "user");
    state->setAttribute("kitName", "Saved");
    loadXml(*processor, *state);
    // The loaded sound has bd_tune at 20 but the stored kit has 9, so setting 9 must clear the
    // edited flag.
    setRaw(*processor, "bd_tune", 9.0f);
    expectKit(processor->getKitInfo(), "user", "Saved", false);
}

TEST_F(StateTest, FactoryNamesInStepOrder) {
    // Starts at the last factory kit so that the first step wraps round to the first name. This
    // needs an empty user library, since user kits would come in between.
    ASSERT_EQ(processor->loadKit("factory", kFactoryNames[4]), "");
    for (const char* name : kFactoryNames) {
        EXPECT_EQ(processor->stepKit(1), "");
        EXPECT_EQ(processor->getKitInfo().name, name);
    }
}
