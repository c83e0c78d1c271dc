// The standalone program: its application object, the main window that shows the editor and
// saves the session when it closes, and the system's quit request.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/AudioSettingsWindow.h"
#include "editor/TamboroEditor.h"
#include "editor/UiSettings.h"
#include "exchange/FilesSettings.h"

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
void saveSession() { uisettings::saveSession(uisettings::getStartLast()); }

class SessionWindow final : public juce::StandaloneFilterWindow {
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    ~SessionWindow() override = default;

    void closeButtonPressed() override {
        saveSession();
        juce::JUCEApplicationBase::quit();
    }
};

#if JUCE_LINUX || JUCE_BSD
// On Linux the system asks a program to quit with SIGTERM (log-out, shut-down) and the terminal
// with SIGINT. The handler only writes a byte into a pipe; the message loop reads it and runs the
// same quit request as elsewhere, so the session is saved.
class QuitSignals {
public:
    QuitSignals() {
        if (::pipe(fds) != 0) {
            fds[0] = fds[1] = -1;
            return;
        }

        for (auto fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

        writeEnd() = fds[1];
        juce::LinuxEventLoop::registerFdCallback(fds[0], [](int fd) {
            char drained[16];
            while (::read(fd, drained, sizeof drained) > 0) {}

            if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = handleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    ~QuitSignals() {
        if (fds[0] < 0) return;

        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        writeEnd() = -1;
        juce::LinuxEventLoop::unregisterFdCallback(fds[0]);
        ::close(fds[0]);
        ::close(fds[1]);
    }

private:
    static volatile int& writeEnd() {
        static volatile int fd = -1;
        return fd;
    }

    static void handleSignal(int) {
        const int fd = writeEnd();
        if (fd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
        }
    }

    int fds[2]{-1, -1};

    JUCE_DECLARE_NON_COPYABLE(QuitSignals)
};
#endif

class TamboroApp final : public juce::JUCEApplication {
public:
    TamboroApp() {
        // "Tamboro.settings" in a per-user folder of its own, saved shortly after every change.
        auto options = getSettingsOptions("Tamboro", "");
        options.millisecondsBeforeSaving = 3000;
        appProperties.setStorageParameters(options);
        settingsFile = options.getDefaultFile();
    }

    ~TamboroApp() override { mainWindow = nullptr; }

    const juce::String getApplicationName() override { return "Tamboro"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String&) override {
        // Before the holder reads the settings through JUCE, which would block on a FIFO. Here,
        // not in the constructor: only the one running instance gets this far, so no other
        // process is saving these settings.
        removeUnreadableSettings(settingsFile);
        removeLeftoverTemporaries(settingsFile);

        auto holder = std::make_unique<juce::StandalonePluginHolder>(
            appProperties.getUserSettings(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);

        // JUCE's window maps its native window while it is built and at each change of its title
        // bar or border, which replaces that native window, though the window is not visible yet:
        // a close request for a native window that was replaced is lost. So the editor, whose web
        // view takes long to start, comes before the window, and the operating system's title bar
        // (the window manager's close button) is the last such change.
        if (auto* processor = holder->processor.get(); processor != nullptr && processor->hasEditor())
            processor->createEditorIfNeeded();

        mainWindow = std::make_unique<SessionWindow>("Tamboro", juce::Colour(0xff000000), std::move(holder));

        // The editor's "audio" command opens this program's settings window.
        if (auto* editor = dynamic_cast<TamboroEditor*>(mainWindow->getAudioProcessor()->getActiveEditor()))
            editor->showAudioSettings = [](juce::Component* topLevel) { audiosettings::show(topLevel); };

        const auto* content = mainWindow->getContentComponent();
        const int width = content != nullptr ? content->getWidth() : 0;
        const int height = content != nullptr ? content->getHeight() : 0;

        mainWindow->setTitleBarButtonsRequired(juce::DocumentWindow::allButtons, false);

        // JUCE's "Options" menu is replaced by the editor's own commands.
        for (auto* child : mainWindow->getChildren())
            if (dynamic_cast<juce::TextButton*>(child) != nullptr) child->setVisible(false);

        mainWindow->setResizable(true, false);
        mainWindow->setUsingNativeTitleBar(true);
        if (width > 0 && height > 0) mainWindow->setSize(width, height);

        mainWindow->setVisible(true);

#if JUCE_LINUX || JUCE_BSD
        quitSignals = std::make_unique<QuitSignals>();
#endif
    }

    void shutdown() override {
#if JUCE_LINUX || JUCE_BSD
        quitSignals = nullptr;
#endif
        // The settings window shows the holder's device manager: it goes first.
        audiosettings::closeWindow();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override {
        if (mainWindow != nullptr) saveSession();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        } else {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    juce::File settingsFile;
    std::unique_ptr<SessionWindow> mainWindow;
#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<QuitSignals> quitSignals;
#endif
};
}  // namespace

// Called by JUCE's standalone program entry.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TamboroApp(); }
