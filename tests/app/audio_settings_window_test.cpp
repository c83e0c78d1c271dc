// The "Audio/MIDI Settings" window in this process, around JUCE's real standalone holder (no audio
// device here, as on a machine without a sound card).
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/AudioSettingsWindow.h"
#include "processor/TamboroProcessor.h"
#include "tests/app/program_harness.h"

// Xlib names an event type KeyPress; here it is JUCE's class.
#undef KeyPress

#include <functional>

// The holder makes its processor through the factory hook, as in the standalone program.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TamboroProcessor(); }

namespace {
constexpr const char* kTitle = "Audio/MIDI Settings";

// Searches the desktop's top-level components, so a window counts for as long as it is on the
// desktop, and two windows with this title give two entries.
std::vector<juce::DocumentWindow*> settingsWindows() {
    std::vector<juce::DocumentWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*>(desktop.getComponent(i)))
            if (window->getName() == kTitle) found.push_back(window);
    return found;
}

// Depth first: a child is tested before its own descendants, and the first match in child order
// wins. Callers name ComponentType because it can't be deduced from a lambda.
template <typename ComponentType>
ComponentType* findChild(juce::Component& parent, const std::function<bool(ComponentType&)>& matches) {
    for (auto* child : parent.getChildren()) {
        if (auto* typed = dynamic_cast<ComponentType*>(child); typed != nullptr && matches(*typed)) return typed;
        if (auto* inner = findChild<ComponentType>(*child, matches)) return inner;
    }
    return nullptr;
}

class AudioSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(atoms.isOpen()) << "needs an X display (ctest runs under xvfb-run)"; }

    // Runs the steps on the message loop; each step posts the next, the last one ends the loop
    // (or, when a step never comes, the time limit does).
    void runOnMessageThread(std::function<void()> steps) {
        // A failed ASSERT inside a step only returns from that lambda and so skips its stop().
        // This timer then ends the loop after 60 seconds, and the test fails instead of hanging.
        struct Watchdog final : juce::Timer {
            Watchdog() { startTimer(60000); }
            ~Watchdog() override { stopTimer(); }
            void timerCallback() override {
                ADD_FAILURE() << "the steps never ended";
                stopTimer();
                stop();
            }
        } watchdog;

        // Only queued here; the steps start once the loop below dispatches them. This method
        // returns after the loop has ended, so steps may hold references to the test's locals.
        juce::MessageManager::callAsync(std::move(steps));
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    static int itemId(juce::ComboBox& box, const juce::String& text) {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == text) return box.getItemId(i);
        // JUCE reserves id 0 for "nothing selected", so no item can have it and 0 can mean that
        // the text is absent.
        return 0;
    }

    // Runs the step once the condition holds, or once the time is up (its checks then fail).
    // Polled on the message loop: a timer started just after the loop was blocked can come at
    // once, so a fixed delay says nothing about what has happened by then.
    static void when(std::function<bool()> condition, std::function<void()> step, int timeoutMs = 10000) {
        poll(std::move(condition), std::move(step), juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs);
    }

    // The condition is tested before any delay, so a step whose condition already holds runs
    // inside the call to when(). Otherwise each round hands copies of both functions to the next,
    // 20 ms later, which makes about 500 rounds in the default 10 seconds.
    static void poll(std::function<bool()> condition, std::function<void()> step, juce::uint32 deadline) {
        if (condition() || juce::Time::getMillisecondCounter() >= deadline) return step();
        juce::Timer::callAfterDelay(20, [condition = std::move(condition), step = std::move(step), deadline] {
            poll(condition, step, deadline);
        });
    }

    static void after(int ms, std::function<void()> step) { juce::Timer::callAfterDelay(ms, std::move(step)); }
    static void stop() { juce::MessageManager::getInstance()->stopDispatchLoop(); }

    // The order of these members matters: settings needs the path from home and uses JUCE's
    // timers, so it is built after gui and destroyed before it.
    harness::TemporaryHome home;
    harness::XConnection atoms;  // the window manager's atoms, before JUCE connects
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertiesFile settings{home.path().getChildFile("Tamboro.settings"), juce::PropertiesFile::Options()};
};
}  // namespace

TEST_F(AudioSettingsWindow, OneWindowFitsTheDisplayAndSaysThatNoDeviceIsOpen) {
    // The first false leaves settings owned by the fixture; the holder would otherwise delete a
    // member object.
    juce::StandalonePluginHolder holder(&settings, false, {}, nullptr, {}, false);
    ASSERT_EQ(holder.deviceManager.getCurrentAudioDevice(), nullptr)
        << "this test wants a machine without audio devices";

    runOnMessageThread([&] {
        audiosettings::show(nullptr);
        // The second call must not add a window; the count of one below checks this.
        audiosettings::show(nullptr);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // The margin is 24 below a width of 700 and 80 from there on, with a cap of 500: an area
        // 480 wide gives 456, and anything from 524 up gives 500.
        const int expectedWidth = juce::jmin(area.getWidth() - (area.getWidth() < 700 ? 24 : 80), 500);
        const auto fitted = [area, expectedWidth] {
            const auto windows = settingsWindows();
            auto* content = windows.size() == 1 ? windows.front()->getContentComponent() : nullptr;
            return content != nullptr && content->getWidth() == expectedWidth && content->getHeight() >= 240 &&
                   area.contains(windows.front()->getBounds());
        };
        // area and expectedWidth are copied because the enclosing step may have returned by the
        // time this one runs.
        when(fitted, [&, area, expectedWidth] {
            // The step also runs when the time is up, so each part of the condition is checked
            // again by itself to show which one failed.
            const auto windows = settingsWindows();
            ASSERT_EQ(windows.size(), 1u);
            auto* window = windows.front();
            auto* content = window->getContentComponent();
            ASSERT_NE(content, nullptr);

            EXPECT_EQ(content->getWidth(), expectedWidth);
            EXPECT_GE(content->getHeight(), 240);
            EXPECT_TRUE(area.contains(window->getBounds())) << window->getBounds().toString();

            auto* done = findChild<juce::TextButton>(*content, [](auto& b) { return b.getButtonText() == "Done"; });
            ASSERT_NE(done, nullptr);
            // For content of 500 by 240 this is x 388 and y 198, which leaves 16 pixels to the
            // right of the button and 10 below it.
            EXPECT_EQ(done->getBounds(),
                      juce::Rectangle<int>(content->getWidth() - 16 - 96, content->getHeight() - 42, 96, 32));

            auto* notice =
                findChild<juce::Label>(*content, [](auto& l) { return l.getText() == "No audio device is open"; });
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());

            audiosettings::closeWindow();
            stop();
        });
    });
    EXPECT_TRUE(settingsWindows().empty());
}

TEST_F(AudioSettingsWindow, EscapeSavesTheDeviceSetupAndClosesOtherKeysDoNothing) {
    juce::StandalonePluginHolder holder(&settings, false, {}, nullptr, {}, false);
    // The key must be absent at the start, or finding it later would not show that Escape wrote
    // it.
    ASSERT_FALSE(settings.containsKey("audioSetup"));

    runOnMessageThread([&] {
        audiosettings::show(nullptr);
        // Relies on show() having put the window on the desktop before it returns.
        auto* window = settingsWindows().front();
        EXPECT_FALSE(window->keyPressed(juce::KeyPress('x')));
        EXPECT_FALSE(settings.containsKey("audioSetup"));
        EXPECT_TRUE(window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        // The setup must be stored by the time keyPressed returns, whereas the window may go later
        // and is therefore polled for.
        EXPECT_TRUE(settings.containsKey("audioSetup"));
        when([] { return settingsWindows().empty(); },
             [&] {
                 EXPECT_TRUE(settingsWindows().empty()) << "the window stayed open";
                 stop();
             });
    });
}

TEST_F(AudioSettingsWindow, WithoutAStandaloneHolderNothingOpens) {
    runOnMessageThread([&] {
        audiosettings::show(nullptr);
        // There is no condition to wait for when nothing should happen, so a fixed delay gives a
        // late window time to appear.
        after(100, [&] {
            EXPECT_TRUE(settingsWindows().empty());
            stop();
        });
    });
}

TEST_F(AudioSettingsWindow, PicksJackWhileItsServerRunsAndAnotherTypeAfterTheServerDies) {
    harness::JackServer jack(home.path());
    ASSERT_TRUE(jack.isReady());
    ::setenv("JACK_DEFAULT_SERVER", jack.serverName().c_str(), 1);
    // Created after the variable is set, so that JACK clients opened from here on look for this
    // test's server.
    juce::StandalonePluginHolder holder(&settings, false, {}, nullptr, {}, false);
    auto& devices = holder.deviceManager;

    runOnMessageThread([&] {
        audiosettings::show(nullptr);
        auto* content = settingsWindows().front()->getContentComponent();
        // The window may hold several combo boxes; the one with a JACK item is the list of device
        // types.
        auto* types = findChild<juce::ComboBox>(*content, [](auto& box) { return itemId(box, "JACK") != 0; });
        auto* notice =
            findChild<juce::Label>(*content, [](auto& l) { return l.getText() == "No audio device is open"; });
        // An ASSERT would return without ending the loop, so the failure is recorded and the loop
        // stopped by hand.
        if (types == nullptr || notice == nullptr || itemId(*types, "ALSA") == 0) {
            ADD_FAILURE() << "no device type list with ALSA and JACK";
            return stop();
        }

        // The synchronous notification runs the box's handlers before the call returns, so the
        // device can be checked on the next line. Starting from ALSA also makes the choice of JACK
        // a real change, without which the box would notify nobody.
        types->setSelectedId(itemId(*types, "ALSA"), juce::sendNotificationSync);
        EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr);

        types->setSelectedId(itemId(*types, "JACK"), juce::sendNotificationSync);
        EXPECT_EQ(devices.getCurrentAudioDeviceType(), "JACK");
        EXPECT_NE(devices.getCurrentAudioDevice(), nullptr) << "JACK did not open";

        // The notice may follow the device change only after further messages, so it is polled.
        // The pointers are copied because they are locals of a step that will have returned.
        when([notice] { return !notice->isVisible(); },
             [&, types, notice] {
                 EXPECT_FALSE(notice->isVisible()) << "JACK plays, yet the notice shows";

                 // The dead server's device stays JACK's current device, closed: the notice says so.
                 jack.stop();
                 when([notice] { return notice->isVisible(); },
                      [&, types, notice] {
                          EXPECT_TRUE(notice->isVisible()) << "the device of the dead server counts as open";
                          EXPECT_EQ(devices.getCurrentAudioDeviceType(), "JACK");

                          // Leaving the dead server's type must still work, even though ALSA has
                          // no device to open here.
                          types->setSelectedId(itemId(*types, "ALSA"), juce::sendNotificationSync);
                          EXPECT_EQ(devices.getCurrentAudioDeviceType(), "ALSA");
                          EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr);
                          // The notice is still up from the dead server, so this can hold at the
                          // first check.
                          when([notice] { return notice->isVisible(); },
                               [&, notice] {
                                   EXPECT_TRUE(notice->isVisible());
                                   // Closed before the loop ends, while the holder and its device
                                   // manager still exist.
                                   audiosettings::closeWindow();
                                   stop();
                               });
                      });
             });
    });
    ::unsetenv("JACK_DEFAULT_SERVER");
}
