// The built Tamboro.vst3's editor as a host opens it through JUCE's VST3 hosting code, on a
// virtual display: its size, its fixed aspect ratio under a host resize, the size the next editor
// opens at, a clean close that leaves no browser process behind, and the plug-in's window off the
// screen while the host hides the editor in its window.
#include <gtest/gtest.h>

// JUCE's X11 window system (display connection, Xlib) to look at the windows; Xlib's None would
// clash with names in the headers that follow.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#undef None
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <set>

#include "../support/gui_session.h"
#include "../support/message_pump.h"
#include "../support/process_census.h"
#include "../support/vst3_plugin.h"

namespace {
using census::runningChildren;

std::vector<::Window> childWindows(::Window window) {
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> list;

    if (juce::X11Symbols::getInstance()->xQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        list.assign(children, children + count);
        juce::X11Symbols::getInstance()->xFree(children);
    }

    return list;
}

bool isViewable(::Window window) {
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes{};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

TEST(Vst3Editor, OpensAtTheBaseSizeKeepsItsRatioAndClosesCleanly) {
    const GuiSession gui;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr) << "the bundle holds no plug-in or it does not load";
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

// The host's window holds the editor; the plug-in's window sits in the window that JUCE's hosting
// code embeds it in. The host hiding the editor takes the plug-in's window off the screen (it is
// no longer viewable, which is what the plug-in's editor goes by to stop drawing), and showing it
// brings the window back.
TEST(Vst3Editor, TheHostHidingTheEditorTakesThePluginsWindowOffTheScreen) {
    const GuiSession gui;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);

    juce::Component window;
    window.setBounds(0, 0, editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible(*editor);
    window.addToDesktop(0);
    window.setVisible(true);

    // The plug-in's windows: those inside the windows of the host's top-level window.
    const auto top = (::Window)window.getWindowHandle();
    std::vector<::Window> pluginWindows;
    ASSERT_TRUE(pumpUntil(
        [&] {
            pluginWindows.clear();

            for (const auto child : childWindows(top))
                for (const auto grandChild : childWindows(child)) pluginWindows.push_back(grandChild);

            return !pluginWindows.empty() && isViewable(pluginWindows.front());
        },
        20000))
        << "no viewable window of the plug-in in the host's window";
    const auto pluginWindow = pluginWindows.front();

    for (int round = 0; round < 2; ++round) {
        editor->setVisible(false);
        EXPECT_TRUE(pumpUntil([&] { return !isViewable(pluginWindow); }, 5000))
            << "the plug-in's window stays on the screen while the host hides the editor (round " << round << ")";
        editor->setVisible(true);
        EXPECT_TRUE(pumpUntil([&] { return isViewable(pluginWindow); }, 5000))
            << "the plug-in's window does not come back (round " << round << ")";
    }

    // Hiding the window that holds the editor does the same.
    window.setVisible(false);
    EXPECT_TRUE(pumpUntil([&] { return !isViewable(pluginWindow); }, 5000));
    window.setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return isViewable(pluginWindow); }, 5000));

    window.removeChildComponent(editor.get());
    editor.reset();
    plugin.reset();
}
}  // namespace
