// The editor inside a host's window, embedded as a plug-in host embeds it (the editor's window is
// a child of a window of the host's, itself a child of the host's top-level window), playing. While
// the host's window is minimised (by a window manager that keeps it mapped, or by openbox, which
// unmaps it), unmapped, or the host hides the window that holds the editor or the editor itself,
// the page is told so, gets no ticks and draws no frames; the first tick after it shows again
// carries every parameter value and the kit.
#include <gtest/gtest.h>

// JUCE's X11 window system (display connection, atoms, Xlib) for the host's part; Xlib's None
// would clash with names in the headers that follow.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#undef None

#include <functional>
#include <memory>
#include <utility>

#include "audio_thread.h"
#include "web_view_fixture.h"

namespace {
using namespace editor_test;

// The parts of a host window: its top-level window and the window inside it that holds the editor.
struct HostWindow {
    HostWindow() {
        top.setBounds(0, 0, 1200, 760);
        top.addToDesktop(0);
        top.setVisible(true);
        holder.setBounds(0, 0, 1152, 720);
        holder.addToDesktop(0, top.getWindowHandle());
        holder.setVisible(true);
    }

    ::Window topWindow() const { return (::Window)top.getWindowHandle(); }

    juce::Component top, holder;
};

::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }

// What a window manager that keeps minimised windows mapped sets on the host's window, or clears.
void markMinimised(::Window window, bool minimised) {
    auto* x11 = juce::X11Symbols::getInstance();
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (minimised) {
        const long state[] = {IconicState, 0};
        x11->xChangeProperty(display(), window, atoms.state, atoms.state, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(state), 2);
        const long netState[] = {(long)atoms.windowStateHidden};
        x11->xChangeProperty(display(), window, atoms.windowState, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(netState), 1);
    } else {
        x11->xDeleteProperty(display(), window, atoms.state);
        x11->xDeleteProperty(display(), window, atoms.windowState);
    }

    x11->xSync(display(), False);
}

bool hasWmState(::Window window) {
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const juce::XWindowSystemUtilities::GetXProperty prop(display(), window, atoms.state, 0, 2, false, atoms.state);
    return prop.success && prop.actualType == atoms.state;
}

class HostWindowTest : public WebViewTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        host = std::make_unique<HostWindow>();
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0, host->holder.getWindowHandle());
        editor->setVisible(true);
        audio = std::make_unique<AudioThread>(*processor);
    }

    void TearDown() override {
        audio.reset();
        WebViewTest::TearDown();
        host.reset();

        if (windowManager != nullptr) windowManager->kill();
    }

    // Counts in the page the ticks, the animation frames and the "shown" events, and keeps a
    // summary of the first tick after catchNextTick.
    void instrumentPage() {
        eval(
            "(() => { const w = window; w.__ticks = 0; w.__frames = 0; w.__shown = true; w.__first = '';"
            " w.__catch = false;"
            " w.tamboroBridge.onTick(p => { w.__ticks++; if (w.__catch) { w.__catch = false;"
            "   const params = p.params || {};"
            "   w.__first = JSON.stringify({ params: Object.keys(params).length, kit: p.kit !== undefined,"
            "     tune: params.sd_tune === undefined ? -1 : params.sd_tune }); } });"
            " w.tamboroBridge.onShown(s => { w.__shown = s; });"
            " const raf = w.requestAnimationFrame.bind(w);"
            " w.requestAnimationFrame = cb => raf(t => { w.__frames++; cb(t); });"
            " return 0; })()");
    }

    bool pageToldShown(bool shown) {
        return pumpUntil([&] { return eval("window.__shown").equals(shown); }, 10000);
    }

    int ticks() { return (int)eval("window.__ticks"); }
    int frames() { return (int)eval("window.__frames"); }

    // Neither ticks nor frames arrive for 300 ms on end.
    bool settled() {
        return pumpUntil(
            [&] {
                const auto before = std::make_pair(ticks(), frames());
                pumpFor(300);
                return std::make_pair(ticks(), frames()) == before;
            },
            10000);
    }

    // Hides the editor one way, checks the page's silence meanwhile, shows it again and checks
    // the first tick.
    void checkHiddenAndShownAgain(const char* how, const std::function<void()>& hide, const std::function<void()>& show,
                                  float tune) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(pumpUntil([&] { return ticks() > 0 && frames() > 0; }, 20000))
            << "the page neither ticks nor draws while it shows";

        hide();
        EXPECT_TRUE(pageToldShown(false)) << "the page was not told that its window is hidden";
        // A tick sent or a frame asked for just before the page was told may still arrive.
        EXPECT_TRUE(settled()) << "the hidden page goes on ticking or drawing";

        // A second of playing while hidden, and a value that changes meanwhile.
        eval("window.__ticks = 0; window.__frames = 0; 0");
        processor->parameters.getParameter("sd_tune")->setValueNotifyingHost(tune);
        pumpFor(1000);
        EXPECT_EQ(ticks(), 0) << "ticks reached the hidden page";
        EXPECT_EQ(frames(), 0) << "the hidden page drew";

        eval("window.__first = ''; window.__catch = true; 0");
        show();
        EXPECT_TRUE(pageToldShown(true));
        juce::String first;
        ASSERT_TRUE(pumpUntil(
            [&] {
                first = eval("window.__first").toString();
                return first.isNotEmpty();
            },
            20000))
            << "no tick after showing again";
        const auto summary = juce::JSON::parse(first);
        EXPECT_EQ((int)summary["params"], processor->getParameters().size()) << first;
        EXPECT_TRUE(summary["kit"].equals(true)) << first;
        EXPECT_NEAR((double)summary["tune"], (double)processor->parameters.getParameter("sd_tune")->getValue(), 1e-4)
            << first;
    }

    std::unique_ptr<HostWindow> host;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<juce::ChildProcess> windowManager;
};

TEST_F(HostWindowTest, NoTicksNorFramesWhileTheHostHidesTheEditorAndEveryValueOnceItShows) {
    ASSERT_TRUE(pageIsReady());
    instrumentPage();
    call("seqEnabled", {true});
    call("transport", {"play"});
    ASSERT_TRUE(pumpUntil([this] { return processor->sequencer.runningFlag.load(); }, 2000));

    struct Case {
        const char* how;
        std::function<void()> hide, show;
    };
    const std::vector<Case> cases{
        {"the host's window is minimised and stays mapped", [&] { markMinimised(host->topWindow(), true); },
         [&] { markMinimised(host->topWindow(), false); }},
        {"the host's window is unmapped", [&] { host->top.setVisible(false); }, [&] { host->top.setVisible(true); }},
        {"the host hides the window that holds the editor", [&] { host->holder.setVisible(false); },
         [&] { host->holder.setVisible(true); }},
        {"the host hides the editor", [&] { editor->setVisible(false); }, [&] { editor->setVisible(true); }},
    };

    float tune = 0.2f;

    for (const auto& c : cases) {
        checkHiddenAndShownAgain(c.how, c.hide, c.show, tune);
        tune += 0.1f;
    }

    // A real window manager minimises the host's window: openbox unmaps it and marks it iconic.
    windowManager = std::make_unique<juce::ChildProcess>();

    if (!windowManager->start("openbox --sm-disable", 0)) {
        windowManager.reset();
        GTEST_SKIP() << "openbox is not installed: the window manager's own minimising is not tried";
    }

    ASSERT_TRUE(pumpUntil([&] { return hasWmState(host->topWindow()); }, 20000)) << "openbox manages no window";
    auto* peer = host->top.getPeer();
    ASSERT_NE(peer, nullptr);
    checkHiddenAndShownAgain(
        "openbox minimises the host's window", [&] { peer->setMinimised(true); }, [&] { peer->setMinimised(false); },
        tune);
}
}  // namespace
