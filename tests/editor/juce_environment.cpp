// The test program's main. JUCE's GUI starts once and stops after the last test, so every test
// finds the same message thread and display connection. The program also serves as its own web
// view's browser process, as the standalone program does: JUCE starts a second copy of it with
// "--juce-gtkwebkitfork-child" (a forked copy that is never replaced by a new program would share
// and, at its exit, close this program's X connection).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <memory>

namespace
{
// JUCE looks up the window-manager atoms (WM_PROTOCOLS, _NET_WM_STATE, ...) once, when it first
// connects, and later uses them without checking that they exist. On a bare X server (Xvfb
// without a window manager) nobody has made them, which ends the process with BadAtom. This
// connection makes them before JUCE connects and stays open, so the server keeps them.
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

class JuceGui final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        atoms = std::make_unique<WindowManagerAtoms>();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        atoms.reset();
    }

private:
    std::unique_ptr<WindowManagerAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Stands in for an application object, so JUCE treats the program as an application.
juce::JUCEApplicationBase* noApplication() { return nullptr; }
}

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = &noApplication;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceGui());
    return RUN_ALL_TESTS();
}
