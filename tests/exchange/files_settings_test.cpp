// The remembered folder of the file dialogs and its fallback.

#include "exchange/FilesSettings.h"

#include <gtest/gtest.h>

namespace {
// Only builds the path; tests can therefore use it to check whether the code under test created
// the folder.
juce::File documentsFolder() {
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("Quorvane")
        .getChildFile("Tamboro");
}

juce::File settingsFile() { return getFilesSettingsOptions().getDefaultFile(); }

class FilesSettingsTest : public ::testing::Test {
protected:
    // The stored folder lives on disk and would carry over between tests, so each starts without a
    // settings file and without the fallback folder. The scratch folder is made to serve as a
    // valid choice.
    void SetUp() override {
        settingsFile().deleteFile();
        documentsFolder().deleteRecursively();
        scratch.createDirectory();
    }

    void TearDown() override { scratch.deleteRecursively(); }

    juce::File scratch{juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("scratch")};
};
}  // namespace

TEST_F(FilesSettingsTest, SettingsLiveInFilesDotSettingsUnderDotConfig) {
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    EXPECT_EQ(settingsFile(), home.getChildFile(".config/Quorvane/Tamboro/Files.settings"));
    // SetUp deletes the settings and the whole documents folder, so HOME must be a throwaway
    // directory.
    EXPECT_TRUE(home.getFileName().startsWith("tamboro-dialogs-"));  // never the real home

    const auto options = getFilesSettingsOptions();
    // A negative delay turns off JUCE's timed saving: a change reaches the disk on an explicit
    // save or when the properties object is destroyed.
    EXPECT_EQ(options.millisecondsBeforeSaving, -1);
    EXPECT_EQ(options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE(options.commonToAllUsers);
}

TEST_F(FilesSettingsTest, WithNothingStoredTheDocumentsFolderIsCreatedAndReturned) {
    ASSERT_FALSE(documentsFolder().exists());

    EXPECT_EQ(getLastFolder(), documentsFolder());
    EXPECT_TRUE(documentsFolder().isDirectory());
    EXPECT_FALSE(settingsFile().exists());  // reading never writes the settings
}

TEST_F(FilesSettingsTest, AStoredFolderComesBackAndIsSavedToDisk) {
    setLastFolder(scratch);

    EXPECT_EQ(getLastFolder(), scratch);
    EXPECT_FALSE(documentsFolder().exists());

    // A second properties object reads the file afresh, so the value must have reached the disk
    // and not just memory.
    const juce::PropertiesFile stored(settingsFile(), getFilesSettingsOptions());
    EXPECT_EQ(stored.getValue("folder"), scratch.getFullPathName());
}

TEST_F(FilesSettingsTest, AStoredFolderThatIsGoneOrNoFolderFallsBack) {
    const auto aFile = scratch.getChildFile("take.kit");
    ASSERT_TRUE(aFile.replaceWithText("x"));

    // One path was never created and the other exists but is a plain file, so a check for mere
    // existence would not be enough.
    for (const auto& stored : {scratch.getChildFile("deleted"), aFile}) {
        setLastFolder(stored);
        // Removed in each round, so that finding it below proves this very call created it again.
        documentsFolder().deleteRecursively();

        EXPECT_EQ(getLastFolder(), documentsFolder()) << stored.getFullPathName();
        EXPECT_TRUE(documentsFolder().isDirectory());
    }
}
