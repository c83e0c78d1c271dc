// A state that fails any check is ignored whole: parameters, pattern, editor
// sizes, output options and kit stay exactly as they were.
#include <algorithm>
#include <functional>
#include <utility>

#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// Feeds damaged documents and blobs to a processor that already has a state of its own, then
// compares it with a snapshot taken beforehand. Document tests copy the good fixture, apply one
// Mutation and load the result; blob tests spoil the bytes or the text around it. One processor
// serves all rows of a test, so a row that slips through also makes the following rows fail. Other
// tests load the untouched fixture and tolerated variations, without which a loader that refuses
// everything would pass.
constexpr int kJuceXmlMagic = 0x21324356;  // JUCE's binary XML envelope

using Mutation = std::function<void(juce::XmlElement&)>;

struct Rejected {
    const char* name;
    Mutation mutate;
};

// The closure copies the two pointers, not the characters, so the text must still exist when the
// mutation runs. A null text removes the attribute.
Mutation sequencerAttribute(const char* name, const char* text) {
    return [=](juce::XmlElement& state) {
        if (text != nullptr) sequencerOf(state)->setAttribute(name, text);
        else sequencerOf(state)->removeAttribute(name);
    };
}

Mutation paramValue(const char* id, const char* text) {
    return [=](juce::XmlElement& state) {
        if (text != nullptr) paramOf(state, id)->setAttribute("value", text);
        else paramOf(state, id)->removeAttribute("value");
    };
}

// The document takes ownership of the new element. Inserting at the front leaves SEQUENCER last
// and puts the added element ahead of one with the same id.
Mutation addParam(const char* id, const char* value) {
    return [=](juce::XmlElement& state) {
        auto* param = new juce::XmlElement("PARAM");
        param->setAttribute("id", id);
        param->setAttribute("value", value);
        state.insertChildElement(param, 0);
    };
}

// Builds count pairs of hex digits, all 6e (110) except the one at index at. velocities("00", 5,
// 64) gives 128 digits, with zeros as digits 10 and 11 counted from 0.
juce::String velocities(const char* pair, int at, int count) {
    juce::String text;
    for (int i = 0; i < count; ++i) text += i == at ? pair : "6e";
    return text;
}

// These strings live at namespace scope because rows of the table below keep pointers into them,
// and they stand above it so that they are initialised first. 00 and 80 (128) lie just outside the
// accepted 1 to 127.
const juce::String kBadVelocity00 = velocities("00", 5, 64);
const juce::String kBadVelocity80 = velocities("80", 5, 64);
// Dropping one of the 128 digits leaves half a pair at the end.
const juce::String kShortVelocities = velocities("6e", 0, 64).dropLastCharacters(1);
const juce::String kBadFillVelocity = velocities("00", 2, 16);

// Each row spoils one thing and leaves the rest of the fixture valid, so a refusal can be put down
// to that check. Many numbers sit just past a limit: 16384 is 2 to the power of 14, one more than
// 14 mute bits can hold, and length2 tries 0 and 65 around the range 1 to 64.
const Rejected kRejected[] = {
    {"root tag", [](juce::XmlElement& s) { s.setTagName("TamboroStates"); }},
    {"version 3", [](juce::XmlElement& s) { s.setAttribute("version", 3); }},
    {"version 0", [](juce::XmlElement& s) { s.setAttribute("version", 0); }},
    {"no version", [](juce::XmlElement& s) { s.removeAttribute("version"); }},
    {"no SEQUENCER", [](juce::XmlElement& s) { s.removeChildElement(sequencerOf(s), true); }},
    {"no bpm", sequencerAttribute("bpm", nullptr)},
    {"no swing", sequencerAttribute("swing", nullptr)},
    {"no mutes", sequencerAttribute("mutes", nullptr)},
    {"no enabled", sequencerAttribute("enabled", nullptr)},
    {"mutes 16384", sequencerAttribute("mutes", "16384")},
    {"mutes -1", sequencerAttribute("mutes", "-1")},
    {"mutes 1.5", sequencerAttribute("mutes", "1.5")},
    {"solos 16384", sequencerAttribute("solos", "16384")},
    {"solos 0.5", sequencerAttribute("solos", "0.5")},
    {"enabled true", sequencerAttribute("enabled", "true")},
    {"enabled 2", sequencerAttribute("enabled", "2")},
    {"enabled 1.0", sequencerAttribute("enabled", "1.0")},
    {"swing 0.49", sequencerAttribute("swing", "0.49")},
    {"swing 0.76", sequencerAttribute("swing", "0.76")},
    {"no accentAmount in version 2", sequencerAttribute("accentAmount", nullptr)},
    {"accentAmount 1.01", sequencerAttribute("accentAmount", "1.01")},
    {"accentAmount -0.1", sequencerAttribute("accentAmount", "-0.1")},
    {"bpm 29.9", sequencerAttribute("bpm", "29.9")},
    {"bpm 300.5", sequencerAttribute("bpm", "300.5")},
    {"bpm not a number", sequencerAttribute("bpm", "fast")},
    {"no length0", sequencerAttribute("length0", nullptr)},
    {"no rate5", sequencerAttribute("rate5", nullptr)},
    {"length2 0", sequencerAttribute("length2", "0")},
    {"length2 65", sequencerAttribute("length2", "65")},
    {"length2 2.5", sequencerAttribute("length2", "2.5")},
    {"rate2 6", sequencerAttribute("rate2", "6")},
    {"rate2 -1", sequencerAttribute("rate2", "-1")},
    {"no lane3", sequencerAttribute("lane3", nullptr)},
    {"lane3 of 15 digits", sequencerAttribute("lane3", "000000000000000")},
    {"lane3 of 17 digits", sequencerAttribute("lane3", "00000000000000000")},
    {"lane3 with a g", sequencerAttribute("lane3", "000000000000000g")},
    {"lane3 with a blank", sequencerAttribute("lane3", " 00000000000000f")},
    {"no accent4 in version 2", sequencerAttribute("accent4", nullptr)},
    {"accent4 of 15 digits", sequencerAttribute("accent4", "000000000000000")},
    {"vel2 with a pair 00", sequencerAttribute("vel2", kBadVelocity00.toRawUTF8())},
    {"vel2 with a pair 80", sequencerAttribute("vel2", kBadVelocity80.toRawUTF8())},
    {"vel2 of 127 digits", sequencerAttribute("vel2", kShortVelocities.toRawUTF8())},
    {"fill3 of 3 digits", sequencerAttribute("fill3", "0f0")},
    {"fill5 with an x", sequencerAttribute("fill5", "00x1")},
    {"fillacc3 of 5 digits", sequencerAttribute("fillacc3", "000ff")},
    {"fillvel3 with a pair 00", sequencerAttribute("fillvel3", kBadFillVelocity.toRawUTF8())},
    {"fillvel3 of 30 digits", sequencerAttribute("fillvel3", "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e")},
    {"fillEvery 3", sequencerAttribute("fillEvery", "3")},
    {"fillEvery 2.5", sequencerAttribute("fillEvery", "2.5")},
    {"fillEvery 32", sequencerAttribute("fillEvery", "32")},
    {"table parameter missing", [](juce::XmlElement& s) { s.removeChildElement(paramOf(s, "rhy_style"), true); }},
    {"duplicated id", addParam("bd_tune", "64")},
    {"unknown id", addParam("bd_wobble", "64")},
    {"element of another type", [](juce::XmlElement& s) { paramOf(s, "bd_tune")->setTagName("PARAMETER"); }},
    {"value 128 for 0..127", paramValue("bd_tune", "128")},
    {"value -1", paramValue("sd_level", "-1")},
    {"choice index past its options", paramValue("bd_dist_type", "7")},
    {"value missing", paramValue("comp", nullptr)},
    {"value not finite", paramValue("comp", "inf")},
    {"PARAM with a child element", [](juce::XmlElement& s) { paramOf(s, "bd_tune")->createNewChildElement("PARAM"); }},
    {"text inside the root", [](juce::XmlElement& s) { s.addTextElement("stray"); }},
};

class RejectedStateTest : public StateTest {
protected:
    RejectedStateTest() {
        // A state of its own that a rejected document must leave alone.
        EXPECT_EQ(processor->loadKit("factory", "Bossa Night"), "");
        setRaw(*processor, "bd_tune", 12.0f);
        setRaw(*processor, "mute_hh", 1.0f);
        setRaw(*processor, "fill_every", 3.0f);
        auto pattern = editPattern(*processor);
        pattern.steps[0] = 0xf00f;
        pattern.bpm = 141.0;
        processor->sequencer.setPattern(pattern);
        processor->sequencer.start();
        processor->uiScale = 1.5f;
        processor->uiWidth = 1000;
        processor->uiHeight = 640;
        processor->midiOut = true;
        good = readFixture("state-v2.xml");
        // Both snapshots come after the last change to the processor; anything set later would
        // look like damage done by a load.
        before = stateBlob(*processor);
        patternBefore = editPattern(*processor);
    }

    // The blob covers parameters, editor sizes, options and kit. The pattern is compared
    // separately because a save takes mutes and fillEvery from the parameters, so a change to the
    // pattern's own copies would not show in the blob.
    void expectUnchanged() {
        EXPECT_TRUE(stateBlob(*processor) == before);
        EXPECT_TRUE(editPattern(*processor) == patternBefore);
        EXPECT_EQ(processor->getKitInfo().name, "Bossa Night");
    }

    std::unique_ptr<juce::XmlElement> good;
    juce::MemoryBlock before;
    SequencerPattern patternBefore;
};

}  // namespace

// Shows that the fixture loads when nothing is spoiled, so the refusals below come from the
// mutations.
TEST_F(RejectedStateTest, UnchangedFixtureIsAccepted) {
    loadXml(*processor, *good);
    EXPECT_FALSE(stateBlob(*processor) == before);
    EXPECT_EQ(editPattern(*processor).bpm, 98.5);
}

TEST_F(RejectedStateTest, DocumentFailingAnyCheckChangesNothing) {
    for (const auto& row : kRejected) {
        SCOPED_TRACE(row.name);
        juce::XmlElement document(*good);
        row.mutate(document);
        loadXml(*processor, document);
        expectUnchanged();

        juce::ValueTree tree;
        SequencerPattern pattern;
        // Loading returns nothing, so the parser is also called directly to see that it is the one
        // reporting the failure.
        EXPECT_FALSE(processor->parseStateXml(document, tree, pattern));
    }
}

TEST_F(RejectedStateTest, LenientReadsAreAccepted) {
    const Rejected accepted[] = {
        {"no solos", sequencerAttribute("solos", nullptr)},
        {"fillEvery 0", sequencerAttribute("fillEvery", "0")},
        {"no fillEvery", sequencerAttribute("fillEvery", nullptr)},
        {"upper-case lane digits", sequencerAttribute("lane6", "00000000000000FF")},
        {"upper-case velocity digits", sequencerAttribute("vel6", velocities("7F", 0, 64).toRawUTF8())},
        {"extra mute and fill elements",
         [](juce::XmlElement& s) {
             // Duplicates and values out of range, which would be refused for a table parameter,
             // pass here because mute and fill elements are ignored.
             addParam("mute_bd", "1")(s);
             addParam("mute_bd", "7")(s);
             addParam("fill", "1")(s);
             addParam("fill_every", "99")(s);
         }},
        {"version 1 without accents",
         [](juce::XmlElement& s) {
             s.setAttribute("version", 1);
             sequencerOf(s)->removeAttribute("accentAmount");
             for (int lane = 0; lane < kNumLanes; ++lane)
                 sequencerOf(s)->removeAttribute("accent" + juce::String(lane));
         }},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.name);
        juce::XmlElement document(*good);
        row.mutate(document);
        juce::ValueTree tree;
        SequencerPattern pattern;
        EXPECT_TRUE(processor->parseStateXml(document, tree, pattern));
        // The count stays the same when four elements are added, so ignored ones do not enter the
        // tree.
        EXPECT_EQ(tree.getNumChildren(), 133);
    }

    juce::XmlElement document(*good);
    sequencerAttribute("solos", nullptr)(document);
    sequencerAttribute("fillEvery", nullptr)(document);
    sequencerAttribute("vel6", velocities("7F", 0, 64).toRawUTF8())(document);
    loadXml(*processor, document);
    const auto loaded = editPattern(*processor);
    EXPECT_EQ(loaded.solos, 0);
    EXPECT_EQ(loaded.fillEvery, 0);
    EXPECT_EQ(loaded.velocities[6][0], 127);
    // The processor started with 3, so 0 shows that a missing fillEvery resets the interval and
    // does not keep the old one.
    EXPECT_EQ(raw(*processor, "fill_every"), 0.0f);
}

TEST_F(RejectedStateTest, DamagedOrHostileBlobsChangeNothing) {
    juce::MemoryBlock valid;
    juce::AudioProcessor::copyXmlToBinary(*good, valid);
    const auto* bytes = static_cast<const char*>(valid.getData());

    auto padded = [&](size_t padding) {
        juce::XmlElement document(*good);
        document.setAttribute("pad", juce::String::repeatedString("x", static_cast<int>(padding)));
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(document, blob);
        return blob;
    };
    // Writes the envelope by hand (magic number, text length, text, closing zero) around text that
    // need not be a valid document.
    auto withText = [](const juce::String& text) {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out(blob, false);
        out.writeInt(kJuceXmlMagic);
        out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
        out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte(0);
        // The stream may have grown the block beyond what was written; flushing trims it before it
        // is returned.
        out.flush();
        return blob;
    };
    const auto goodText = good->toString(juce::XmlElement::TextFormat().singleLine());

    struct Blob {
        const char* name;
        juce::MemoryBlock data;
    };
    std::vector<Blob> blobs;
    blobs.push_back({"empty", {}});
    // Eight bytes hold the magic number and the length, with no text after them.
    blobs.push_back({"header only", juce::MemoryBlock(bytes, 8)});
    blobs.push_back(
        {"plain XML without the envelope", juce::MemoryBlock(goodText.toRawUTF8(), goodText.getNumBytesAsUTF8())});
    blobs.push_back({"truncated", juce::MemoryBlock(bytes, valid.getSize() - 40)});
    blobs.push_back({"larger than 4 MiB", padded(4 * 1024 * 1024)});
    const char view[] = "mixer";
    // Searches for the five letters without the array's closing zero. If they are missing, the
    // offset equals the size and the assertion stops the test before the byte after the m is
    // overwritten.
    const auto at = std::search(bytes, bytes + valid.getSize(), view, view + 5) - bytes;
    ASSERT_LT(at, static_cast<long>(valid.getSize()));
    for (const auto& [name, byte] : {std::pair<const char*, char>{"not UTF-8", static_cast<char>(0xff)},
                                     std::pair<const char*, char>{"NUL inside the text", 0}}) {
        auto broken = valid;
        static_cast<char*>(broken.getData())[at + 1] = byte;
        blobs.push_back({name, broken});
    }
    {
        // Deep enough to overflow the stack of a recursive reader.
        const auto nested = juce::String::repeatedString("<a>", 500000) + juce::String::repeatedString("</a>", 500000);
        // 500000 levels take 7 bytes each, 3.5 million in all, which is below the 4 MiB of the
        // size row, so the depth is what has to be refused.
        blobs.push_back({"deeply nested", withText(goodText.replace("<SEQUENCER", nested + "<SEQUENCER"))});
    }
    // The entity consists of two references to itself, so expanding it would never end.
    blobs.push_back({"document type",
                     withText("<!DOCTYPE TamboroState [<!ENTITY a \"&a;&a;\">]>" + goodText.replace("mixer", "&a;"))});
    blobs.push_back({"comment", withText("<!-- x -->" + goodText)});
    blobs.push_back(
        {"processing instruction inside the root", withText(goodText.replace("<SEQUENCER", "<?x?>text<SEQUENCER"))});
    blobs.push_back({"unterminated declaration", withText("<?xml version=\"1.0\"")});
    {
        juce::String attributes;
        // The names x0 to x4999 are all different and add about 44 KB, so neither a duplicate nor
        // the size explains the refusal.
        for (int i = 0; i < 5000; ++i) attributes += " x" + juce::String(i) + "=\"\"";
        blobs.push_back(
            {"thousands of attributes", withText(goodText.replace("<TamboroState", "<TamboroState" + attributes))});
    }

    for (const auto& blob : blobs) {
        SCOPED_TRACE(blob.name);
        loadBlob(*processor, blob.data);
        expectUnchanged();
    }

    // The limits reject only what exceeds them: a large but sound state loads.
    loadBlob(*processor, padded(1024 * 1024));
    // The fixture's tempo has replaced the 141 set in the constructor, so the padded document was
    // loaded and its unknown attribute tolerated.
    EXPECT_EQ(editPattern(*processor).bpm, 98.5);
}
