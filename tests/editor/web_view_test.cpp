// The editor in a real web view: the page loads from the built-in resource and plays and edits
// the instrument through the same bridge its own controls use; ticks arrive while it plays; a
// browser process that ends is replaced.
#include "audio_thread.h"
#include "web_view_fixture.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace {
using namespace editor_test;

struct GestureCounter final : juce::AudioProcessorParameter::Listener {
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

// Signal 0 sends nothing and only asks whether the process exists. One that has ended but was not
// yet reaped still exists, so ESRCH also proves the reaping. The pid must be positive because kill
// treats 0 and negative numbers as groups of processes.
bool processIsGone(int pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

class WebView : public WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        audio = std::make_unique<AudioThread>(*processor);
    }

    void TearDown() override {
        // The audio thread works on the processor, so it has to end before the base class takes
        // the fixture down.
        audio.reset();
        WebViewTest::TearDown();
    }

    int ticksDuring(int ms) {
        // __counting lets the listener be added once per loaded page; a second one would count
        // each tick twice. Later calls only set the count back to zero.
        eval(
            "window.__ticks = 0; if (!window.__counting) { window.__counting = true; "
            "window.tamboroBridge.onTick(() => { window.__ticks++; }); } 0");
        pumpFor(ms);
        return (int)eval("window.__ticks");
    }

    std::unique_ptr<AudioThread> audio;
};

TEST_F(WebView, ThePageLoadsFromTheBuiltInResourceWithTheUiObject) {
    ASSERT_TRUE(pageIsReady());
    EXPECT_TRUE(eval("location.href")
                    .toString()
                    .startsWith(juce::WebBrowserComponent::getResourceProviderRoot() + "index.html?ui="));
    EXPECT_EQ(eval("window.tamboroBridge.uiFromUrl().iface").toString(), "walnut");

    bridgeCall("'getState'");
    const auto state = bridgeAnswer();
    EXPECT_EQ(state["params"].size(), processor->getParameters().size());
    EXPECT_EQ(state["kits"]["cur"]["name"].toString(), "Factory Tamboro");
}

TEST_F(WebView, ResetLoadsThePageAgain) {
    ASSERT_TRUE(pageIsReady());
    // A mark on the window lives only as long as the loaded document, so its absence proves a new
    // load even if the address is the same.
    eval("window.__before = true; 0");
    bridgeCall("'appAction', 'reset'");
    EXPECT_TRUE(bridgeAnswer().isVoid());
    EXPECT_TRUE(pumpUntil([this] { return eval("window.__before === undefined").equals(true); }, 20000));
    EXPECT_TRUE(pageIsReady());
}

TEST_F(WebView, ThePagePlaysAndEditsTheInstrument) {
    ASSERT_TRUE(pageIsReady());
    GestureCounter gestures;
    auto* tune = processor->parameters.getParameter("sd_tune");
    tune->addListener(&gestures);

    bridgeCall("'gesture', 'sd_tune', true");
    EXPECT_TRUE(bridgeAnswer().isVoid());
    // Each answer is awaited before the next call, which keeps the edit between the gesture's
    // start and end.
    bridgeCall("'setParam', 'sd_tune', 1");
    bridgeAnswer();
    bridgeCall("'gesture', 'sd_tune', false");
    bridgeAnswer();
    tune->removeListener(&gestures);
    EXPECT_EQ(tune->getValue(), 1.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);

    bridgeCall("'seqLane', 3, 4294967295, 2147483648, 64, 3");
    bridgeAnswer();
    // The low half fills steps 0 to 31, and 2147483648, bit 31 of the high half, becomes step 63.
    EXPECT_EQ(pattern().steps[3], 0x80000000ffffffffull);

    // An audition is heard in the processor's output.
    pumpFor(100);
    // Cleared just before the hit, so that the peak awaited below comes from the audition and not
    // from earlier sound.
    audio->peak = 0.0f;
    bridgeCall("'audition', 0");
    bridgeAnswer();
    EXPECT_TRUE(pumpUntil([this] { return audio->peak.load() > 0.01f; }, 2000));

    bridgeCall("'transport', 'play'");
    bridgeAnswer();
    EXPECT_TRUE(pattern().playing);
    EXPECT_TRUE(pumpUntil([this] { return processor->sequencer.runningFlag.load(); }, 2000));
}

TEST_F(WebView, TicksFollowTheSequencerAndThrottleWhenNothingChanges) {
    ASSERT_TRUE(pageIsReady());
    call("seqEnabled", {true});
    call("transport", {"play"});
    ASSERT_TRUE(pumpUntil([this] { return processor->sequencer.runningFlag.load(); }, 2000));
    // The bounds are wide because the count runs on while the scripts are evaluated, and a loaded
    // machine may deliver fewer ticks.
    const auto playing = ticksDuring(2000);
    EXPECT_GE(playing, 60);  // about 120 at 60 a second
    EXPECT_LE(playing, 140);

    // Stopped and silent: one second of every tick, then every fifteenth.
    call("transport", {"stop"});
    // Longer than the one second of full ticks, so the count below sees the slow rate only.
    pumpFor(1500);
    const auto idle = ticksDuring(2000);
    EXPECT_GE(idle, 4);  // about 8 at 4 a second
    EXPECT_LE(idle, 16);
}

// Scripts that nobody waits for (every event, so every tick) get no answer, and each answer
// reaches the script that waits for it, whatever ran between them.
TEST_F(WebView, EachAnswerReachesTheScriptThatWaitsForIt) {
    ASSERT_TRUE(pageIsReady());

    for (int i = 0; i < 3; ++i) {
        editor->getPanel()->evaluateJavascript("'unwaited " + juce::String(i) + "'", nullptr);
        EXPECT_EQ(eval("'waited " + juce::String(i) + "'").toString(), "waited " + juce::String(i));
    }
}

TEST_F(WebView, ClickingTheBassDrumPadSoundsTheBassDrum) {
    ASSERT_TRUE(pageIsReady());
    pumpFor(200);
    audio->peak = 0.0f;
    processor->hitMask = 0;
    // Accepts either a button element or an element with the role of one, and returns false when
    // neither is found, so a missing pad fails with its own message instead of a timeout.
    const auto clicked = eval(
        "(() => { const pad = document.querySelector("
        "'[role=button][aria-label=\"Bass Drum\"], button[aria-label=\"Bass Drum\"]');"
        " if (!pad) return false; pad.click(); return true; })()");
    ASSERT_TRUE(clicked.equals(true)) << "the page has no Bass Drum pad";
    EXPECT_TRUE(pumpUntil([this] { return audio->peak.load() > 0.01f; }, 2000));
}

TEST_F(WebView, AnEndedBrowserProcessIsReplacedThreeTimesAndThenLeftAlone) {
    ASSERT_TRUE(pageIsReady());
    const auto numParameters = processor->getParameters().size();

    for (int ending = 1; ending <= 3; ++ending) {
        const auto pid = editor->getPanel()->getProcessId();
        // Checked before the kill: with a pid of 0 the signal would go to the test's own process
        // group.
        ASSERT_GT(pid, 0);

        // The page must be listening before the first tick of the new web view is built.
        editor->stopTimer();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(pumpUntil([&] { return editor->getRebuildCount() == ending; }, 10000)) << ending;
        ASSERT_NE(editor->getPanel()->getProcessId(), pid);
        ASSERT_TRUE(pageIsReady()) << ending;

        // Keeps the number of parameters in the first tick only; -1 means that none has come. A
        // newly loaded page has no values yet, so its first tick has to carry all parameters and
        // not just changed ones.
        eval(
            "window.__first = -1; window.tamboroBridge.onTick(p => { if (window.__first < 0) "
            "window.__first = Object.keys(p.params).length; }); 0");
        editor->startTimerHz(60);
        juce::var first;
        pumpUntil(
            [&] {
                first = eval("window.__first");
                return (int)first >= 0;
            },
            5000);
        EXPECT_EQ((int)first, numParameters) << ending;
        EXPECT_TRUE(pumpUntil([pid] { return processIsGone(pid); }, 5000)) << "ended process not reaped";
    }

    // The fourth ending changes nothing: the dead view stays until the editor closes.
    auto* lastView = editor->getPanel();
    const auto pid = lastView->getProcessId();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    pumpFor(1000);
    EXPECT_EQ(editor->getRebuildCount(), 4);
    EXPECT_EQ(editor->getPanel(), lastView);
    EXPECT_EQ(editor->getPanel()->getProcessId(), pid);

    editor.reset();
    // Checked without waiting: the process was killed above, so closing the editor must have
    // reaped it by the time reset() returns.
    EXPECT_TRUE(processIsGone(pid));
}

TEST_F(WebView, EditorsOpenAtOnceShareOneWebDataFolder) {
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    ASSERT_TRUE(pageIsReady());

    // Declared before the editors, so that the processors are destroyed after them even when an
    // ASSERT returns early; an editor must not outlive its processor.
    std::vector<std::unique_ptr<TamboroProcessor>> processors;
    std::vector<std::unique_ptr<TamboroEditor>> editors;

    for (int i = 0; i < 2; ++i) {
        processors.push_back(makePluginProcessor());
        editors.emplace_back(dynamic_cast<TamboroEditor*>(processors.back()->createEditor()));
        ASSERT_NE(editors.back(), nullptr);
        editors.back()->setTopLeftPosition(40 * (i + 1), 40 * (i + 1));
        editors.back()->addToDesktop(0);
        editors.back()->setVisible(true);
    }

    for (auto& other : editors) {
        ASSERT_TRUE(pageIsReady(*other));
        EXPECT_EQ(eval(*other, "window.tamboroBridge.uiFromUrl().iface").toString(), "walnut");
    }

    EXPECT_TRUE(eval("document.readyState").toString() == "complete");
    EXPECT_TRUE(home.getChildFile(".config/Quorvane/Tamboro/WebView").isDirectory());

    // Folders with this ending in the user's cache and data directories would mean that a web view
    // kept data outside the shared folder.
    for (const auto* folder : {".cache", ".local/share"})
        for (const auto& entry : home.getChildFile(folder).findChildFiles(juce::File::findDirectories, false))
            EXPECT_FALSE(entry.getFileName().endsWith("_juce_linux_subprocess")) << entry.getFullPathName();

    editors.clear();
    processors.clear();
}

TEST_F(WebView, ClosingTheEditorEndsItsBrowserProcess) {
    ASSERT_TRUE(pageIsReady());
    // Read before the reset, since afterwards there is no panel left to ask.
    const auto pid = editor->getPanel()->getProcessId();
    ASSERT_GT(pid, 0);
    editor.reset();
    EXPECT_TRUE(pumpUntil([pid] { return processIsGone(pid); }, 5000));
}
}  // namespace
