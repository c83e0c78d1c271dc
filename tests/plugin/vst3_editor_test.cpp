// The built Tamboro.vst3's editor as a host opens it through JUCE's VST3 hosting code, on a
// virtual display: its size, its fixed aspect ratio under a host resize, the size the next editor
// opens at, and a clean close that leaves no browser process behind.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <set>

#include "../support/gui_session.h"
#include "../support/message_pump.h"
#include "../support/process_census.h"

namespace {
using census::runningChildren;

TEST(Vst3Editor, OpensAtTheBaseSizeKeepsItsRatioAndClosesCleanly) {
    const GuiSession gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, TAMBORO_VST3_BUNDLE);
    ASSERT_FALSE(types.isEmpty());

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], 44100.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->hasEditor());

    const auto childrenBefore = runningChildren();
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1152);
    EXPECT_EQ(editor->getHeight(), 720);

    editor->addToDesktop(juce::ComponentPeer::windowIsResizable);
    editor->setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return runningChildren().size() > childrenBefore.size(); }, 20000))
        << "the editor started no browser process";

    // A host resize to a width of 1000 keeps the ratio 1.6.
    editor->setSize(1000, 700);
    pumpUntil([&] { return editor->getHeight() == 625; }, 2000);
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 625);

    editor->setSize(2000, 2000);
    pumpUntil([&] { return editor->getWidth() == 2000 && editor->getHeight() == 1250; }, 2000);
    EXPECT_EQ(editor->getHeight(), 1250);

    editor.reset();
    EXPECT_TRUE(pumpUntil([&] { return runningChildren() == childrenBefore; }, 10000))
        << "a browser process outlived the editor";

    // The next editor of the same instance opens at the size the last one had.
    editor.reset(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 2000);
    EXPECT_EQ(editor->getHeight(), 1250);
    editor.reset();
    plugin.reset();
    EXPECT_TRUE(pumpUntil([&] { return runningChildren() == childrenBefore; }, 10000));
}
}  // namespace
