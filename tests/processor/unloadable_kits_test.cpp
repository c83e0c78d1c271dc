// Library files that cannot be loaded by their name: stepping passes over damaged kits, names
// that would load another file are not listed, every listed kit can be deleted, and of two
// spellings that differ in case the one picked is the one loaded.
#include <sys/stat.h>

#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// Works on its own copy of the list, so the caller's values stay as they were; without a bd_tune
// entry the list comes back unchanged.
std::vector<KitValue> withTune(std::vector<KitValue> values, float tune) {
    for (auto& entry : values)
        if (entry.id == "bd_tune") entry.value = tune;
    return values;
}

// Gives each kit file its own bd_tune value, so that reading this parameter after a load tells
// which file was really read.
class UnloadableKits : public StateTest {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    void writeFile(const juce::String& fileName, const juce::String& text) {
        ASSERT_TRUE(kitsFolder.getChildFile(fileName).replaceWithText(text, false, false, "\n")) << fileName;
    }

    void writeKitFile(const juce::String& fileName, float tune) {
        // The name inside the file is "x" for every kit, so the names the tests see must come from
        // the file name.
        writeFile(fileName, kitfiles::toJson("x", withTune(processor->getFactoryKitValues(0), tune)));
    }

    // Alpha, Beta (damaged), Gamma, and files whose names or kinds no load can reach.
    void makeLibrary() {
        writeKitFile("Alpha.kit", 1);
        // Broken JSON under a good name: it is listed and can be deleted, but fails to load.
        writeFile("Beta.kit", "{");
        writeKitFile("Delta: live.kit", 2);
        writeKitFile("Gamma.kit", 3);
        writeKitFile(juce::String::repeatedString("L", 41) + ".kit", 4);
        writeKitFile("Ask?.kit", 5);
        writeKitFile("Tab\tkit.kit", 6);
        writeKitFile("Trailing .kit", 7);
        // Spaces after the JSON leave it well formed while taking the file over 1 MiB.
        writeFile("Huge.kit", kitfiles::toJson("Huge", {}) + juce::String::repeatedString(" ", 1048576));
        // A FIFO in place of a kit file. A plain open for reading would wait for a writer, so code
        // that opens it that way would hang the test.
        ASSERT_EQ(::mkfifo(kitsFolder.getChildFile("Zeta.kit").getFullPathName().toRawUTF8(), 0600), 0);
    }

    // Expects each single step to succeed, so passing over a damaged kit must happen inside one
    // stepKit call and not show up as an error.
    juce::StringArray stepNames(int direction, int steps) {
        juce::StringArray names;
        for (int i = 0; i < steps; ++i) {
            EXPECT_EQ(processor->stepKit(direction), "");
            names.add(processor->getKitInfo().name);
        }
        return names;
    }

    juce::String folderText() const { return kitsFolder.getFullPathName(); }
};

TEST_F(UnloadableKits, OnlyKitsLoadableByTheirNameAreListed) {
    makeLibrary();
    auto folder = folderText();
    // The comparison includes the order. Beta is listed because its damage lies in the content,
    // not in the name.
    EXPECT_EQ(kitfiles::listNames(folder), juce::StringArray("Alpha", "Beta", "Gamma"));
}

TEST_F(UnloadableKits, SteppingPassesOverKitsThatDoNotLoad) {
    makeLibrary();
    ASSERT_EQ(processor->loadKit("factory", "Iron Rhythm"), "");
    // Forward from Iron Rhythm come the user kits, with Beta passed over between Alpha and Gamma,
    // then the round starts again at the factory kits. The backward steps below take the same path
    // in reverse.
    EXPECT_EQ(stepNames(1, 3), juce::StringArray("Alpha", "Gamma", "Factory Tamboro"));

    EXPECT_EQ(stepNames(-1, 3), juce::StringArray("Gamma", "Alpha", "Iron Rhythm"));
    // Checks that the parameters followed the name back to the factory kit.
    EXPECT_EQ(raw(*processor, "bd_tune"), 60.0f);

    ASSERT_EQ(processor->loadKit("user", "Gamma"), "");
    EXPECT_EQ(raw(*processor, "bd_tune"), 3.0f);
}

TEST_F(UnloadableKits, EveryListedKitCanBeDeleted) {
    makeLibrary();
    auto folder = folderText();
    // The list is taken once, before the first deletion. Beta is on it, so deleting must not
    // depend on the kit being readable.
    for (const auto& name : kitfiles::listNames(folder)) EXPECT_EQ(processor->deleteKit(name), "") << name;
    EXPECT_TRUE(kitfiles::listNames(folder).isEmpty());
    EXPECT_FALSE(kitsFolder.getChildFile("Beta.kit").exists());
}

TEST_F(UnloadableKits, ThePickedSpellingIsTheFileLoaded) {
    writeKitFile("Rock.kit", 11);
    writeKitFile("ROCK.kit", 22);
    auto folder = folderText();
    // On a disk that ignores case the second write would replace the first file, and the rest of
    // the test would mean nothing.
    ASSERT_EQ(kitfiles::listNames(folder).size(), 2) << "needs a case-sensitive disk";

    const struct {
        const char* name;
        // Going back to ROCK at the end shows that an earlier load of one spelling does not decide
        // what the other one loads.
        float tune;
    } cases[] = {{"ROCK", 22}, {"Rock", 11}, {"ROCK", 22}};
    for (const auto& c : cases) {
        ASSERT_EQ(processor->loadKit("user", c.name), "") << c.name;
        EXPECT_EQ(processor->getKitInfo().name, c.name);
        EXPECT_EQ(raw(*processor, "bd_tune"), c.tune) << c.name;
    }

    // Stepping from one spelling reaches the other.
    ASSERT_EQ(processor->loadKit("user", "ROCK"), "");
    // The test does not fix which spelling comes first. If stepping took both for the same entry,
    // both would lead to the same next kit.
    const auto next = stepNames(1, 1)[0];
    ASSERT_EQ(processor->loadKit("user", "Rock"), "");
    EXPECT_NE(stepNames(1, 1)[0], next);

    // Deleting one spelling keeps the other, and the kit that still has its file.
    ASSERT_EQ(processor->loadKit("user", "Rock"), "");
    // Rock is the current kit here, so this also checks that deleting the other spelling does not
    // detach it from its file.
    EXPECT_EQ(processor->deleteKit("ROCK"), "");
    EXPECT_TRUE(kitsFolder.getChildFile("Rock.kit").existsAsFile());
    EXPECT_FALSE(kitsFolder.getChildFile("ROCK.kit").exists());
    EXPECT_EQ(processor->getKitInfo().source, "user");
    EXPECT_EQ(processor->getKitInfo().name, "Rock");
}

TEST_F(UnloadableKits, SavingASpellingReplacesEveryOther) {
    writeKitFile("Rock.kit", 11);
    writeKitFile("ROCK.kit", 22);
    // The third spelling matches neither file exactly, yet a single name must be left in the list
    // afterwards.
    EXPECT_EQ(processor->saveKit("rock"), "");
    auto folder = folderText();
    EXPECT_EQ(kitfiles::listNames(folder), juce::StringArray("rock"));
}

}  // namespace
