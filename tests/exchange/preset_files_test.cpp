// Preset and sound files on disk: what a save writes, what a load restores into another
// processor, and every damaged, foreign, newer or hostile file refused with nothing changed.
#include "exchange/FileExchange.h"
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"
#include "exchange/PresetFiles.h"

#include <map>

#include "../support/busy_processor.h"
#include "exchange_fixture.h"

namespace {

using namespace exchange_test;

// A file written and read back through the program's own writer and reader.
juce::MemoryBlock throughDisk(const juce::String& text, const juce::String& name) {
    const auto file = freshFolder("preset files").getChildFile(name);
    // getNumBytesAsUTF8 leaves out the terminating null, so the file ends with the last character
    // of the text.
    EXPECT_TRUE(filehelpers::replaceWithData(file, text.toRawUTF8(), text.getNumBytesAsUTF8()));
    juce::MemoryBlock bytes;
    // The read takes the same size limit as an exchange file, so a text that outgrew
    // maxExchangeFileBytes would fail here rather than in the loading that follows.
    EXPECT_TRUE(filehelpers::readFile(file, bytes, maxExchangeFileBytes));
    return bytes;
}

// The same bytes as throughDisk gives, without the trip through a file, for tests about the
// content alone.
juce::MemoryBlock bytesOf(const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }

// The state a host would store, turned back into XML text so that two states compare as strings
// and a mismatch prints readably. The blob has to be in JUCE's binary XML form, since
// getXmlFromBinary gives a null pointer for anything else.
juce::String stateOf(TamboroProcessor& processor) {
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()))->toString();
}

// Each test writes from source, which SetUp fills with values that differ from lane to lane, and
// loads into target, which stays as constructed. A value that a save or load drops therefore shows
// up as a difference between the two.
class PresetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeBusy(source);
        scrambleParameters(source, 7);
        for (int lane = 0; lane < kNumLanes; ++lane) {
            LaneEdit edit;
            edit.lane = lane;
            // The constant has every third bit set, from bit 0 to bit 63. The shift gives
            // neighbouring lanes different steps: lane 0 has 0, 3, 6 and so on, lane 1 has 2, 5,
            // 8, lane 2 has 1, 4, 7.
            edit.steps = 0x9249249249249249ull >> lane;
            // Masking the steps keeps each accent on a step that is set, and only within steps
            // 0-7, 16-23, 32-39 and 48-55, so accents and steps can't be mistaken for each other.
            edit.accents = edit.steps & 0x00ff00ff00ff00ffull;
            edit.length = 64 - lane;
            edit.rate = lane % 6;
            edit.hasVelocities = true;
            // The remainder plus one stays within 1 to 127 and never gives 0. Lane 2, step 20: 142
            // % 127 = 15, so the velocity is 16.
            for (int k = 0; k < kMaxSteps; ++k) edit.velocities[k] = static_cast<uint8_t>(1 + (k * 7 + lane) % 127);
            source.sequencer.setLane(edit);
        }
        source.sequencer.setSwing(0.62);
        source.sequencer.setAccentAmount(0.8);
    }

    // The order of these members matters: JUCE is initialised before the processors are built and
    // shut down after they are gone, and targetFiles is built on a target that already exists.
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor source, target;
    FileExchange targetFiles{target, nullptr};
};

}  // namespace

TEST_F(PresetFilesTest, PresetCarriesEveryParameterAndThePatternIntoANewProcessor) {
    const auto text = presetToXml(source);
    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ(root->getTagName(), "Quorvane");
    EXPECT_EQ(root->getStringAttribute("format"), "1");
    EXPECT_EQ(root->getStringAttribute("product"), "Tamboro");
    EXPECT_EQ(root->getStringAttribute("kind"), "preset");
    EXPECT_EQ(root->getStringAttribute("version"), "1.4.7");
    // The single child holds the preset itself; a root without it is refused as "Damaged preset"
    // in the table of refusals below.
    EXPECT_EQ(root->getNumChildElements(), 1);

    const auto reply = targetFiles.applyPresetFile(throughDisk(text, "Tamboro preset.tmbrpreset"));
    EXPECT_EQ(replyText(reply), "Loaded");
    // A var holding a number also converts to bool, so the type is checked before the value.
    EXPECT_TRUE(reply["reload"].isBool() && static_cast<bool>(reply["reload"]));

    // The new processor's preset is the old one's: all 148 parameters besides "fill", every
    // lane's steps, accents, velocities, length and rate, swing, accent amount, mutes and fills.
    EXPECT_EQ(presetText(target), presetText(source));
    // Values are read from the live processors as well, because a parameter missing from both
    // texts would leave the texts equal.
    for (auto* parameter : source.getParameters()) {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        if (id != "fill") EXPECT_EQ(plain(target, id), plain(source, id)) << id;
    }
    const auto a = editPattern(source), b = editPattern(target);
    for (int lane = 0; lane < kNumLanes; ++lane) {
        EXPECT_EQ(a.steps[lane], b.steps[lane]);
        EXPECT_EQ(a.accents[lane], b.accents[lane]);
        EXPECT_EQ(a.lengths[lane], b.lengths[lane]);
        EXPECT_EQ(a.rates[lane], b.rates[lane]);
    }
}

TEST_F(PresetFilesTest, SoundGoesToTheVoiceItNamesAndChangesNothingElse) {
    const auto text = soundToXml(source, 1);
    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("kind"), "sound");
    EXPECT_EQ(root->getStringAttribute("voice"), "sd");
    EXPECT_EQ(root->getStringAttribute("name"), "Snare Drum");
    juce::StringArray ids;
    for (const auto* param : root->getChildWithTagNameIterator("PARAM")) {
        ids.add(param->getStringAttribute("id"));
        EXPECT_FALSE(param->getStringAttribute("value").containsChar('.')) << "whole values are integers";
        EXPECT_TRUE(param->hasAttribute("text"));
    }
    // StringArray equality includes the order, so the file has to list the voice's parameters
    // exactly as getVoiceParameterIds does.
    EXPECT_EQ(ids, target.getVoiceParameterIds(1));
    // An index that names no voice, past the end or negative, gives an empty text.
    EXPECT_EQ(soundToXml(source, 14), "");
    EXPECT_EQ(soundToXml(source, -1), "");

    // The page shows the bass drum; the snare file changes the snare and nothing else.
    std::map<juce::String, float> before;
    for (auto* parameter : target.getParameters()) {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        before[id] = plain(target, id);
    }
    // The snare's new values change the text as a whole, so only the part from the SEQUENCER tag
    // to the end is kept for comparison.
    const auto pattern = presetText(target).fromFirstOccurrenceOf("<SEQUENCER", true, false);
    const auto reply = targetFiles.applySoundFile(throughDisk(text, "Tamboro Snare Drum.tmbrsound"));
    EXPECT_EQ(replyText(reply), "Loaded");
    EXPECT_EQ(static_cast<int>(reply["voice"]), 1);
    // Parameters listed in the file must now have the source's value, and the others the value
    // they had before the load.
    for (const auto& [id, value] : before)
        EXPECT_EQ(plain(target, id), ids.contains(id) ? plain(source, id) : value) << id;
    EXPECT_EQ(presetText(target).fromFirstOccurrenceOf("<SEQUENCER", true, false), pattern);
}

TEST_F(PresetFilesTest, LaterValueOfARepeatedParameterWins) {
    const auto sound = soundToXml(source, 0);
    auto root = juce::parseXML(sound);
    // createNewChildElement appends, so this PARAM comes after the ones soundToXml wrote, and its
    // 3 is the later value.
    auto* extra = root->createNewChildElement("PARAM");
    extra->setAttribute("id", "bd_tune");
    extra->setAttribute("value", 3);
    EXPECT_EQ(replyText(targetFiles.applySoundFile(bytesOf(root->toString()))), "Loaded");
    EXPECT_EQ(plain(target, "bd_tune"), 3.0f);
}

// Every refusal leaves the instrument exactly as it was.
TEST_F(PresetFilesTest, DamagedForeignNewerAndHostileFilesAreRefusedWithTheirTexts) {
    const auto preset = presetToXml(source);
    const auto sound = soundToXml(source, 1);
    const auto edited = [](juce::String text, const char* from, const juce::String& to) {
        // Without a match the replacement returns the text unchanged, and the row would test an
        // intact file.
        EXPECT_TRUE(text.contains(from)) << from;
        return text.replaceFirstOccurrenceOf(from, to);
    };
    // A null value removes the attribute. Only direct children of the root are searched, which is
    // where a sound file keeps its PARAM elements.
    const auto withValue = [](const juce::String& text, const char* id, const char* value) {
        auto root = juce::parseXML(text);
        auto* param = root->getChildByAttribute("id", id);
        if (value == nullptr) param->removeAttribute("value");
        else param->setAttribute("value", value);
        return root->toString();
    };
    const auto withAttribute = [](const juce::String& text, const char* name, const char* value) {
        auto root = juce::parseXML(text);
        if (value == nullptr) root->removeAttribute(name);
        else root->setAttribute(name, value);
        return root->toString();
    };
    // nested(2) puts <a><a></a></a> inside a root with valid attributes, so depth is what such a
    // file tests.
    const auto nested = [](int depth) {
        juce::String open, close;
        for (int i = 0; i < depth; ++i) {
            open << "<a>";
            close << "</a>";
        }
        return "<Quorvane format=\"1\" product=\"Tamboro\" kind=\"preset\">" + open + close + "</Quorvane>";
    };
    // Entity c expands to 8 times b, b to 8 times a, and a to 10 characters: 640 in all. The
    // root's own attributes are valid.
    const juce::String laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE Quorvane [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><Quorvane format=\"1\" product=\"Tamboro\" "
        "kind=\"preset\">&c;</Quorvane>";
    // Both values are plain numbers, but neither id belongs to the voice "sd" that the file names.
    juce::String otherVoiceOnly =
        "<Quorvane format=\"1\" product=\"Tamboro\" kind=\"sound\" voice=\"sd\">"
        "<PARAM id=\"bd_tune\" value=\"3\"/><PARAM id=\"hh_decay\" value=\"3\"/></Quorvane>";
    juce::MemoryBlock binary;
    // The length is given explicitly because the first byte is a null; the result is 16384 bytes.
    for (int i = 0; i < 4096; ++i) binary.append("\x00\xff\x13\x80", 4);

    struct Row {
        const char* what;
        bool asPreset;  // opened by "presetLoad", else by "soundLoad"
        juce::MemoryBlock bytes;
        const char* msg;
    };
    // The expected texts follow an order of checks. A file that can't be parsed, or has the wrong
    // product, kind or voice, is "Not a Tamboro ...", which includes a preset cut in half. Then a
    // format above 1 is "newer", even one too large for 64 bits, while a missing, zero, negative
    // or non-numeric one is "Damaged". Bad contents come last. The sd_pan row has valid values
    // elsewhere, so nothing may be applied until the whole file has been checked.
    const Row rows[] = {
        {"empty preset", true, {}, "Not a Tamboro preset"},
        {"binary preset", true, binary, "Not a Tamboro preset"},
        {"kit file", true, bytesOf(kitfiles::toJson("Dry", {{"bd_tune", 64.0f}})), "Not a Tamboro preset"},
        {"sound as preset", true, bytesOf(sound), "Not a Tamboro preset"},
        {"product case", true, bytesOf(withAttribute(preset, "product", "tamboro")), "Not a Tamboro preset"},
        {"other product", true, bytesOf(withAttribute(preset, "product", "Marimbo")), "Not a Tamboro preset"},
        {"format 2", true, bytesOf(withAttribute(preset, "format", "2")), "Made by a newer Tamboro"},
        {"format huge", true, bytesOf(withAttribute(preset, "format", "99999999999999999999")),
         "Made by a newer Tamboro"},
        {"format missing", true, bytesOf(withAttribute(preset, "format", nullptr)), "Damaged preset"},
        {"format 0", true, bytesOf(withAttribute(preset, "format", "0")), "Damaged preset"},
        {"format negative", true, bytesOf(withAttribute(preset, "format", "-2147483648")), "Damaged preset"},
        {"format text", true, bytesOf(withAttribute(preset, "format", "one")), "Damaged preset"},
        {"no preset element", true,
         bytesOf("<Quorvane format=\"1\" product=\"Tamboro\" kind=\"preset\" version=\"1.4.7\"/>"), "Damaged preset"},
        {"parameter missing", true, bytesOf(edited(preset, "<PARAM id=\"bd_tune\"", "<OTHER id=\"bd_tune\"")),
         "Damaged preset"},
        {"truncated preset", true, bytesOf(preset.substring(0, preset.length() / 2)), "Not a Tamboro preset"},
        {"entity expansion", true, bytesOf(laughs), "Not a Tamboro preset"},
        {"deep nesting", true, bytesOf(nested(100000)), "Not a Tamboro preset"},
        {"empty sound", false, {}, "Not a Tamboro sound"},
        {"preset as sound", false, bytesOf(preset), "Not a Tamboro sound"},
        {"sound format 2", false, bytesOf(withAttribute(sound, "format", "2")), "Made by a newer Tamboro"},
        {"sound format missing", false, bytesOf(withAttribute(sound, "format", nullptr)), "Damaged sound"},
        {"unknown voice", false, bytesOf(withAttribute(sound, "voice", "zz")), "Not a Tamboro sound"},
        {"voice case", false, bytesOf(withAttribute(sound, "voice", "SD")), "Not a Tamboro sound"},
        {"another voice's parameters", false, bytesOf(otherVoiceOnly), "Not a Tamboro sound"},
        {"value above range after good ones", false, bytesOf(withValue(sound, "sd_pan", "128")), "Damaged sound"},
        {"value below range", false, bytesOf(withValue(sound, "sd_tune", "-1")), "Damaged sound"},
        {"value not a number", false, bytesOf(withValue(sound, "sd_tune", "x")), "Damaged sound"},
        {"value with trailing text", false, bytesOf(withValue(sound, "sd_tune", "12abc")), "Damaged sound"},
        {"value infinite", false, bytesOf(withValue(sound, "sd_tune", "1e999")), "Damaged sound"},
        {"value not finite", false, bytesOf(withValue(sound, "sd_tune", "nan")), "Damaged sound"},
        {"value missing", false, bytesOf(withValue(sound, "sd_tune", nullptr)), "Damaged sound"},
        {"entity expansion sound", false, bytesOf(laughs.replace("preset", "sound")), "Not a Tamboro sound"},
    };

    // Taken once for all rows: they share one target, so a change made by any row fails the
    // comparison.
    const auto before = stateOf(target);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto reply =
            row.asPreset ? targetFiles.applyPresetFile(row.bytes) : targetFiles.applySoundFile(row.bytes);
        EXPECT_EQ(replyText(reply), row.msg);
        // An accepted file's reply also carries "reload" or "voice"; a refusal must have neither.
        EXPECT_EQ(reply.getDynamicObject()->getProperties().size(), 1) << "only the message";
        EXPECT_EQ(stateOf(target), before);
    }
}

TEST_F(PresetFilesTest, RootTagIsReadIgnoringCase) {
    // The opening tag is matched without its ">" because attributes follow it, and the closing tag
    // needs its own replacement because of the slash. Only the tag name may vary in case:
    // "tamboro" as product and "SD" as voice are refused above.
    auto text = presetToXml(source).replace("<Quorvane", "<QUORVANE").replace("</Quorvane>", "</QUORVANE>");
    EXPECT_EQ(replyText(targetFiles.applyPresetFile(bytesOf(text))), "Loaded");
    EXPECT_EQ(presetText(target), presetText(source));
}
