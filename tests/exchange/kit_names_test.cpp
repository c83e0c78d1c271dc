#include "exchange/KitFiles.h"

#include <gtest/gtest.h>

namespace {
struct NameCase {
    const char* name;
    const char* stem;
};

// Names are UTF-8 literals; the stems are what the library files are called.
const NameCase nameCases[] = {
    {"  ..My:Kit?  ", "My-Kit-"},
    {"a/b", "a-b"},
    {"a\\b", "a-b"},
    {"..", ""},
    {"../../etc/passwd", "-..-etc-passwd"},
    {"..\\..\\Windows\\win.ini", "-..-Windows-win.ini"},
    {"C:\\Kits\\x", "C--Kits-x"},
    {"*?\"<>|", "------"},
    {"Kit\tOne", "Kit-One"},
    {"a\nb\x01"
     "c\x7f",
     "a-b-c-"},
    {"CON", "CON-"},
    {"nul.txt", "nul-.txt"},
    {"Com1", "Com1-"},
    {"LPT9.kit", "LPT9-.kit"},
    {"aux .x", "aux- .x"},
    {"COM\xc2\xb9", "COM\xc2\xb9-"},
    {"conout$", "conout$-"},
    {"CONSOLE", "CONSOLE"},
    {"COM10", "COM10"},
    {"my con", "my con"},
    {"CON                                     xyz", "CON-"},
    {"nul.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "nul-.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbb", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {". . .", ""},
    {". .hidden", "hidden"},
    {"   ", ""},
    {"", ""},
    {"~home", "~home"},
    {"Tr\xc3\xa8s S\xc3\xbb\xe9\xbc\x93", "Tr\xc3\xa8s S\xc3\xbb\xe9\xbc\x93"},
};

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

TEST(KitNames, SanitisingGivesSafeStemsAndIsStable) {
    for (const auto& row : nameCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kitfiles::sanitizeName(utf8(row.name)), utf8(row.stem));
        EXPECT_EQ(kitfiles::sanitizeName(utf8(row.stem)), utf8(row.stem));
    }
}

// Names of every script keep every character: only the nine unsafe characters themselves and
// control characters become "-", never a character that merely shares a byte with one (U+592A
// ends in the byte of "*", U+017C in that of "|", U+062F in that of "/").
TEST(KitNames, CharactersOfEveryScriptStayAsTheyAre) {
    const char* names[] = {
        "\xe5\xa4\xaa\xe9\xbc\x93",                                      // 太鼓
        "\xd8\xaf\xd9\x81",                                              // دف
        "Perkusja \xc5\xbcywa",                                          // Perkusja żywa
        "\xe3\x81\xbc\xe3\x82\x93\xe3\x81\x94",                          // ぼんご
        "\xc4\xaasa",                                                    // Īsa
        "\xf0\x9f\x8c\xaa Storm",                                        // 🌪 Storm
        "\xe2\x80\x8f\xd7\xaa\xd7\x95\xd7\xa3\xe2\x80\x8e",              // RLM תוף LRM
        "\xef\xbc\x8a\xef\xbc\x8f\xe2\x88\x95",                          // fullwidth * and /, division slash
        "\xe4\xbc\xba\xe5\xb0\xbc\xe7\x8c\xbc\xe6\xbd\xbc\xe7\xb1\xbf",  // U+4F3A U+5C3C U+733C U+6F7C U+7C7F
    };

    for (const auto* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kitfiles::sanitizeName(utf8(name)), utf8(name));
    }
}

juce::String times(const char* text, int count) { return juce::String::repeatedString(utf8(text), count); }

// A name longer than 40 code points is cut where a user-perceived character ends: a base letter
// keeps its marks, a flag both its letters, an emoji its modifiers and joined emoji. A name of
// at most 40 keeps every code point, so the stems stored so far stay their own stems.
TEST(KitNames, LongNamesAreCutBetweenWholeCharacters) {
    const juce::String cases[][2] = {
        {times("a", 39) + utf8("e\xcc\x81"), times("a", 39)},                         // e + acute
        {times("a", 39) + utf8("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"), times("a", 39)},  // flag JP
        {times("a", 38) + utf8("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"),
         times("a", 38)},                                                             // family
        {times("a", 38) + utf8("a\xcc\x88\xcc\x81"), times("a", 38)},                 // a + two marks
        {times("a", 39) + utf8("\xe2\x9d\xa4\xef\xb8\x8f"), times("a", 39)},          // heart + VS16
        {times("a", 39) + utf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), times("a", 39)},  // thumbs up + tone
        {times("a", 39) + utf8("\xe1\x84\x80\xe1\x85\xa1"), times("a", 39)},          // Hangul L + V
        {times("a", 37) + utf8("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"),
         times("a", 37) + utf8("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5")},                          // two flags, one kept
        {times("a", 38) + " " + utf8("e\xcc\x81x"), times("a", 38)},                          // then the blank goes
        {times("\xe6\xbc\xa2", 72), times("\xe6\xbc\xa2", 40)},                               // 72 kanji
        {times("\xf0\x9f\xa5\x81", 41), times("\xf0\x9f\xa5\x81", 40)},                       // 41 drums
        {utf8("con.") + times("a", 34) + utf8("e\xcc\x81"), utf8("con-.") + times("a", 34)},  // device word
        {utf8("a") + times("\xcc\x81", 50), utf8("a") + times("\xcc\x81", 39)},               // one huge character
        // At most 40: kept whole, even where an older cut left half a character.
        {times("a", 38) + utf8("e\xcc\x81"), times("a", 38) + utf8("e\xcc\x81")},
        {times("a", 39) + utf8("\xf0\x9f\x87\xaf"), times("a", 39) + utf8("\xf0\x9f\x87\xaf")},
        {times("a", 38) + utf8("\xf0\x9f\x91\xa8\xe2\x80\x8d"), times("a", 38) + utf8("\xf0\x9f\x91\xa8\xe2\x80\x8d")},
    };

    for (const auto& [name, stem] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(kitfiles::sanitizeName(name), stem);
        EXPECT_EQ(kitfiles::sanitizeName(stem), stem);
    }
}

bool isDeviceWord(const juce::String& stem) {
    static const juce::StringArray devices{"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2",
                                           "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT0", "LPT1",
                                           "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};
    return devices.contains(stem.upToFirstOccurrenceOf(".", false, false).trimEnd(), true);
}

TEST(KitNames, EveryNameMakesAFileDirectlyInsideTheFolder) {
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kit names never created");
    auto folderText = folder.getFullPathName();
    const juce::String alphabet = juce::String::fromUTF8(
        "./\\:~ \t\n\x01\x7f"
        "CONULPTcomx1$*?\"<>|\xc3\xa9"
        // A combining acute, a joiner, a regional indicator, an ideographic space, U+592A.
        "\xcc\x81\xe2\x80\x8d\xf0\x9f\x87\xaf\xe3\x80\x80\xe5\xa4\xaa");
    juce::Random random(20240611);

    for (int i = 0; i < 5000; ++i) {
        juce::String name;

        for (int length = random.nextInt(48); --length >= 0;) name += alphabet[random.nextInt(alphabet.length())];

        SCOPED_TRACE(name.toStdString());
        const auto stem = kitfiles::sanitizeName(name);
        const auto file = kitfiles::getKitFile(folderText, name);

        if (stem.isEmpty()) {
            EXPECT_EQ(file, juce::File());
            continue;
        }

        EXPECT_EQ(file.getParentDirectory(), folder);
        EXPECT_EQ(file.getFileName(), stem + ".kit");
        EXPECT_FALSE(stem.containsAnyOf("/\\:"));
        EXPECT_FALSE(stem.startsWithChar('.'));
        EXPECT_LE(stem.length(), 40);
        EXPECT_FALSE(isDeviceWord(stem));
        EXPECT_EQ(kitfiles::sanitizeName(stem), stem);
    }
}
}  // namespace
