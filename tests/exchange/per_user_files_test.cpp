// Where the program's per-user files land in a fresh home folder, used as a host uses them: every
// settings file, the user-kit library and the standalone program's settings lie under ~/.config.
// Damaged or blocked files there leave the program working with defaults and cost no file.

#include "exchange/FilesSettings.h"
#include "exchange/KitFiles.h"
#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

#include "../support/unprivileged_scope.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <unistd.h>

namespace {
juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }
juce::File tamboroConfig() { return home().getChildFile(".config/Quorvane/Tamboro"); }

// The standalone program's settings, opened as the program opens them.
juce::PropertiesFile::Options standaloneOptions() {
    auto options = getSettingsOptions("Tamboro", "");
    options.millisecondsBeforeSaving = 3000;
    return options;
}

// Every file and folder under HOME, hidden ones included, relative to it.
juce::StringArray homeContents() {
    juce::StringArray paths;

    for (const auto& entry : juce::RangedDirectoryIterator(home(), true, "*", juce::File::findFilesAndDirectories))
        paths.add(entry.getFile().getRelativePathFrom(home()));

    paths.sort(false);
    return paths;
}

// A processor as a VST3 host's wrapper makes it: with the user's kit library and the shared
// update check (which does nothing while it waits its first seconds).
std::unique_ptr<TamboroProcessor> makeHostProcessor() {
    const auto saved = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<TamboroProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = saved;
    return processor;
}

// One update pass with the product's settings file, against a port where nothing listens: the
// attempt is stored before the request fails.
void runUpdatePass() {
    quorvane::UpdateCheckConfig config;
    config.url = "http://127.0.0.1:9/tamboro/latest.json";
    config.initialWaitMs = 0;

    quorvane::Kq10 check(config);
    check.startThread(juce::Thread::Priority::low);
    EXPECT_TRUE(check.waitForThreadToExit(20000));
    EXPECT_TRUE(check.getLatest().version.isEmpty());
}

// Writes a file, creating its folders on the way.
bool writeFile(const juce::File& file, const juce::String& text) {
    return file.getParentDirectory().createDirectory() && file.replaceWithText(text);
}

void setTreeMode(const juce::File& folder, int mode) {
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findDirectories))
        ::chmod(entry.getFile().getFullPathName().toRawUTF8(), (mode_t)mode);

    ::chmod(folder.getFullPathName().toRawUTF8(), (mode_t)mode);
}

class PerUserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home().getFileName().startsWith("tamboro-home-"));  // never the real home
        clearHome();
        ASSERT_TRUE(chosenFolder.createDirectory());
    }

    void TearDown() override {
        clearHome();
        chosenFolder.deleteRecursively();
    }

    static void clearHome() {
        if (home().getChildFile(".config").isDirectory()) setTreeMode(home().getChildFile(".config"), 0755);

        for (const auto& child : home().findChildFiles(juce::File::findFilesAndDirectories, false))
            child.deleteRecursively();
    }

    // The folder a user picks in a file dialog, outside the home folder.
    const juce::File chosenFolder{
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("tamboro-chosen-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()))};

    const juce::ScopedJuceInitialiser_GUI gui;
};
}  // namespace

TEST_F(PerUserFiles, EachSettingsFileHasItsPlaceUnderDotConfig) {
    struct Row {
        const char* name;
        juce::PropertiesFile::Options options;
        const char* path;
    };
    const Row rows[] = {
        {"UI", getSettingsOptions("UI"), ".config/Quorvane/Tamboro/UI.settings"},
        {"Files", getFilesSettingsOptions(), ".config/Quorvane/Tamboro/Files.settings"},
        {"Update", quorvane::getUpdateSettingsOptions(), ".config/Quorvane/Tamboro/Update.settings"},
        {"standalone", standaloneOptions(), ".config/Tamboro/Tamboro.settings"},
    };

    for (const auto& row : rows) {
        EXPECT_EQ(row.options.getDefaultFile(), home().getChildFile(row.path)) << row.name;
        EXPECT_EQ(row.options.filenameSuffix, ".settings") << row.name;
        EXPECT_EQ(row.options.osxLibrarySubFolder, "Application Support") << row.name;
        EXPECT_EQ(row.options.storageFormat, juce::PropertiesFile::storeAsXML) << row.name;
        EXPECT_FALSE(row.options.commonToAllUsers) << row.name;
    }

    EXPECT_EQ(getSettingsOptions("UI").millisecondsBeforeSaving, -1);
    EXPECT_EQ(getFilesSettingsOptions().millisecondsBeforeSaving, -1);
    EXPECT_EQ(quorvane::getUpdateSettingsOptions().millisecondsBeforeSaving, -1);
}

TEST_F(PerUserFiles, AValueRemovedFromTheStandaloneSettingsStaysRemoved) {
    {
        juce::ApplicationProperties standalone;
        standalone.setStorageParameters(standaloneOptions());
        standalone.getUserSettings()->setValue("filterState", "last session");
        ASSERT_TRUE(standalone.saveIfNeeded());
    }

    // As the session save does when the next start is to begin afresh. The user's own file must
    // not also be its fallback for all users, which would still answer with the removed value.
    juce::ApplicationProperties standalone;
    standalone.setStorageParameters(standaloneOptions());
    standalone.getUserSettings()->removeValue("filterState");
    EXPECT_EQ(standalone.getUserSettings()->getValue("filterState"), "");
    ASSERT_TRUE(standalone.saveIfNeeded());

    EXPECT_FALSE(juce::PropertiesFile(standaloneOptions()).containsKey("filterState"));
}

TEST_F(PerUserFiles, AHostSessionLeavesFilesOnlyUnderDotConfig) {
    {
        auto processor = makeHostProcessor();
        processor->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)100), 0);

        for (int block = 0; block < 8; ++block) {
            processor->processBlock(buffer, midi);
            midi.clear();
        }

        juce::MemoryBlock state;
        processor->getStateInformation(state);
        processor->setStateInformation(state.getData(), (int)state.getSize());

        EXPECT_EQ(processor->saveKit("Dry Room"), "");

        // The first dialog opens in the default export folder; the folder chosen there is remembered.
        getLastFolder();
        setLastFolder(chosenFolder);
        EXPECT_EQ(getLastFolder(), chosenFolder);

        processor->releaseResources();
    }

    runUpdatePass();

    juce::PropertiesFile ui(getSettingsOptions("UI"));
    ui.setValue("ui", "{\"iface\":\"caps\"}");
    EXPECT_TRUE(ui.save());

    juce::ApplicationProperties standalone;
    standalone.setStorageParameters(standaloneOptions());
    standalone.getUserSettings()->setValue("windowX", 10);
    EXPECT_TRUE(standalone.saveIfNeeded());

    const juce::StringArray expected{
        ".config",
        ".config/Quorvane",
        ".config/Quorvane/Tamboro",
        // The locks under which the program changes the settings files that several processes write.
        ".config/Quorvane/Tamboro/.Files.settings.lock",
        ".config/Quorvane/Tamboro/.Update.settings.lock",
        ".config/Quorvane/Tamboro/Files.settings",
        ".config/Quorvane/Tamboro/Kits",
        ".config/Quorvane/Tamboro/Kits/Dry Room.kit",
        ".config/Quorvane/Tamboro/UI.settings",
        ".config/Quorvane/Tamboro/Update.settings",
        ".config/Tamboro",
        ".config/Tamboro/Tamboro.settings",
        // The default export folder of the file dialogs, where the user's own files go.
        "Documents",
        "Documents/Quorvane",
        "Documents/Quorvane/Tamboro",
    };
    EXPECT_EQ(homeContents(), expected) << homeContents().joinIntoString("\n");

    EXPECT_NE(juce::PropertiesFile(quorvane::getUpdateSettingsOptions()).getValue(TAMBORO_UPDATE_TIME_SETTING), "");
    juce::String kits;
    EXPECT_EQ(kitfiles::listNames(kits), juce::StringArray{"Dry Room"});
}

TEST_F(PerUserFiles, DamagedSettingsFilesReadAsDefaults) {
    const char* const damaged[] = {"Files.settings", "Update.settings", "UI.settings"};

    for (const auto* name : damaged)
        ASSERT_TRUE(writeFile(tamboroConfig().getChildFile(name), "<?xml version=\"1.0\"?><PROPERTIES><VAL"));

    ASSERT_TRUE(writeFile(home().getChildFile(".config/Tamboro/Tamboro.settings"), "\x01\x02garbage"));

    EXPECT_EQ(getLastFolder(), home().getChildFile("Documents/Quorvane/Tamboro"));
    EXPECT_EQ(juce::PropertiesFile(getSettingsOptions("UI")).getValue("ui"), "");

    juce::ApplicationProperties standalone;
    standalone.setStorageParameters(standaloneOptions());
    EXPECT_EQ(standalone.getUserSettings()->getValue("audioSetup"), "");

    runUpdatePass();
    EXPECT_NE(makeHostProcessor(), nullptr);

    // The next save replaces a damaged file with a good one.
    setLastFolder(chosenFolder);
    EXPECT_EQ(getLastFolder(), chosenFolder);
}

TEST_F(PerUserFiles, FoldersWhereFilesBelongAreNeverReplaced) {
    const juce::File blocked[] = {
        tamboroConfig().getChildFile("Files.settings"), tamboroConfig().getChildFile("Update.settings"),
        tamboroConfig().getChildFile("UI.settings"), home().getChildFile(".config/Tamboro/Tamboro.settings")};

    for (const auto& folder : blocked) ASSERT_TRUE(writeFile(folder.getChildFile("keep"), "mine"));

    // A file where the kit library's folder belongs.
    ASSERT_TRUE(writeFile(tamboroConfig().getChildFile("Kits"), "not a folder"));

    setLastFolder(chosenFolder);
    EXPECT_EQ(getLastFolder(), home().getChildFile("Documents/Quorvane/Tamboro"));

    runUpdatePass();

    juce::PropertiesFile ui(getSettingsOptions("UI"));
    ui.setValue("ui", "{}");
    EXPECT_FALSE(ui.save());

    juce::ApplicationProperties standalone;
    standalone.setStorageParameters(standaloneOptions());
    standalone.getUserSettings()->setValue("windowX", 10);
    EXPECT_FALSE(standalone.saveIfNeeded());

    EXPECT_EQ(makeHostProcessor()->saveKit("Dry Room"), "Can't save the kit");

    for (const auto& folder : blocked)
        EXPECT_EQ(folder.getChildFile("keep").loadFileAsString(), "mine") << folder.getFullPathName();

    EXPECT_EQ(tamboroConfig().getChildFile("Kits").loadFileAsString(), "not a folder");
}

TEST_F(PerUserFiles, AReadOnlyConfigFolderKeepsEveryFileAndSavesNothing) {
    setLastFolder(chosenFolder);
    ASSERT_EQ(makeHostProcessor()->saveKit("Dry Room"), "");
    runUpdatePass();
    {
        juce::PropertiesFile ui(getSettingsOptions("UI"));
        ui.setValue("ui", "{\"iface\":\"caps\"}");
        ASSERT_TRUE(ui.save());
    }

    std::map<juce::String, juce::String> before;

    for (const auto& entry :
         juce::RangedDirectoryIterator(home().getChildFile(".config"), true, "*", juce::File::findFiles))
        before[entry.getFile().getFullPathName()] = entry.getFile().loadFileAsString();

    ASSERT_EQ(before.size(), 6u);  // four files and the locks of Files.settings and Update.settings
    setTreeMode(home().getChildFile(".config"), 0555);

    {
        const UnprivilegedScope unprivileged;
        const auto otherFolder = juce::File::getSpecialLocation(juce::File::tempDirectory);

        // What is there still reads; what cannot be written is not reported as saved.
        EXPECT_EQ(getLastFolder(), chosenFolder);
        setLastFolder(otherFolder);
        EXPECT_EQ(getLastFolder(), chosenFolder);

        auto processor = makeHostProcessor();
        EXPECT_EQ(processor->saveKit("Wet Room"), "Can't save the kit");
        EXPECT_EQ(processor->loadKit("user", "Dry Room"), "");

        runUpdatePass();

        juce::PropertiesFile ui(getSettingsOptions("UI"));
        EXPECT_EQ(ui.getValue("ui"), "{\"iface\":\"caps\"}");
        ui.setValue("ui", "{}");
        EXPECT_FALSE(ui.save());

        juce::ApplicationProperties standalone;
        standalone.setStorageParameters(standaloneOptions());
        standalone.getUserSettings()->setValue("windowX", 10);
        EXPECT_FALSE(standalone.saveIfNeeded());
    }

    std::map<juce::String, juce::String> after;

    for (const auto& entry :
         juce::RangedDirectoryIterator(home().getChildFile(".config"), true, "*", juce::File::findFiles))
        after[entry.getFile().getFullPathName()] = entry.getFile().loadFileAsString();

    EXPECT_EQ(after, before);
}
