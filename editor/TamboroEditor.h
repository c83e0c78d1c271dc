#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

#include "editor/PanelView.h"
#include "editor/TickEvent.h"
#include "editor/WindowShows.h"
#include "engine/engine.h"
#include "exchange/FileExchange.h"
#include "exchange/KitFileDialogs.h"
#include "processor/TamboroProcessor.h"

// The instrument's editor in the plug-in and the standalone program: the page in a web view,
// the page's web functions and the 60 Hz "tick" event. It owns a private engine for voice
// previews and rhythm conversion, the file services and the UI object. Message thread only.
class TamboroEditor : public juce::AudioProcessorEditor, public juce::Timer {
public:
    // The page's size at scale 1; every other size follows from it and the scale.
    static constexpr int baseWidth = 1152, baseHeight = 720;
    static constexpr int minWidth = baseWidth / 2, minHeight = baseHeight / 2;
    // The limits the processor keeps the scale and size within.
    static constexpr int maxSize = TamboroProcessor::kMaxUiSize;
    static constexpr float minScale = TamboroProcessor::kMinUiScale, maxScale = TamboroProcessor::kMaxUiScale;
    static constexpr double pluginAspectRatio = (double)baseWidth / baseHeight;

    using Args = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    using WebFunction = void (TamboroEditor::*)(const Args&, Completion);

    // The page protocol: every web function by name, in registration order.
    struct WebFunctionEntry {
        const char* name;
        WebFunction function;
    };
    static const WebFunctionEntry webFunctions[25];

    explicit TamboroEditor(TamboroProcessor& processorToUse);
    ~TamboroEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Sizes the editor for a scale of the page's base size, clamped to 0.5 .. 2.
    void setScale(float scale);

    // ---- Web view and page -------------------------------------------------------------
    juce::WebBrowserComponent::Options createBrowserOptions();
    void createPanel();
    static void rebuildPanel(juce::Component::SafePointer<TamboroEditor> editor);
    // The page's address: the resource root, "index.html?ui=" and the escaped UI object.
    juce::String getPageUrl() const;
    // Loads the page again, later on the message thread, while this editor still exists.
    void reloadPage();
    // Serves "index.html" (also for "/" and with a query) from the built-in resource; nothing
    // for any other path.
    static std::optional<juce::WebBrowserComponent::Resource> serveResource(const juce::String& path);
    // The page as stored in the program, restored; empty when the resource is missing or damaged.
    static juce::MemoryBlock restorePage();
    // Whether this runs inside the standalone program (its plug-in holder exists).
    static bool isStandalone();

    // Calls a web function as the page does; a name outside the protocol answers void.
    void callWebFunction(const juce::String& name, const Args& args, Completion completion);

    // ---- Replies ------------------------------------------------------------------------
    juce::var buildStateObject();
    juce::var buildKitReply(const juce::String& message);
    void onKitExported(const juce::String& status, Completion completion);
    void onKitImported(const juce::String& fileName, const juce::MemoryBlock& bytes, const juce::String& error,
                       Completion completion);

    // ---- Web functions ------------------------------------------------------------------
    void handlePanelNote(const Args&, Completion);
    void handleGetState(const Args&, Completion);
    void handleViewState(const Args&, Completion);
    void handleSetParam(const Args&, Completion);
    void handleGesture(const Args&, Completion);
    void handleSeqLane(const Args&, Completion);
    void handleSeqMutes(const Args&, Completion);
    void handleSeqSolos(const Args&, Completion);
    void handleSeqBpm(const Args&, Completion);
    void handleSeqSwing(const Args&, Completion);
    void handleSeqAccent(const Args&, Completion);
    void handleSeqEnabled(const Args&, Completion);
    void handleFillPress(const Args&, Completion);
    void handleFillEvery(const Args&, Completion);
    void handleRhythmLanes(const Args&, Completion);
    void handleSeqAnchor(const Args&, Completion);
    void handleTransport(const Args&, Completion);
    void handleVoiceWave(const Args&, Completion);
    void handleAppAction(const Args&, Completion);
    void handleWebKeys(const Args&, Completion);
    void handleKits(const Args&, Completion);
    void handleExchange(const Args&, Completion);
    void handleDragMidi(const Args&, Completion);
    void handleUpdate(const Args&, Completion);
    void handleAudition(const Args&, Completion);

    PanelView* getPanel() const noexcept { return panel.get(); }
    int getRebuildCount() const noexcept { return rebuildCount; }

    // Opens a checked download link; the default browser unless a test replaces it.
    std::function<void(const juce::URL&)> openLink = [](const juce::URL& url) { url.launchInDefaultBrowser(); };

    // Shows the standalone program's audio and MIDI settings beside the given top-level window;
    // the program hands it in (the plug-in has none, so "audio" does nothing there).
    std::function<void(juce::Component*)> showAudioSettings;

    // ---- Members, in declaration order ---------------------------------------------------
    int rebuildCount = 0;
    TamboroProcessor& processor;
    TickCaches tickCaches;
    bool constructed = false;
    bool startLast = true;
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> previewEngine{nullptr, engine_destroy};
    std::unique_ptr<PanelView> panel;
    bool pageShown = true;    // what the page was last told: whether the window shows it
    WindowShows windowShows;  // whether the screen shows the editor
    FileExchange fileExchange;
    KitFileDialogs kitDialogs;
    juce::var uiObject;

private:
    void storeSize();
    bool isFullScreenWindow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TamboroEditor)
};

// Conversions of page arguments that never overflow: numbers, texts of numbers and booleans
// are read as juce::var reads them; NaN reads as 0 and anything out of range is clamped.
namespace webargs {
double toDouble(const juce::var& value);
juce::int64 toInt64(const juce::var& value);
int toInt(const juce::var& value);
// The argument's text, or the empty text when the index is outside the list.
juce::String argumentAsString(const juce::Array<juce::var>& args, int index);
// The leading integer of a text as C's integer parsing reads it (blanks, a sign, digits),
// saturated to the int range; 0 without digits.
int leadingInt(const juce::String& text);
}  // namespace webargs
