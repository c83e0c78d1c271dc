// A save of a settings file killed before JUCE renamed its temporary file into place leaves
// "<name>_temp<hex>.settings" behind; the next start removes those and nothing else.
#include "exchange/FilesSettings.h"

#include <gtest/gtest.h>

namespace {
TEST(LeftoverSettings, TemporariesOfTheSettingsFileAreRemoved) {
    // The random suffix keeps test processes running at the same time out of each other's folders.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("tamboro-leftovers-" +
                                          juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE(folder.createDirectory());
    const auto settings = folder.getChildFile("Tamboro.settings");

    // After "_temp" come hex digits, then optionally a number in brackets, with or without a blank
    // before it.
    const char* leftovers[] = {"Tamboro_temp1a2b3c4d.settings", "Tamboro_tempffffffff.settings",
                               "Tamboro_temp7f (2).settings", "Tamboro_temp0(3).settings"};
    // Each name breaks one part of that pattern: another stem, no digits, letters that are not
    // hex, another extension, a bracket without a number, or text before the stem. The first is
    // the settings file itself.
    const char* kept[] = {"Tamboro.settings",
                          "UI_temp1a2b3c4d.settings",
                          "Tamboro_temp.settings",
                          "Tamboro_tempnotes.settings",
                          "Tamboro_temp1a2b.txt",
                          "Tamboro_temp1a2b (x).settings",
                          "My Tamboro_temp1a2b.settings"};

    // Creation is asserted because a leftover that was never written would later pass as removed.
    for (const auto* name : leftovers) ASSERT_TRUE(folder.getChildFile(name).replaceWithText("<?xml"));
    for (const auto* name : kept) ASSERT_TRUE(folder.getChildFile(name).replaceWithText("<?xml"));

    removeLeftoverTemporaries(settings);

    for (const auto* name : leftovers) EXPECT_FALSE(folder.getChildFile(name).exists()) << name;
    for (const auto* name : kept) EXPECT_TRUE(folder.getChildFile(name).existsAsFile()) << name;

    folder.deleteRecursively();
}
}  // namespace
