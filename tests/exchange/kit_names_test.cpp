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
        "CONULPTcomx1$*?\"<>|\xc3\xa9");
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
