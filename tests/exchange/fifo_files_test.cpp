// A FIFO where a kit or settings file belongs is not a file to read: the readers return at once
// as they do for an unreadable file, without waiting for a writer, and a settings save puts a
// regular file in its place.
#include "editor/UiSettings.h"
#include "exchange/FilesSettings.h"
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"
#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

#include "../support/fifo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace {
using fifo_test::isFifo;
using fifo_test::makeFifo;
using fifo_test::returnsWithoutWriter;

// The settings tests put their FIFO at the default settings paths rather than in the test folder,
// so the fixture has two places to clean: its own folder and those three files.
class FifoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A random 64-bit suffix keeps two runs that share the temporary directory from deleting
        // each other's folder.
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getChildFile("tamboro-fifo-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override {
        folder.deleteRecursively();

        // Whatever a test leaves at these paths, the FIFO itself or the regular file a save put
        // there, would otherwise be read by the next test as stored settings.
        for (const auto& options :
             {uisettings::getOptions(), getFilesSettingsOptions(), quorvane::getUpdateSettingsOptions()})
            options.getDefaultFile().deleteFile();
    }

    // As a fixture member it is built before SetUp and outlives the test body, so a processor made
    // in a test lives entirely within JUCE's initialised span.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

TEST_F(FifoFiles, AKitFileThatIsAFifoIsNotFound) {
    const auto fifo = folder.getChildFile("Zeta.kit");
    ASSERT_TRUE(makeFifo(fifo));

    TamboroProcessor processor;
    processor.kitsFolder = folder.getFullPathName();

    // The lambda's result comes back through returnsWithoutWriter, so one line checks both the
    // prompt return and the error text.
    EXPECT_EQ(returnsWithoutWriter(fifo, [&] { return processor.loadKit("user", "Zeta"); }), "Kit not found");
    // A refused load leaves the current kit in place.
    EXPECT_EQ(processor.getKitInfo().name, "Factory Tamboro");

    // The bounded read behind kit imports and the preset, sound and MIDI dialogs.
    juce::MemoryBlock bytes;
    EXPECT_FALSE(
        returnsWithoutWriter(fifo, [&] { return filehelpers::readFile(fifo, bytes, kitfiles::maxFileBytes); }));
    EXPECT_EQ(bytes.getSize(), 0u);
}

TEST_F(FifoFiles, UiSettingsReadAsEmptyAndTheNextSaveReplacesTheFifo) {
    const auto file = uisettings::getOptions().getDefaultFile();
    ASSERT_TRUE(makeFifo(file));

    const auto ui = returnsWithoutWriter(file, [] { return uisettings::load(); });
    // Stops the test here when the result is no object, since the next line dereferences the
    // pointer.
    ASSERT_NE(ui.getDynamicObject(), nullptr);
    EXPECT_EQ(ui.getDynamicObject()->getProperties().size(), 0);

    // The trailing 0 only gives returnsWithoutWriter a value to pass on.
    returnsWithoutWriter(file, [] {
        uisettings::save(juce::JSON::parse(R"({"iface": "caps"})"));
        return 0;
    });
    EXPECT_FALSE(isFifo(file));
    // Reading the value back shows that the new file holds the saved settings and did not merely
    // displace the FIFO.
    EXPECT_EQ(uisettings::load().getProperty("iface", {}).toString(), "caps");
}

TEST_F(FifoFiles, FilesSettingsFallBackAndTheNextSaveReplacesTheFifo) {
    const auto file = getFilesSettingsOptions().getDefaultFile();
    ASSERT_TRUE(makeFifo(file));

    const auto documents =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Quorvane/Tamboro");
    // The same folder is returned as when nothing has been stored.
    EXPECT_EQ(returnsWithoutWriter(file, [] { return getLastFolder(); }), documents);

    returnsWithoutWriter(file, [this] {
        setLastFolder(folder);
        return 0;
    });
    EXPECT_FALSE(isFifo(file));
    EXPECT_EQ(getLastFolder(), folder);
}

TEST_F(FifoFiles, TheUpdatePassReplacesAFifoInsteadOfWaitingOnIt) {
    const auto file = folder.getChildFile("Update.settings");
    ASSERT_TRUE(makeFifo(file));

    quorvane::UpdateCheckConfig config;
    config.url = "http://127.0.0.1:9/latest.json";  // the discard port: nothing answers
    // Placed inside the test folder, unlike the two default paths above, so deleting that folder
    // also removes the replacement file.
    config.settingsFile = file;
    config.initialWaitMs = 0;
    quorvane::Kq10 check(config);
    check.startThread();

    // A timeout of -1 waits without limit, so a thread stuck opening the FIFO would hold this call
    // as well.
    returnsWithoutWriter(file, [&] { return check.waitForThreadToExit(-1); });
    EXPECT_FALSE(isFifo(file));
    EXPECT_TRUE(file.existsAsFile());
}
}  // namespace
