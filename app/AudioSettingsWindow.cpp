/*
 * Puts JUCE's audio device selector in a window that fits itself to the display. Sizing runs in a
 * loop: fitToDisplay() sizes the content, resized() then sizes the selector, and a change of the
 * selector's size is posted back as another fit. The Done button, the close button and Escape all
 * end in saveAndClose(), which saves the device state and posts the deletion. One static pointer,
 * shared by show() and closeWindow(), holds the window. The window borrows the plug-in holder and
 * its device manager, so it must be deleted before them.
 */
#include "app/AudioSettingsWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

namespace audiosettings {
namespace {
constexpr int stripHeight = 52;  // the "Done" button's strip below the device selector
constexpr int minContentHeight = 240;
constexpr int minFrameHeight = 40;

// The fallback covers a missing processor as well as one with no bus in that direction: an
// instrument without an input bus gives 0 input channels.
int firstBusChannels(juce::AudioProcessor* processor, bool isInput, int fallback) {
    if (processor != nullptr)
        if (auto* bus = processor->getBus(isInput, 0)) return bus->getNumberOfChannels();

    return fallback;
}
}  // namespace

// The device selector in a vertical scroller, the "Done" button below it, and a line that says
// so when no audio device is open (the selector alone shows only empty lists then).
class Content final : public juce::Component, public juce::ComponentListener, private juce::ChangeListener {
public:
    // The selector's channel limits run from 0 to the first bus's channel count. The flags after
    // them show the MIDI inputs, offer a MIDI output if the processor produces MIDI, list channels
    // as stereo pairs and leave the advanced options in view.
    Content(juce::StandalonePluginHolder& holder, std::function<void()> onDone)
        : deviceManager(holder.deviceManager),
          selector(holder.deviceManager, 0, firstBusChannels(holder.processor.get(), true, 0), 0,
                   firstBusChannels(holder.processor.get(), false, 2), true,
                   holder.processor != nullptr && holder.processor->producesMidi(), true, false) {
        selector.setSize(500, 400);
        // Added after the provisional size is set, so that first resize is not reported.
        selector.addComponentListener(this);

        // False because the selector is a member: the viewport must not delete it.
        viewport.setViewedComponent(&selector, false);
        viewport.setScrollBarsShown(true, false);
        addAndMakeVisible(viewport);

        doneButton.onClick = std::move(onDone);
        addAndMakeVisible(doneButton);

        noDeviceLabel.setJustificationType(juce::Justification::centredLeft);
        addChildComponent(noDeviceLabel);
        deviceManager.addChangeListener(this);
        updateNoDeviceNotice();
    }

    ~Content() override {
        // The device manager outlives this component and would otherwise keep a dangling listener.
        deviceManager.removeChangeListener(this);
        selector.removeComponentListener(this);
    }

    void paint(juce::Graphics& g) override {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override {
        const auto area = getLocalBounds();
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        const int strip = juce::jmin(h, stripHeight);

        viewport.setBounds(x, y, w, h - strip);

        // Leaves 16 pixels free at each side. At 500 by 400 the button is 96 by 32 at (388, 358),
        // ending at 484; the label runs from 16 to 380, 8 short of the button.
        const int span = juce::jmax(w - 32, 0);
        const int buttonWidth = juce::jmin(span, 96);
        const int buttonHeight = juce::jmax(strip - 20, 0);
        const int buttonTop = y + h - strip + 10;
        const int buttonLeft = x + span - buttonWidth + 16;
        doneButton.setBounds(buttonLeft, buttonTop, buttonWidth, buttonHeight);
        noDeviceLabel.setBounds(x + 16, buttonTop, juce::jmax(buttonLeft - x - 24, 0), buttonHeight);

        // A selector taller than the viewport gives up the scroll bar's width, so the bar does not
        // cover its right edge.
        const bool scrolls = h - strip < selector.getHeight();
        selector.setSize(scrolls ? w - viewport.getScrollBarThickness() : w, selector.getHeight());
    }

    void componentMovedOrResized(juce::Component& component, bool, bool wasResized) override {
        if (&component != &selector || !wasResized || onSizeChanged == nullptr) return;

        // The resize often comes from within resized(), so a direct call would re-enter the layout
        // still running. The safe pointer covers a content deleted before the message arrives.
        juce::MessageManager::callAsync([self = juce::Component::SafePointer<Content>(this)] {
            if (self != nullptr && self->onSizeChanged != nullptr) self->onSizeChanged();
        });
    }

    int getSelectorHeight() const { return selector.getHeight(); }

    std::function<void()> onSizeChanged;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { updateNoDeviceNotice(); }

    // A JACK device whose server went away stays the manager's current device, stopped and then
    // closed. It posts the change as it stops, before it marks itself closed: not playing counts.
    void updateNoDeviceNotice() {
        auto* device = deviceManager.getCurrentAudioDevice();
        noDeviceLabel.setVisible(device == nullptr || !device->isOpen() || !device->isPlaying());
    }

    juce::AudioDeviceManager& deviceManager;
    juce::AudioDeviceSelectorComponent selector;
    juce::Viewport viewport;
    juce::TextButton doneButton{"Done"};
    juce::Label noDeviceLabel{{}, "No audio device is open"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Content)
};

class Window final : public juce::DocumentWindow {
public:
    Window(juce::StandalonePluginHolder& holderIn, juce::Component* anchorIn)
        : juce::DocumentWindow("Audio/MIDI Settings", juce::Colours::black, juce::DocumentWindow::closeButton, true),
          holder(holderIn), anchor(anchorIn) {
        auto content = std::make_unique<Content>(holder, [this] { saveAndClose(); });
        setBackgroundColour(content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        setUsingNativeTitleBar(true);
        auto* shown = content.release();
        setContentOwned(shown, true);
        setResizable(false, false);
        // Set after the content is installed, so resizes up to here request no fit. Later fits
        // pass false and keep the window where the user moved it.
        shown->onSizeChanged = [this] { fitToDisplay(false); };
        fitToDisplay(true);
    }

    ~Window() override = default;

    bool keyPressed(const juce::KeyPress& key) override {
        if (key.getKeyCode() != juce::KeyPress::escapeKey) return false;

        saveAndClose();
        return true;
    }

    void closeButtonPressed() override { saveAndClose(); }

    // Sizes the content to the display that shows the anchor and keeps the window inside that
    // display's user area; centred on the anchor when asked.
    void fitToDisplay(bool centre) {
        auto* content = dynamic_cast<Content*>(getContentComponent());
        if (content == nullptr) return;

        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display =
            anchor != nullptr ? displays.getDisplayForRect(anchor->getScreenBounds()) : displays.getPrimaryDisplay();
        const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 1280, 800);
        const bool narrow = area.getWidth() < 700;

        const int width = juce::jmin(area.getWidth() - (narrow ? 24 : 80), 500);
        // The operating system's title bar is not part of getHeight(), so the difference can be
        // near 0; the minimum keeps room for it.
        const int frame = juce::jmax(getHeight() - content->getHeight(), minFrameHeight);
        const int available = juce::jmax(area.getHeight() - frame - (narrow ? 12 : 40), minContentHeight);
        const int wanted = content->getSelectorHeight() + stripHeight;
        // On an 800-pixel-high area with a 40-pixel frame, 720 is available: a 600-pixel selector
        // gets 652, a 900-pixel one gets 720 and scrolls.
        const int height = wanted < minContentHeight ? minContentHeight : juce::jmin(available, wanted);
        content->setSize(width, height);

        // Setting the content's size has already resized the window around it, so these bounds
        // hold the new size with the old position.
        auto bounds = getBounds();
        if (centre) {
            const auto centrePoint = anchor != nullptr ? anchor->getScreenBounds().getCentre() : area.getCentre();
            bounds.setPosition(centrePoint.x - bounds.getWidth() / 2, centrePoint.y - bounds.getHeight() / 2);
        }

        // An oversized window is handled first because jlimit needs its lower bound not above its
        // upper. On an area from 0 to 1280, a 500-pixel window at 950 moves to 780.
        const int x = bounds.getWidth() >= area.getWidth()
                          ? area.getX()
                          : juce::jlimit(area.getX(), area.getRight() - bounds.getWidth(), bounds.getX());
        const int y = bounds.getHeight() >= area.getHeight()
                          ? area.getY()
                          : juce::jlimit(area.getY(), area.getBottom() - bounds.getHeight(), bounds.getY());
        setBounds(x, y, juce::jmin(area.getWidth(), bounds.getWidth()),
                  juce::jmin(area.getHeight(), bounds.getHeight()));
    }

private:
    void saveAndClose() {
        holder.saveAudioDeviceState();
        // Posted because this runs inside a callback of the window or its button, which deletion
        // would destroy mid-call. A second queued close finds an empty pointer and does nothing.
        juce::MessageManager::callAsync([] { closeWindow(); });
    }

    juce::StandalonePluginHolder& holder;
    // Becomes null if the anchor is deleted; fitToDisplay() then uses the primary display.
    juce::Component::SafePointer<juce::Component> anchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Window)
};

namespace {
std::unique_ptr<Window>& openWindow() {
    static std::unique_ptr<Window> window;
    return window;
}
}  // namespace

void show(juce::Component* topLevel) {
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr) return;

    auto& window = openWindow();
    // An open window is reused and keeps its first anchor; topLevel matters just when one is
    // created.
    if (window == nullptr) window = std::make_unique<Window>(*holder, topLevel);

    window->setVisible(true);
    window->toFront(true);
}

void closeWindow() { openWindow().reset(); }
}  // namespace audiosettings
