// The editor inside the standalone program: JUCE's real standalone holder exists (no audio
// device here, as on a machine without a sound card), so the window size of the last session,
// the free aspect ratio, the standalone skin key and the session option apply.
#include "editor_fixture.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The holder makes its processor through the factory hook, as in the standalone program.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TamboroProcessor(); }

namespace {
using namespace editor_test;

// Runs the editor on a processor owned by a real standalone holder, both made afresh for each test
// once the two settings files are gone. SetUp builds the holder, which gets its processor from
// createPluginFilter; a test then stores UI settings and calls openEditor, in that order, because
// the window size and skin are taken up as the editor opens. Commands go through act, which calls
// the page's web function and then pumps posted messages, so a test can check the outcome on the
// next line. The editor refers to the holder's processor and so has to be destroyed first.
class StandaloneEditor : public ::testing::Test {
protected:
    void SetUp() override {
        uiSettingsFile().deleteFile();
        standaloneSettings.deleteFile();
        juce::PropertiesFile::Options options;
        // The first true hands the properties file to the holder, which deletes it; the last false
        // keeps the holder from opening MIDI devices by itself.
        holder = std::make_unique<juce::StandalonePluginHolder>(
            new juce::PropertiesFile(standaloneSettings, options), true, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
        processor = dynamic_cast<TamboroProcessor*>(holder->processor.get());
        ASSERT_NE(processor, nullptr);
    }

    void TearDown() override {
        editor.reset();
        holder.reset();
        // A JUCE properties file writes unsaved changes in its destructor, so the file is deleted
        // after the holder is gone; deleted earlier, it could come back.
        standaloneSettings.deleteFile();
    }

    void openEditor() {
        // createEditorIfNeeded returns the active editor if there is one, so the old one must go
        // first; otherwise the second reset would delete the very editor it was given.
        editor.reset();
        editor.reset(dynamic_cast<TamboroEditor*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
    }

    void act(const juce::String& command) {
        // The completion has to run exactly once, and before callWebFunction returns, since the
        // count is checked before any posted message is pumped.
        int calls = 0;
        juce::Array<juce::var> args{juce::var(command)};
        editor->callWebFunction("appAction", args, [&calls](const juce::var&) { ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(pumpPosted());
    }

    // "filterState" is the key under which JUCE's holder stores the processor's state.
    bool holderHasState() const { return holder->settings->containsKey("filterState"); }

    juce::File standaloneSettings =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("standalone", ".settings");
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    TamboroProcessor* processor = nullptr;
    std::unique_ptr<TamboroEditor> editor;
};

TEST_F(StandaloneEditor, OpensAtTheLastSessionsWindowSizeWithAFreeRatio) {
    uisettings::save(objectFrom(R"({"winW":1300,"winH":700})"));
    openEditor();
    ASSERT_TRUE(TamboroEditor::isStandalone());
    EXPECT_EQ(editor->getWidth(), 1300);
    EXPECT_EQ(editor->getHeight(), 700);
    EXPECT_EQ(editor->getConstrainer()->getFixedAspectRatio(), 0.0);

    // At the default ratio of 1152:720 a width of 1000 would force a height of 625; 700 survives
    // because no ratio is applied.
    editor->setBoundsConstrained({0, 0, 1000, 700});
    EXPECT_EQ(editor->getHeight(), 700);
}

TEST_F(StandaloneEditor, IgnoresAStoredSizeBelowTheMinimumOrWhenTheProcessorHasOne) {
    // The height of 700 was accepted beside a width of 1300 above, yet here 720 comes out: a width
    // that is too small discards the pair, not just itself.
    uisettings::save(objectFrom(R"({"winW":575,"winH":700})"));
    openEditor();
    EXPECT_EQ(editor->getWidth(), 1152);
    EXPECT_EQ(editor->getHeight(), 720);

    editor.reset();
    uisettings::save(objectFrom(R"({"winW":1300,"winH":700})"));
    // The stored size is valid this time, so 900 x 600 can win only because the processor's own
    // size comes first.
    processor->uiWidth = 900;
    processor->uiHeight = 600;
    openEditor();
    EXPECT_EQ(editor->getWidth(), 900);
    EXPECT_EQ(editor->getHeight(), 600);
}

TEST_F(StandaloneEditor, StoresTheSkinAsTheStandalonesOwnAndSaysSoInTheState) {
    uisettings::save(objectFrom(R"({"pluginIface":"departures"})"));
    openEditor();
    // The choice lands under "iface" in the file and in the editor's own object, while the
    // plug-in's skin under "pluginIface" stays as it was.
    act(R"(ui:{"iface":"caps"})");
    EXPECT_EQ(uisettings::load()["iface"].toString(), "caps");
    EXPECT_EQ(uisettings::load()["pluginIface"].toString(), "departures");
    EXPECT_EQ(editor->uiObject["iface"].toString(), "caps");

    int calls = 0;
    juce::var state;
    editor->callWebFunction("getState", {}, [&](const juce::var& v) {
        ++calls;
        state = v;
    });
    EXPECT_TRUE((bool)state["standalone"]);
    EXPECT_FALSE(state.hasProperty("midiOut"));
}

TEST_F(StandaloneEditor, ChangingTheSessionOptionSavesTheSessionAtOnce) {
    openEditor();
    editor->setScale(0.8f);

    // Turning the option off still writes the window size, but leaves no processor state in the
    // holder's settings.
    act(R"(ui:{"startLast":false})");
    EXPECT_FALSE(holderHasState());
    EXPECT_EQ((int)uisettings::load()["winW"], editor->getWidth());
    EXPECT_EQ((int)uisettings::load()["winH"], editor->getHeight());

    act(R"(ui:{"startLast":true})");
    EXPECT_TRUE(holderHasState());
    // Reads the file from disk, so a value merely set in memory would not pass.
    EXPECT_TRUE(standaloneSettings.loadFileAsString().contains("filterState"));

    // The same value again saves nothing more.
    holder->settings->removeValue("filterState");
    // With the key removed by hand, a second save would show by bringing it back.
    act(R"(ui:{"startLast":true})");
    EXPECT_FALSE(holderHasState());
}

TEST_F(StandaloneEditor, AudioShowsTheProgramsSettingsBesideTheTopLevelWindow) {
    openEditor();
    act("audio");  // nothing handed in yet: nothing to show

    std::vector<juce::Component*> shownBeside;
    editor->showAudioSettings = [&shownBeside](juce::Component* topLevel) { shownBeside.push_back(topLevel); };
    act("audio");
    // Commands match exactly: neither the trailing space nor the capital letter reaches the
    // callback, so one call is counted out of three.
    act("audio ");
    act("Audio");

    ASSERT_EQ(shownBeside.size(), 1u);
    EXPECT_EQ(shownBeside[0], editor->getTopLevelComponent());
}

TEST_F(StandaloneEditor, MidiOutputIsNotTheStandalonesToSwitch) {
    openEditor();
    act("midiout:1");
    EXPECT_FALSE(processor->midiOut.load());
}
}  // namespace
