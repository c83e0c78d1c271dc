// A small VST3 host for the benchmarks: loads a plug-in bundle through JUCE's VST3 hosting code,
// renders it in real time on a thread of its own (48 kHz, 256 frames, no device) and shows its
// editor in a window titled "Tamboro host". Lines on standard input drive it:
//   play / stop   starts or stops the host's transport (120 BPM, 4/4)
//   hide / show   the host hides or shows the editor in its window (setVisible on the editor)
//   shot FILE     writes a screenshot of the host's window to FILE (PNG)
//   quit          ends the program
//   plugin_host PATH.vst3
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#undef None
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The host window's pixels as the screen shows them (the plug-in's and the web view's windows
// included), as a PNG file.
void writeScreenshot(::Window window, const juce::File& file) {
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes{};

    if (x11->xGetWindowAttributes(display, window, &attributes) == 0) return;

    auto* image = x11->xGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                 AllPlanes, ZPixmap);

    if (image == nullptr) return;

    juce::Image picture(juce::Image::RGB, attributes.width, attributes.height, false);

    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            picture.setPixelAt(x, y, juce::Colour((juce::uint32)(XGetPixel(image, x, y) | 0xff000000u)));

    x11->xDestroyImage(image);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(picture, out);
}

// The host's transport: 120 BPM in 4/4, rolling while playing.
class Transport final : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(ppq);
        info.setTimeInSamples(samples);
        info.setIsPlaying(playing.load());
        return info;
    }

    // Audio thread: one block has been rendered.
    void advance(int numSamples) {
        if (!playing.load()) return;

        samples += numSamples;
        ppq += numSamples / sampleRate * 2.0;
    }

    std::atomic<bool> playing{false};

private:
    double ppq = 0.0;
    juce::int64 samples = 0;
};

class RenderThread {
public:
    explicit RenderThread(juce::AudioPluginInstance& p) : plugin(p) {
        plugin.setPlayHead(&transport);
        plugin.prepareToPlay(sampleRate, blockSize);
        thread = std::thread([this] { run(); });
    }

    ~RenderThread() {
        running = false;
        thread.join();
        plugin.releaseResources();
        plugin.setPlayHead(nullptr);
    }

    Transport transport;

private:
    void run() {
        juce::AudioBuffer<float> buffer(
            juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double>(blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (running) {
            buffer.clear();
            midi.clear();
            plugin.processBlock(buffer, midi);
            transport.advance(blockSize);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running{true};
    std::thread thread;
};

class HostWindow final : public juce::DocumentWindow {
public:
    explicit HostWindow(juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow("Tamboro host", juce::Colours::black, juce::DocumentWindow::allButtons) {
        setUsingNativeTitleBar(true);
        setContentNonOwned(editor, true);
        setTopLeftPosition(0, 0);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

class PluginHost final : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Tamboro host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, commandLine.unquoted().trim());

        juce::String error;

        if (!types.isEmpty()) plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);

        if (plugin == nullptr || !plugin->hasEditor()) {
            std::cerr << "cannot load " << commandLine << ": " << error << std::endl;
            setApplicationReturnValue(1);
            quit();
            return;
        }

        render = std::make_unique<RenderThread>(*plugin);
        editor.reset(plugin->createEditorIfNeeded());
        window = std::make_unique<HostWindow>(editor.get());
        // The page's base size, where the bench's page coordinates hold.
        editor->setSize(1152, 720);

        commands = std::thread([] {
            for (std::string line; std::getline(std::cin, line);) {
                juce::MessageManager::callAsync([command = juce::String(line).trim()] {
                    if (auto* self = dynamic_cast<PluginHost*>(juce::JUCEApplication::getInstance()))
                        self->run(command);
                });
            }

            juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
        });
        commands.detach();
    }

    void shutdown() override {
        window.reset();
        editor.reset();
        render.reset();
        plugin.reset();
    }

private:
    void run(const juce::String& command) {
        if (command == "play" || command == "stop") render->transport.playing = command == "play";
        else if (command == "hide" && editor != nullptr) editor->setVisible(false);
        else if (command == "show" && editor != nullptr) editor->setVisible(true);
        else if (command.startsWith("shot ") && window != nullptr) {
            writeScreenshot((::Window)window->getWindowHandle(),
                            juce::File(command.fromFirstOccurrenceOf(" ", false, false)));
        } else if (command == "quit") quit();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<RenderThread> render;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    std::thread commands;
};
}  // namespace

START_JUCE_APPLICATION(PluginHost)
