/*
 * Exercises kits as text in both directions: toJson is compared with exact output, parseJson and
 * parsePreset are fed literal documents, and textFromBytes turns raw bytes into the string that
 * the parsers take. Small builders wrap a fragment in an otherwise valid kit or preset, so the
 * fragment decides the outcome. describe() flattens parsed values into one line, which lets a
 * single comparison cover ids, order and values. The tests share constant tables and the fixture
 * dry-room.kit, found through TAMBORO_TEST_FIXTURES, and none of them changes that file, so they
 * can run in any order.
 */
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"

#include <gtest/gtest.h>

namespace {
// "id=value" pairs in order, so a failing comparison shows the whole list.
std::string describe(const std::vector<KitValue>& values) {
    juce::StringArray parts;

    // The number is printed in a short form, 5000000000 as 5e+09 and 123456789012345678 as
    // 1.23457e+17, so values that differ only in later digits look equal here.
    // RoundTripKeepsNameOrderAndFractions compares the values themselves instead.
    for (const auto& entry : values) parts.add(entry.id + "=" + juce::String(entry.value));

    return parts.joinIntoString(" ").toStdString();
}

// An unreadable fixture comes back as an empty string rather than an error, so a caller has to
// assert on the text, or on an index found in it, before relying on it.
juce::String fixtureText() { return juce::File(TAMBORO_TEST_FIXTURES).getChildFile("dry-room.kit").loadFileAsString(); }

// The contents of dry-room.kit in file order. The fixture is compared with this list after reading
// and with the writer's output for it, so a changed value or a moved entry has to change in both
// places.
const std::vector<KitValue> dryRoom{
    {"bd_decay", 30}, {"bd_level", 70}, {"sd_decay", 28}, {"sd_snappy", 80}, {"sd_level", 70}, {"rs_decay", 24},
    {"hh_decay", 40}, {"hh_pan", 74},   {"cy_decay", 44}, {"cy_pan", 54},    {"ma_decay", 28}, {"ma_pan", 80},
    {"cl_decay", 34}, {"cl_pan", 50},   {"hb_decay", 38}, {"hb_pan", 78},    {"lb_decay", 38}, {"lb_pan", 50},
    {"lc_decay", 44}, {"cb_decay", 30}, {"tb_decay", 60}, {"gu_decay", 48},  {"mb_decay", 40}, {"comp", 40},
};

// A kit file whose "params" member is `params` (JSON text).
juce::String kitWithParams(const juce::String& params) {
    // The closing brace added last ends the kit object. `params` goes in unescaped, so a caller
    // can pass repeated keys, odd numbers or any other JSON text.
    return R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "name": "K", "params": )" + params + "}";
}

TEST(KitJson, WritesTheFileLayout) {
    // The whole text is compared, so indentation and line ends count: lines end in CRLF except the
    // last, which ends in a bare LF. A whole number is written without a fraction, 64.0f as 64.
    EXPECT_EQ(kitfiles::toJson("A", {{"bd_tune", 64.0f}, {"sd_tune", 63.5f}}),
              "{\r\n"
              "  \"format\": \"quorvane-kit\",\r\n"
              "  \"version\": 1,\r\n"
              "  \"product\": \"Tamboro\",\r\n"
              "  \"name\": \"A\",\r\n"
              "  \"params\": {\r\n"
              "    \"bd_tune\": 64,\r\n"
              "    \"sd_tune\": 63.5\r\n"
              "  }\r\n"
              "}\n");

    // With no values the braces of "params" still stand on two lines rather than closing up as {}.
    EXPECT_TRUE(kitfiles::toJson("A", {}).endsWith("  \"params\": {\r\n  }\r\n}\n"));
}

TEST(KitJson, EscapesNamesAndKeepsUnicode) {
    const auto name = juce::String::fromUTF8("Say \"hi\" \\ d\xc3\xbc\tm");
    EXPECT_TRUE(
        kitfiles::toJson(name, {}).contains(juce::String::fromUTF8("\"name\": \"Say \\\"hi\\\" \\\\ d\xc3\xbc\\tm\"")));
}

TEST(KitJson, HandWrittenFixtureMatchesTheWriterAndTheReader) {
    const auto text = fixtureText();
    ASSERT_TRUE(text.isNotEmpty());

    const auto kit = kitfiles::parseJson(text);
    EXPECT_EQ(kit.error, "");
    EXPECT_EQ(kit.name, "Dry Room");
    EXPECT_EQ(describe(kit.values), describe(dryRoom));

    // CRs are removed from the writer's side only, so the fixture must be stored with LF line
    // ends; converting it to CRLF makes this comparison fail.
    EXPECT_EQ(kitfiles::toJson("Dry Room", dryRoom).removeCharacters("\r"), text);
}

TEST(KitJson, RoundTripKeepsNameOrderAndFractions) {
    // The ids are not in alphabetical order, so a reader or writer that sorted them would fail.
    // 0.001f has no exact binary form and survives only if enough digits are written.
    const std::vector<KitValue> values{
        {"rev_tone", 0.25f}, {"bd_tune", -7.125f}, {"dly_time", 0.001f}, {"volume", 127.0f}, {"comp", 0.0f}};
    const auto name = juce::String::fromUTF8("Tr\xc3\xa8s s\xc3\xbbr");
    const auto kit = kitfiles::parseJson(kitfiles::toJson(name, values));

    EXPECT_EQ(kit.error, "");
    EXPECT_EQ(kit.name, name);
    // The loop below indexes kit.values by the size of the expected list, so a shorter result has
    // to stop the test here.
    ASSERT_EQ(kit.values.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(kit.values[i].id, values[i].id);
        EXPECT_EQ(kit.values[i].value, values[i].value);
    }
}

// A document and the exact message expected for it; an empty message means that the document is
// accepted. The JSON and the preset table both use it.
struct ErrorCase {
    const char* text;
    const char* error;
};

// Versions 1 and 1.9 pass, 2 and 1e999 count as newer, and 0.9, 0, -1, a string, a boolean or no
// version at all count as damage. A foreign product is named in the message, but a missing, empty
// or non-text one gets the general wording. An empty key inside "params" rejects the text as no
// kit file, while a "params" that is an array or absent is damage.
const ErrorCase jsonErrorCases[] = {
    {"", "Not a kit file"},
    {"not json", "Not a kit file"},
    {"[1, 2]", "Not a kit file"},
    {R"({"format": "other-kit", "version": 1, "product": "Tamboro", "params": {}})", "Not a kit file"},
    {R"({"version": 1, "product": "Tamboro", "params": {}})", "Not a kit file"},
    {R"({"format": "quorvane-kit", "version": 1, "product": "Other", "params": {}})",
     "This kit is for Other, not Tamboro"},
    {R"({"format": "quorvane-kit", "version": 1, "params": {}})", "Not a Tamboro kit"},
    {R"({"format": "quorvane-kit", "version": 1, "product": "", "params": {}})", "Not a Tamboro kit"},
    {R"({"format": "quorvane-kit", "version": 1, "product": {"a": 1}, "params": {}})", "Not a Tamboro kit"},
    {R"({"format": "quorvane-kit", "version": 2, "product": "Tamboro", "params": {}})", "Made by a newer Tamboro"},
    {R"({"format": "quorvane-kit", "version": 1e999, "product": "Tamboro", "params": {}})", "Made by a newer Tamboro"},
    {R"({"format": "quorvane-kit", "version": "1", "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": true, "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": 0, "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": 0.9, "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": -1, "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "product": "Tamboro", "params": {}})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "params": [1, 2]})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro"})", "Damaged kit"},
    {R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "params": {"": 5}})", "Not a kit file"},
    {R"({"format": "quorvane-kit", "version": 1.9, "product": "Tamboro", "params": {}})", ""},
    {R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "params": {}})", ""},
};

TEST(KitJson, ChecksFormatProductVersionAndParamsInThatOrder) {
    for (const auto& row : jsonErrorCases) {
        SCOPED_TRACE(row.text);
        const auto kit = kitfiles::parseJson(row.text);
        EXPECT_EQ(kit.error, row.error);

        // A rejected kit must hand on neither a name nor values, so nothing half read travels with
        // the error.
        if (kit.error.isNotEmpty()) {
            EXPECT_EQ(kit.name, "");
            EXPECT_TRUE(kit.values.empty());
        }
    }
}

TEST(KitJson, KeepsOnlyFiniteNumbersAndBooleans) {
    const auto kit = kitfiles::parseJson(kitWithParams(R"({
        "bd_tune": "64", "sd_tune": true, "rs_tune": 63.5, "hh_tune": false, "cy_tune": null,
        "ma_tune": [1], "cl_tune": {"a": 1}, "hb_tune": 1e999, "lb_tune": -1e300,
        "lc_tune": -12, "cb_tune": 5000000000, "mb_tune": 300
    })"));

    EXPECT_EQ(kit.error, "");
    // Booleans become 1 and 0; strings, null, arrays and objects are dropped without failing the
    // kit. 1e999 is infinite, and -1e300, though finite as a double, lies beyond the range of a
    // float, so both go. -12 and 300 come through unchanged.
    EXPECT_EQ(describe(kit.values), "sd_tune=1 rs_tune=63.5 hh_tune=0 lc_tune=-12 cb_tune=5e+09 mb_tune=300");
}

TEST(KitJson, RepeatedIdKeepsTheLaterValue) {
    // The later value replaces the earlier one in place: bd_tune becomes 2 but stays ahead of
    // sd_tune.
    EXPECT_EQ(describe(kitfiles::parseJson(kitWithParams(R"({"bd_tune": 1, "sd_tune": 5, "bd_tune": 2})")).values),
              "bd_tune=2 sd_tune=5");
}

TEST(KitJson, NameIsSanitisedAndEmptyWhenAbsent) {
    const auto named = kitfiles::parseJson(R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro",
                                                "name": "  ..My:Kit?  ", "params": {}})");
    // The name in the file gets the treatment that sanitizeName gives: outer blanks and leading
    // dots go, and ":" and "?" each become "-".
    EXPECT_EQ(named.name, "My-Kit-");

    const auto unnamed =
        kitfiles::parseJson(R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "params": {}})");
    EXPECT_EQ(unnamed.error, "");
    EXPECT_EQ(unnamed.name, "");

    const auto objectName = kitfiles::parseJson(R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro",
                                                     "name": {"x": 1}, "params": {}})");
    // A name that is not text reads as an absent one.
    EXPECT_EQ(objectName.name, "");
}

TEST(KitJson, EveryTruncationOfAKitIsRejected) {
    const auto text = fixtureText();
    const auto lastBrace = text.lastIndexOfChar('}');
    // Without a brace the index is -1, the loop would not run at all and the test would pass
    // having checked nothing.
    ASSERT_GT(lastBrace, 0);

    // substring() leaves out the character at `length`, so the longest prefix tried lacks just the
    // closing brace and what follows it. A prefix with that brace would be a complete kit.
    for (int length = 0; length < lastBrace; ++length) {
        SCOPED_TRACE(length);
        const auto kit = kitfiles::parseJson(text.substring(0, length));
        EXPECT_EQ(kit.error, "Not a kit file");
        EXPECT_TRUE(kit.values.empty());
    }
}

// A kit with one extra member nested `levels` deep, the kit object itself counting as one.
juce::String kitNested(int levels) {
    // The kit object is one level, so 32 levels need 31 brackets. `levels` must be at least 2,
    // since with 1 the "extra" member would have no value.
    return R"({"format": "quorvane-kit", "version": 1, "product": "Tamboro", "params": {"bd_tune": 1}, "extra": )" +
           juce::String::repeatedString("[", levels - 1) + juce::String::repeatedString("]", levels - 1) + "}";
}

// A kit whose params hold `count` members.
juce::String kitWithMembers(int count) {
    juce::StringArray members;

    // The ids p0, p1 and so on are distinct; repeated ones would merge and the number of values
    // would no longer equal `count`.
    for (int i = 0; i < count; ++i) members.add("\"p" + juce::String(i) + "\": 1");

    return kitWithParams("{" + members.joinIntoString(", ") + "}");
}

TEST(KitJson, HostileStructureIsRejectedBeforeParsing) {
    // The nesting limit is 32 levels, counting the kit object. Half a million open brackets must
    // be refused by the same rule, because a reader that recurses for each bracket could exhaust
    // the stack.
    EXPECT_EQ(kitfiles::parseJson(kitNested(32)).error, "");
    EXPECT_EQ(kitfiles::parseJson(kitNested(33)).error, "Not a kit file");
    EXPECT_EQ(kitfiles::parseJson("{\"a\": " + juce::String::repeatedString("[", 500000)).error, "Not a kit file");

    EXPECT_EQ(kitfiles::parseJson(kitWithMembers(4000)).values.size(), 4000u);
    EXPECT_EQ(kitfiles::parseJson(kitWithMembers(5000)).error, "Not a kit file");

    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(
        kitfiles::parseJson(kitWithParams("{\"a\": 1, \"note\": \"" + juce::String::repeatedString("[{", 100) + "\"}"))
            .error,
        "");

    // The reader takes the quote after a minus sign as a digit, so the brackets that follow nest.
    EXPECT_EQ(kitfiles::parseJson("[-\", " + juce::String::repeatedString("[", 500000)).error, "Not a kit file");

    // Numbers whose digits would overflow the reader's integers.
    EXPECT_EQ(
        describe(
            kitfiles::parseJson(kitWithParams(R"({"a": 123456789012345678, "b": -1e123456789, "c": 2.5e-3})")).values),
        "a=1.23457e+17 c=0.0025");

    // One digit past the accepted numbers above: 19 digits instead of 18, or a ten-digit exponent
    // instead of nine. Such a number rejects the whole kit, whereas -1e123456789 costs only its
    // own entry.
    for (const auto* number :
         {"1234567890123456789", "-1234567890123456789", "1e1234567890", "-1E+1234567890", "1e-1234567890"})
        EXPECT_EQ(kitfiles::parseJson(kitWithParams(juce::String("{\"a\": ") + number + "}")).error, "Not a kit file")
            << number;
}

struct BytesCase {
    std::vector<unsigned char> bytes;
    bool valid;
};

// The rejected rows cover a NUL, a byte that never occurs in UTF-8, a lone continuation byte, cut
// or broken sequences, overlong forms (c0 80, e0 80 af), a surrogate (ed a0 80) and a code point
// above U+10FFFF (f4 90 80 80).
TEST(KitText, OnlyValidUtf8WithoutNulIsText) {
    const BytesCase cases[] = {
        {{'a', 'b'}, true},
        {{0xc3, 0xbc, 0xe9, 0xbc, 0x93, 0xf0, 0x9f, 0xa5, 0x81}, true},
        {{'a', 0x00, 'b'}, false},
        {{0xff}, false},
        {{0x80}, false},
        {{'a', 0xc3}, false},
        {{0xc3, 0x41}, false},
        {{0xc0, 0x80}, false},
        {{0xe0, 0x80, 0xaf}, false},
        {{0xed, 0xa0, 0x80}, false},
        {{0xf4, 0x90, 0x80, 0x80}, false},
        {{0xef, 0xbb, 0xbf, '{', '}'}, true},
    };

    for (const auto& row : cases) {
        const juce::MemoryBlock block(row.bytes.data(), row.bytes.size());
        const auto text = filehelpers::textFromBytes(block);
        SCOPED_TRACE(juce::String::toHexString(row.bytes.data(), (int)row.bytes.size()));
        // Valid input keeps its full length, so the byte order mark in the last row is not
        // stripped: 5 bytes in, 5 out. Invalid input yields an empty string, not a repaired one.
        EXPECT_EQ(text.getNumBytesAsUTF8(), row.valid ? row.bytes.size() : 0u);
    }

    // A kit saved in Latin-1 by a text editor.
    const auto fixture = juce::File(TAMBORO_TEST_FIXTURES).getChildFile("dry-room.kit");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(fixture.loadFileAsData(bytes));
    const auto at = fixtureText().indexOf("Dry Room");
    ASSERT_GT(at, 0);
    // `at` counts characters but is used as a byte offset, which holds while the fixture has only
    // ASCII before the name. Offset 2 is the "y" of "Dry"; 0xe9 there opens a three-byte sequence
    // that the following blank breaks, so the text comes out empty and is no kit.
    bytes[(size_t)at + 2] = (char)0xe9;
    EXPECT_EQ(kitfiles::parseJson(filehelpers::textFromBytes(bytes)).error, "Not a kit file");
}

// A preset file around `inner` (the children of the preset element).
juce::String presetWith(
    const juce::String& inner,
    const juce::String& rootAttributes = R"(format="1" product="Tamboro" kind="preset" version="1.4.7")") {
    // `inner` lands in the first child of the root, the element whose PARAM children parsePreset
    // reads.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quorvane " + rootAttributes +
           ">\r\n"
           "  <TamboroState version=\"2\">\r\n" +
           inner + "\r\n  </TamboroState>\r\n</Quorvane>\r\n";
}

TEST(KitPreset, ReadsParamValuesInDocumentOrder) {
    const auto kit = kitfiles::parsePreset(presetWith(R"(
        <PARAM id="bd_tune" value="64"/>
        <PARAM id="sd_tune" value="63.5"/>
        <PARAM id="rs_tune"/>
        <PARAM id="" value="5"/>
        <PARAM id="hh_tune" value="loud"/>
        <PARAM id="cy_tune" value="1e999"/>
        <PARAM id="ma_tune" value="nan"/>
        <PARAM id="lb_tune" value="1e-1234567890"/>
        <PARAM id="lc_tune" value="2.5e-3"/>
        <!-- <PARAM id="cl_tune" value="9"/> -->
        <NOTE id="cb_tune" value="3"/>
        <PARAM id="mb_tune" value="-2"></PARAM>
        <SEQUENCER length="16"/>)"));

    EXPECT_EQ(kit.error, "");
    EXPECT_EQ(kit.name, "");
    // Entries lacking a value or an id are skipped, "loud" reads as 0, and infinite or nan values
    // are dropped. The ten-digit exponent loses only its own entry here, while in JSON it rejects
    // the file. Commented-out and differently named elements do not count.
    EXPECT_EQ(describe(kit.values), "bd_tune=64 sd_tune=63.5 hh_tune=0 lc_tune=0.0025 mb_tune=-2");
}

// The root name is case-sensitive, and "kind" must be "preset". Only the first child of the root
// is searched, so a PARAM in a second child leaves the preset damaged, as does having no usable
// PARAM. The root's "format" and "version" are not checked.
const ErrorCase presetErrorCases[] = {
    {"", "Not a kit file"},
    {"<Quorvane kind=\"preset\" product=\"Tam", "Not a kit file"},
    {R"({"format": "quorvane-kit"})", "Not a kit file"},
    {R"(<Other kind="preset" product="Tamboro"><S><PARAM id="a" value="1"/></S></Other>)", "Not a kit file"},
    {R"(<quorvane kind="preset" product="Tamboro"><S><PARAM id="a" value="1"/></S></quorvane>)", "Not a kit file"},
    {R"(<Quorvane kind="sound" product="Tamboro"><PARAM id="a" value="1"/></Quorvane>)", "Not a kit file"},
    {R"(<Quorvane product="Tamboro"><S><PARAM id="a" value="1"/></S></Quorvane>)", "Not a kit file"},
    {R"(<Quorvane kind="preset" product="Other"><S><PARAM id="a" value="1"/></S></Quorvane>)",
     "This preset is for Other, not Tamboro"},
    {R"(<Quorvane kind="preset"><S><PARAM id="a" value="1"/></S></Quorvane>)", "This preset is for , not Tamboro"},
    {R"(<Quorvane kind="preset" product="Tamboro"/>)", "Damaged preset"},
    {R"(<Quorvane kind="preset" product="Tamboro"><S/></Quorvane>)", "Damaged preset"},
    {R"(<Quorvane kind="preset" product="Tamboro"><S><PARAM id="a"/></S></Quorvane>)", "Damaged preset"},
    {R"(<Quorvane kind="preset" product="Tamboro"><S/><T><PARAM id="a" value="1"/></T></Quorvane>)", "Damaged preset"},
    {R"(<Quorvane kind="preset" product="Tamboro" format="9" version="x"><S><PARAM id="a" value="1"/></S></Quorvane>)",
     ""},
};

TEST(KitPreset, ChecksRootKindProductAndParams) {
    for (const auto& row : presetErrorCases) {
        SCOPED_TRACE(row.text);
        const auto kit = kitfiles::parsePreset(row.text);
        EXPECT_EQ(kit.error, row.error);
        // An accepted preset has at least one value and a rejected one has none, unlike a JSON
        // kit, whose "params" may be empty.
        EXPECT_EQ(kit.values.empty(), kit.error.isNotEmpty());
    }
}

// A preset whose preset element also holds an element nested to `levels` in all.
juce::String presetNested(int levels) {
    // Quorvane and TamboroState are the first two levels, so 32 levels take 30 nested <x>
    // elements. The PARAM gives the preset a value, without which it would be reported as damaged.
    return presetWith("<PARAM id=\"a\" value=\"1\"/>" + juce::String::repeatedString("<x>", levels - 2) +
                      juce::String::repeatedString("</x>", levels - 2));
}

TEST(KitPreset, HostileDocumentsAreRejectedBeforeParsing) {
    EXPECT_EQ(kitfiles::parsePreset(presetNested(32)).error, "");
    EXPECT_EQ(kitfiles::parsePreset(presetNested(33)).error, "Not a kit file");

    const char* hostile[] = {
        // Self-expanding entities in a document type.
        R"(<!DOCTYPE q [<!ENTITY a "&a;&a;">]><Quorvane kind="preset" product="Tamboro"><S><PARAM id="a" value="&a;"/></S></Quorvane>)",
        // An entity name that the reader would parse as elements.
        R"(<Quorvane kind="preset" product="Tamboro"><S>&<a><a><a>;<PARAM id="a" value="1"/></S></Quorvane>)",
        // A character reference that ends with the text.
        R"(<Quorvane kind="preset" product="Tamboro"><S><PARAM id="a" value="1"/>&#x)",
        // "<" inside an attribute value.
        R"(<Quorvane kind="preset" product="Tamboro"><S><PARAM id="<a>" value="1"/></S></Quorvane>)",
        // A comment inside a tag hiding its end.
        R"(<Quorvane kind="preset" product="Tamboro"><S <!-- /> -->><PARAM id="a" value="1"/></S></Quorvane>)",
        // A processing instruction followed by text, on which the reader loops forever.
        R"(<Quorvane kind="preset" product="Tamboro"><S><PARAM id="a" value="1"/><?pi x?>text</S></Quorvane>)",
    };

    // A preset that parsed but held no values would say "Damaged preset", so this message shows
    // that the document was refused as a whole.
    for (const auto* text : hostile) EXPECT_EQ(kitfiles::parsePreset(text).error, "Not a kit file") << text;

    EXPECT_EQ(kitfiles::parsePreset(presetWith(juce::String::repeatedString("<a>", 400000))).error, "Not a kit file");

    // Tags inside comments, CDATA and attribute values are not elements.
    EXPECT_EQ(kitfiles::parsePreset(presetWith("<!-- " + juce::String::repeatedString("<a>", 100) +
                                               " -->"
                                               "<![CDATA[" +
                                               juce::String::repeatedString("<b>", 100) +
                                               "]]>"
                                               "<PARAM id=\"a&amp;b\" value=\"1\" note=\"" +
                                               juce::String::repeatedString("/&gt;", 100) + "\"/>"))
                  .error,
              "");
}
}  // namespace
