// The built Tamboro.vst3's editor as a host opens it through JUCE's VST3 hosting code, on a
// virtual display: its size, its fixed aspect ratio under a host resize, the size the next editor
// opens at, and a clean close that leaves no browser process behind.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <set>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// This process's child processes that are still running (zombies count as gone).
std::set<int> runningChildren()
{
    std::set<int> children;
    const auto self = juce::String ((int) getpid());

    if (auto* dir = opendir ("/proc"))
    {
        while (const auto* entry = readdir (dir))
        {
            const auto pid = juce::String (entry->d_name).getIntValue();

            if (pid <= 0)
                continue;

            juce::StringArray fields;
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            fields.addTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            if (fields.size() > 1 && fields[1] == self && fields[0] != "Z")
                children.insert (pid);
        }

        closedir (dir);
    }

    return children;
}

// JUCE uses the window-manager atoms without checking that they exist; on a bare Xvfb this
// connection makes them before JUCE connects (see tests/editor/juce_environment.cpp).
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (x11 == nullptr)
            return;

        const auto open = reinterpret_cast<void* (*) (const char*)> (::dlsym (x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (::dlsym (x11, "XInternAtom"));
        display = open != nullptr && intern != nullptr ? open (nullptr) : nullptr;

        if (display != nullptr)
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                intern (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            reinterpret_cast<int (*) (void*)> (::dlsym (x11, "XCloseDisplay")) (display);

        if (x11 != nullptr)
            ::dlclose (x11);
    }

private:
    void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* display = nullptr;
};

TEST (Vst3Editor, OpensAtTheBaseSizeKeepsItsRatioAndClosesCleanly)
{
    WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TAMBORO_VST3_BUNDLE);
    ASSERT_FALSE (types.isEmpty());

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    const auto childrenBefore = runningChildren();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1152);
    EXPECT_EQ (editor->getHeight(), 720);

    editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return runningChildren().size() > childrenBefore.size(); }, 20000))
        << "the editor started no browser process";

    // A host resize to a width of 1000 keeps the ratio 1.6.
    editor->setSize (1000, 700);
    pumpUntil ([&] { return editor->getHeight() == 625; }, 2000);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 625);

    editor->setSize (2000, 2000);
    pumpUntil ([&] { return editor->getWidth() == 2000 && editor->getHeight() == 1250; }, 2000);
    EXPECT_EQ (editor->getHeight(), 1250);

    editor.reset();
    EXPECT_TRUE (pumpUntil ([&] { return runningChildren() == childrenBefore; }, 10000))
        << "a browser process outlived the editor";

    // The next editor of the same instance opens at the size the last one had.
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 2000);
    EXPECT_EQ (editor->getHeight(), 1250);
    editor.reset();
    plugin.reset();
    EXPECT_TRUE (pumpUntil ([&] { return runningChildren() == childrenBefore; }, 10000));
}
}
