// The standalone program as a user runs it: started as its own process with a private home,
// playing into a private JACK server, closed the way a window manager closes it.
#include <gtest/gtest.h>

#include "editor/UiSettings.h"
#include "processor/TamboroProcessor.h"
#include "tests/support/busy_processor.h"  // setPlainValue
#include "tests/support/fifo.h"
#include "tests/support/lane_edit.h"
#include "tests/app/program_harness.h"

#include <memory>
#include <thread>

using namespace harness;

namespace {
const juce::File program{TAMBORO_STANDALONE_PROGRAM};

constexpr int kWebViewStartMs = 60000;  // the first WebKit start of a fresh home is slow
constexpr int kQuitMs = 30000;

// The processor's state document as the standalone settings hold it (base 64).
juce::String stateText(const std::function<void(TamboroProcessor&)>& edit) {
    TamboroProcessor processor;
    edit(processor);
    juce::MemoryBlock data;
    processor.getStateInformation(data);
    return data.toBase64Encoding();
}

std::unique_ptr<juce::XmlElement> stateXml(const juce::String& base64) {
    juce::MemoryBlock data;
    if (!data.fromBase64Encoding(base64)) return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(data.getData(), (int)data.getSize());
}

double paramValue(const juce::XmlElement& state, const juce::String& id) {
    for (auto* param : state.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id) return param->getDoubleAttribute("value");
    return -1.0;
}

// An edited bass drum, the preset rhythm switched on and an edited hi-hat lane, to find again in
// the saved session.
void editedSession(TamboroProcessor& p) {
    setPlainValue(p, "bd_tune", 100.0f);
    setPlainValue(p, "rhy_mode", 1.0f);
    p.sequencer.setLane(laneEdit(3, 0x1111));
}

// A session whose bass drum is muted: its pad stays silent while the session is restored.
void mutedBassDrum(TamboroProcessor& p) { setPlainValue(p, "mute_bd", 1.0f); }

std::unique_ptr<juce::XmlElement> jackSetup(const juce::String& outputDevice) {
    auto setup = std::make_unique<juce::XmlElement>("DEVICESETUP");
    setup->setAttribute("deviceType", "JACK");
    setup->setAttribute("audioOutputDeviceName", outputDevice);
    setup->setAttribute("audioInputDeviceName", "");
    setup->setAttribute("audioDeviceRate", 48000);
    setup->setAttribute("audioDeviceBufferSize", 256);
    return setup;
}

template <size_t N>
juce::MemoryBlock bytesOf(const char (&text)[N]) {
    return juce::MemoryBlock(text, N - 1);
}

juce::PropertiesFile::Options plainXmlOptions() {
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

class StandaloneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        becomeSubreaper();
        ASSERT_TRUE(program.existsAsFile()) << program.getFullPathName();
        ASSERT_TRUE(x.isOpen()) << "needs an X display (ctest runs under xvfb-run)";
        // Another test run on this machine may be using its one instance: wait for it.
        ASSERT_TRUE(waitUntil([] { return !anyTamboroRunning(); }, 180000, 250))
            << "another Tamboro keeps running: the program allows one instance on the machine";
    }

    void TearDown() override {
        killAll(program, family);
        jack = nullptr;
        reapChildren();
        if (HasFailure()) std::cerr << "program output:\n" << log().loadFileAsString() << "\n";
    }

    bool startJack() {
        jack = std::make_unique<JackServer>(home.path());
        return jack->isReady();
    }

    pid_t start() {
        return spawn({program.getFullPathName().toStdString()},
                     environmentFor(home.path(), jack != nullptr ? jack->serverName() : std::string()),
                     log().getFullPathName().toStdString());
    }

    // Starts the program and waits for its main window with the page painted in it.
    Window startAndShow(pid_t& pid) {
        pid = start();
        if (pid <= 0) return 0;
        if (x.waitForWindowWithTitleBar(pid, "Tamboro", kWebViewStartMs) == 0) {
            ADD_FAILURE() << "no window titled Tamboro; the program's windows: " << x.windowsOf(pid).size();
            return 0;
        }
        // JUCE may replace the window while it sets up its title bar: ask again each time. Only
        // the window with the system's title bar stays; one replaced before it can show what an
        // earlier window left on the display, and a close request for it is lost.
        Window window = 0;
        const bool shown = waitUntil(
            [&] {
                window = x.waitForWindowWithTitleBar(pid, "Tamboro", 0);
                return window != 0 && !webViewHelpers(pid).empty() && x.colourCount(window) > 8;
            },
            kWebViewStartMs, 100);
        noteFamily(pid);
        if (!shown)
            ADD_FAILURE() << "the page is not shown: web view helpers " << webViewHelpers(pid).size()
                          << ", colours in the window " << x.colourCount(window) << ", processes "
                          << processesRunning(program).size();
        return shown ? window : 0;
    }

    // Remembers the program's processes (its web view helper and WebKit's processes included),
    // so the tests can check that all of them end.
    void noteFamily(pid_t pid) {
        const auto tree = processTree(pid);
        family.insert(tree.begin(), tree.end());
    }

    // Closes the window as a window manager does and checks that everything ends.
    void closeAndExpectCleanExit(pid_t pid, Window window) {
        noteFamily(pid);
        x.requestClose(window);
        int status = -1;
        ASSERT_TRUE(waitExit(pid, kQuitMs, &status)) << "the program did not quit";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        expectNothingLeft();
    }

    void expectNothingLeft() {
        EXPECT_TRUE(waitUntil(
            [&] {
                reapChildren();
                return processesRunning(program).empty() && stillAlive(family).empty();
            },
            10000))
            << "processes left: " << processesRunning(program).size() << " of the program, "
            << stillAlive(family).size() << " of its process tree";
    }

    juce::File settingsFile() const { return home.path().getChildFile(".config/Tamboro/Tamboro.settings"); }
    juce::File log() const { return home.path().getChildFile("program.log"); }

    void writeSettings(const juce::XmlElement* audioSetup, const juce::String& filterState) {
        settingsFile().getParentDirectory().createDirectory();
        juce::PropertiesFile settings(settingsFile(), plainXmlOptions());
        if (audioSetup != nullptr) settings.setValue("audioSetup", audioSetup);
        if (filterState.isNotEmpty()) settings.setValue("filterState", filterState);
        ASSERT_TRUE(settings.save());
    }

    std::unique_ptr<juce::PropertiesFile> readSettings() const {
        return std::make_unique<juce::PropertiesFile>(settingsFile(), plainXmlOptions());
    }

    // Presses the page's bass drum pad (key "a") every interval while recording; the onsets heard.
    std::vector<double> playBassDrumPad(Recorder& recorder, Window window, int presses, double interval) {
        // The web view inside the window takes the keyboard focus a moment after the click, and
        // the first key in that moment can be lost: a key that plays nothing goes first.
        keyboard.clickToFocus(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keyboard.pressKey(XK_Shift_L);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::thread player([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < presses; ++i) {
                keyboard.pressKey(XK_a);
                std::this_thread::sleep_for(std::chrono::milliseconds((int)(interval * 1000)));
            }
        });
        const auto sound = recorder.record(0.3 + presses * interval + 0.5);
        player.join();
        lastPeak = peak(sound);
        return onsets(sound, recorder.sampleRate());
    }

    void setStartLast(bool on) {
        auto ui = uisettings::load();
        ui.getDynamicObject()->setProperty("startLast", on);
        uisettings::save(ui);
    }

    TemporaryHome home;
    XConnection x;
    XConnection keyboard;  // the pad presses come from their own thread
    double lastPeak = 0.0;
    std::set<pid_t> family;
    std::unique_ptr<JackServer> jack;
};

TEST_F(StandaloneProgram, PlaysThePagesPadsThroughJackAndSavesTheSessionOnClose) {
    ASSERT_TRUE(startJack());
    writeSettings(jackSetup("system").get(), stateText(editedSession));

    Recorder recorder(jack->serverName(), 10.0);
    ASSERT_TRUE(recorder.isOpen());

    pid_t pid = -1;
    const auto window = startAndShow(pid);
    ASSERT_NE(window, 0u) << "no window with the page";
    EXPECT_EQ(x.titleOf(window), "Tamboro");
    EXPECT_EQ(x.windowsOf(pid).size(), 1u);

    // Four presses 0.4 s apart: four bass drum hits 0.4 s apart (one 256-sample block of
    // quantisation, plus the way from the keyboard through the page).
    ASSERT_TRUE(recorder.connectFrom("Tamboro", 20000)) << "the program's JACK ports never appeared";
    const auto hits = playBassDrumPad(recorder, window, 4, 0.4);
    ASSERT_EQ(hits.size(), 4u) << "peak " << lastPeak << ", hits at " << ::testing::PrintToString(hits);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR(hits[i] - hits[i - 1], 0.4, 0.03) << "between hits " << i - 1 << " and " << i;

    closeAndExpectCleanExit(pid, window);

    const auto settings = readSettings();
    EXPECT_TRUE(settings->containsKey("windowX"));
    EXPECT_TRUE(settings->containsKey("windowY"));
    const auto setup = settings->getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "JACK");

    const auto state = stateXml(settings->getValue("filterState"));
    ASSERT_NE(state, nullptr) << "no saved instrument state";
    EXPECT_EQ(paramValue(*state, "bd_tune"), 100.0);
    EXPECT_EQ(paramValue(*state, "rhy_mode"), 1.0);
    const auto* sequencer = state->getChildByName("SEQUENCER");
    ASSERT_NE(sequencer, nullptr);
    EXPECT_EQ(sequencer->getStringAttribute("lane3"), "0000000000001111");
}

TEST_F(StandaloneProgram, WithStartLastOffTheNextStartBeginsFromDefaults) {
    ASSERT_TRUE(startJack());
    writeSettings(jackSetup("system").get(), stateText(mutedBassDrum));
    setStartLast(false);

    Recorder recorder(jack->serverName(), 10.0);
    ASSERT_TRUE(recorder.isOpen());

    // This start still finds the earlier session, with its muted bass drum ...
    pid_t pid = -1;
    auto window = startAndShow(pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(recorder.connectFrom("Tamboro", 20000));
    EXPECT_TRUE(playBassDrumPad(recorder, window, 2, 0.4).empty()) << "peak " << lastPeak;
    closeAndExpectCleanExit(pid, window);

    // ... but closing it drops the session, so the next start has its bass drum back.
    EXPECT_FALSE(readSettings()->containsKey("filterState"));
    EXPECT_TRUE(readSettings()->containsKey("audioSetup"));

    window = startAndShow(pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(recorder.connectFrom("Tamboro", 20000));
    EXPECT_EQ(playBassDrumPad(recorder, window, 2, 0.4).size(), 2u) << "peak " << lastPeak;
    closeAndExpectCleanExit(pid, window);
}

TEST_F(StandaloneProgram, ASecondStartLeavesTheFirstRunningAndOpensNoWindow) {
    pid_t first = -1;
    const auto window = startAndShow(first);
    ASSERT_NE(window, 0u);

    const auto second = start();
    ASSERT_GT(second, 0);
    bool secondShowedAWindow = false;
    const bool secondEnded = waitUntil(
        [&] {
            secondShowedAWindow = secondShowedAWindow || !x.windowsOf(second).empty();
            return ::waitpid(second, nullptr, WNOHANG) == second;
        },
        20000, 20);
    EXPECT_TRUE(secondEnded) << "the second start kept running";
    EXPECT_FALSE(secondShowedAWindow);

    EXPECT_TRUE(isAlive(first));
    EXPECT_EQ(x.windowsOf(first).size(), 1u);
    closeAndExpectCleanExit(first, window);
}

TEST_F(StandaloneProgram, TheSystemQuitRequestSavesTheSessionAndQuits) {
    writeSettings(nullptr, stateText(editedSession));

    pid_t pid = -1;
    const auto window = startAndShow(pid);
    ASSERT_NE(window, 0u);

    noteFamily(pid);
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitExit(pid, kQuitMs, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    expectNothingLeft();

    const auto settings = readSettings();
    EXPECT_TRUE(settings->containsKey("windowX"));
    EXPECT_TRUE(settings->containsKey("audioSetup"));
    const auto state = stateXml(settings->getValue("filterState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(paramValue(*state, "bd_tune"), 100.0);
}

TEST_F(StandaloneProgram, KeepsRunningWhenTheAudioServerDies) {
    ASSERT_TRUE(startJack());
    writeSettings(jackSetup("system").get(), {});

    pid_t pid = -1;
    const auto window = startAndShow(pid);
    ASSERT_NE(window, 0u);
    {
        Recorder recorder(jack->serverName(), 5.0);
        ASSERT_TRUE(recorder.connectFrom("Tamboro", 20000));
        EXPECT_EQ(playBassDrumPad(recorder, window, 1, 0.4).size(), 1u);
    }

    jack->stop();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(isAlive(pid));
    EXPECT_EQ(x.windowsOf(pid).size(), 1u);
    closeAndExpectCleanExit(pid, window);
}

// The window manager's close request as soon as the window with its title bar is there, while
// the page is still loading in the web view's helper (whose first start in a fresh home is the
// slowest): the program saves the session and quits, and so again from a home the first start
// has set up.
TEST_F(StandaloneProgram, ACloseWhileTheProgramStartsSavesTheSessionAndQuits) {
    for (const auto* start : {"first start", "second start"}) {
        SCOPED_TRACE(start);
        writeSettings(nullptr, stateText(editedSession));
        ASSERT_TRUE(waitUntil([] { return !anyTamboroRunning(); }, 180000, 250)) << "another Tamboro keeps running";

        const auto pid = this->start();
        ASSERT_GT(pid, 0);
        const auto window = x.waitForWindowWithTitleBar(pid, "Tamboro", kWebViewStartMs);
        ASSERT_NE(window, 0u) << "no window titled Tamboro with the window manager's title bar";
        closeAndExpectCleanExit(pid, window);
        if (HasFatalFailure()) return;

        const auto settings = readSettings();
        EXPECT_TRUE(settings->containsKey("windowX"));
        EXPECT_TRUE(settings->containsKey("audioSetup"));
        const auto state = stateXml(settings->getValue("filterState"));
        ASSERT_NE(state, nullptr) << "no saved instrument state";
        EXPECT_EQ(paramValue(*state, "bd_tune"), 100.0);
        ASSERT_TRUE(settingsFile().deleteFile());
    }
}

// Settings files the program cannot use: it starts with defaults and, when it saves, replaces
// them with a readable file.
TEST_F(StandaloneProgram, UnusableSettingsStartWithDefaultsAndAreReplacedByGoodOnes) {
    const juce::String missingDevice =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioSetup\">"
        "<DEVICESETUP deviceType=\"NoSuchType\" audioOutputDeviceName=\"No Such Device\" audioDeviceRate=\"12345\"/>"
        "</VALUE></PROPERTIES>\n";
    const struct {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        {"binary noise", bytesOf("PROP\x7f\x00\x13\xff\xfe garbage")},
        {"truncated XML", bytesOf("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"audioSetup\"><DEVICES")},
        {"not XML", bytesOf("just some words\n")},
        {"devices that do not exist", juce::MemoryBlock(missingDevice.toRawUTF8(), missingDevice.getNumBytesAsUTF8())},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE(settingsFile().replaceWithData(c.bytes.getData(), c.bytes.getSize()));

        pid_t pid = -1;
        const auto window = startAndShow(pid);
        ASSERT_NE(window, 0u) << "no usable window";
        closeAndExpectCleanExit(pid, window);

        const auto written = juce::XmlDocument::parse(settingsFile());
        ASSERT_NE(written, nullptr) << settingsFile().loadFileAsString();
        EXPECT_TRUE(written->hasTagName("PROPERTIES"));
        EXPECT_TRUE(readSettings()->containsKey("audioSetup"));
    }
}

// A FIFO in the settings file's place, and a temporary file left by a save that was killed
// before JUCE renamed it into place: the program starts as with no settings, writes a regular
// settings file when it quits, and leaves no temporary file behind.
TEST_F(StandaloneProgram, AFifoForSettingsAndLeftoverTemporariesDoNotStopTheStart) {
    const auto leftover = settingsFile().getSiblingFile("Tamboro_temp1a2b3c4d.settings");
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(leftover.replaceWithText("<?xml version=\"1.0\"?>\n<PROPERTIES>"));
    ASSERT_TRUE(fifo_test::makeFifo(settingsFile()));

    pid_t pid = -1;
    const auto window = startAndShow(pid);

    // Should the start block opening the FIFO, a writer releases it before the test goes on.
    if (window == 0) ::close(::open(settingsFile().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));

    ASSERT_NE(window, 0u) << "no usable window";
    EXPECT_FALSE(leftover.exists());
    closeAndExpectCleanExit(pid, window);

    EXPECT_FALSE(fifo_test::isFifo(settingsFile()));
    EXPECT_TRUE(readSettings()->containsKey("audioSetup"));
}
}  // namespace

// The page's keyboard route to "Save state...": the header's seventh control is "Settings", and
// in the settings dialog "Save state..." follows its close button by eight stops.
TEST_F(StandaloneProgram, AQuitRequestWithAModalDialogOpenClosesItSavesAndQuits) {
    writeSettings(nullptr, stateText(editedSession));

    pid_t pid = -1;
    const auto window = startAndShow(pid);
    ASSERT_NE(window, 0u);

    const auto press = [&](KeySym key, int times) {
        for (int i = 0; i < times; ++i) {
            keyboard.pressKey(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    };
    // The settings menu's "Save state..." by keyboard. The web view takes the focus a moment
    // after the click and can lose a key meanwhile (a key that does nothing goes first), and a
    // busy machine can open the menu after the next keys: a try that opens no dialog is undone
    // with Escape and made again.
    Window chooser = 0;

    for (int attempt = 0; attempt < 3 && chooser == 0; ++attempt) {
        keyboard.clickToFocus(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        press(XK_Shift_L, 1);
        press(XK_Tab, 7);
        press(XK_Return, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        press(XK_Tab, 8);
        press(XK_Return, 1);
        chooser = x.waitForWindow(pid, "Save current state", 10000);

        if (chooser == 0) press(XK_Escape, 2);
    }

    ASSERT_NE(chooser, 0u) << "the page's \"Save state...\" was not reached, or opened no dialog";

    // The request closes the dialog first, saves the session and then quits.
    noteFamily(pid);
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitExit(pid, kQuitMs, &status)) << "the open dialog kept the program from quitting";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    expectNothingLeft();

    const auto state = stateXml(readSettings()->getValue("filterState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(paramValue(*state, "bd_tune"), 100.0);
}
