// Shared pieces of the file-exchange tests: fresh folders under the temporary HOME, the outside
// tools (python3-mido, sox), processors in a known state, and the driving of JUCE's own file
// chooser window (this machine has no zenity or kdialog), which needs an X display
// (xvfb-run -a).
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <mutex>

#include "exchange/FileExchange.h"
#include "processor/TamboroProcessor.h"

namespace exchange_test {

inline juce::File freshFolder(const juce::String& name) {
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name);
    folder.deleteRecursively();
    EXPECT_TRUE(folder.createDirectory().wasOk());
    return folder;
}

// Runs an outside program and returns what it printed; fails the test when it cannot run or
// reports an error.
inline juce::String runTool(const juce::StringArray& command) {
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut)) {
        ADD_FAILURE() << "cannot run " << command.joinIntoString(" ");
        return {};
    }
    const auto output = process.readAllProcessOutput();
    EXPECT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ") << "\n" << output;
    return output;
}

// The outside MIDI reader and writer (Debian's python3-mido).
inline juce::String mido(const juce::String& verb, const juce::File& path) {
    return runTool({"/usr/bin/python3", TAMBORO_MIDO_TOOL, verb, path.getFullPathName()});
}

inline juce::String replyText(const juce::var& reply) { return reply["msg"].toString(); }

inline juce::String presetText(TamboroProcessor& processor) {
    const auto preset = processor.createPresetXml();
    return preset != nullptr ? preset->toString() : juce::String();
}

inline SequencerPattern editPattern(TamboroProcessor& processor) {
    const std::lock_guard<std::mutex> lock(processor.sequencer.editMutex);
    return processor.sequencer.editPattern;
}

inline void setPlain(TamboroProcessor& processor, const juce::String& id, float value) {
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float plain(TamboroProcessor& processor, const juce::String& id) {
    return processor.parameters.getRawParameterValue(id)->load();
}

// Every host parameter at a value of its own, away from its default.
inline void scrambleParameters(TamboroProcessor& processor, int seed) {
    juce::Random random(seed);
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() != "fill")
                ranged->setValueNotifyingHost(random.nextFloat());
}

// JUCE looks up the window-manager atoms (WM_PROTOCOLS, _NET_WM_STATE, ...) once, when it
// first connects, and later sets and reads those properties of its windows without checking
// that the atoms exist. On a bare X server (Xvfb without a window manager) nobody has created
// them, which ends the process with BadAtom. This connection creates them before JUCE connects
// and stays open, so the server does not reset and forget them.
class WindowManagerAtoms {
public:
    WindowManagerAtoms() {
        if (x11 == nullptr) return;
        const auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(::dlsym(x11, "XInternAtom"));
        display = open != nullptr && intern != nullptr ? open(nullptr) : nullptr;
        created = display != nullptr;
        for (const auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                 "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            created = created && intern(display, name, 0) != 0;
    }

    ~WindowManagerAtoms() {
        if (display != nullptr) reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XCloseDisplay"))(display);
        if (x11 != nullptr) ::dlclose(x11);
    }

    bool created = false;

private:
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* display = nullptr;
};

inline juce::FileChooserDialogBox* openDialog() {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)))
            if (box->isCurrentlyModal()) return box;
    return nullptr;
}

inline juce::FileBrowserComponent* browserIn(juce::Component& parent) {
    for (auto* child : parent.getChildren()) {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(child)) return browser;
        if (auto* found = browserIn(*child)) return found;
    }
    return nullptr;
}

// The user types a file name (a plain name, inside the folder the dialog shows) and presses the
// dialog's button (confirmed) or cancels.
inline void answerDialog(const juce::String& typedName, bool confirmed) {
    auto* box = openDialog();
    ASSERT_NE(box, nullptr) << "no dialog open";
    if (typedName.isNotEmpty()) browserIn(*box)->setFileName(typedName);
    box->exitModalState(confirmed ? 1 : 0);
}

}  // namespace exchange_test

namespace juce::detail {
// JUCE's own message pump (Linux): handles one message, or returns false when none is waiting.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce::detail

namespace exchange_test {

inline bool& loopStopped() {
    static bool stopped = false;
    return stopped;
}

inline void stopLoop() { loopStopped() = true; }

// Runs the message loop until stopLoop() or the time is up; true when it was stopped. Unlike
// JUCE's runDispatchLoop, it can run again afterwards.
inline bool runLoop(int timeoutMs) {
    loopStopped() = false;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!loopStopped() && juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    return loopStopped();
}

// One reply of the service, counted.
struct Reply {
    int calls = 0;
    juce::var value;

    FileExchange::Completion catcher(bool stopsLoop = false) {
        return [this, stopsLoop](const juce::var& v) {
            ++calls;
            value = v;
            if (stopsLoop) stopLoop();
        };
    }
    juce::String text() const { return replyText(value); }
};

// Each step runs on a message loop of its own, which ends with stopLoop().
class MessageLoopTest : public ::testing::Test {
protected:
    void runSteps(std::function<void()> firstStep, int timeoutMs = 30000) {
        juce::MessageManager::callAsync(std::move(firstStep));
        ASSERT_TRUE(runLoop(timeoutMs)) << "the loop never ended";
    }

    WindowManagerAtoms windowManagerAtoms;  // before anything of JUCE's connects
    juce::ScopedJuceInitialiser_GUI gui;
};

}  // namespace exchange_test
