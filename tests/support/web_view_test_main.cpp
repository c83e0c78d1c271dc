// The main of a test program that opens web views. JUCE's GUI starts once and stops after the
// last test, so every test finds the same message thread and display connection. The program
// also serves as its own web view's browser process, as the standalone program does: JUCE starts
// a second copy of it with "--juce-gtkwebkitfork-child" (a forked copy that is never replaced by
// a new program would share and, at its exit, close this program's X connection).
#include <gtest/gtest.h>

#include <memory>

#include "gui_session.h"

namespace {
class JuceGui final : public ::testing::Environment {
public:
    void SetUp() override { gui = std::make_unique<GuiSession>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<GuiSession> gui;
};

// Stands in for an application object, so JUCE treats the program as an application.
juce::JUCEApplicationBase* noApplication() { return nullptr; }
}  // namespace

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

int main(int argc, char** argv) {
    if (argc >= 2 && juce::String(argv[1]) == "--juce-gtkwebkitfork-child") return juce_gtkWebkitMain(argc, argv);

    juce::JUCEApplicationBase::createInstance = &noApplication;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceGui());
    return RUN_ALL_TESTS();
}
