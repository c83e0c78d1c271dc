#include "editor/TamboroEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <TamboroPage.h>

#include "editor/StateObject.h"
#include "editor/UiSettings.h"
#include "processor/TamboroProcessor.h"

namespace {
constexpr juce::uint32 backgroundColour = 0xff0b0b0c;
constexpr int tickRateHz = 60;

#ifndef TAMBORO_PAGE_KEY
#error "TAMBORO_PAGE_KEY comes from cmake/page.cmake with the embedded page"
#endif
}  // namespace

TamboroEditor::TamboroEditor(TamboroProcessor& processorToUse)
    : juce::AudioProcessorEditor(processorToUse), processor(processorToUse),
      tickCaches((size_t)processorToUse.getParameters().size()), startLast(uisettings::getStartLast()),
      fileExchange(processorToUse, this), kitDialogs(this) {
    if (auto* engine = engine_create()) {
        engine_init(engine, 44100.0f);
        previewEngine.reset(engine);
    }

    uiObject = uisettings::loadForPage();
    createPanel();

    setResizable(true, false);
    setResizeLimits(minWidth, minHeight, maxSize, maxSize);

    const auto standalone = isStandalone();

    if (!standalone) getConstrainer()->setFixedAspectRatio(pluginAspectRatio);

    if (standalone && processor.uiWidth.load() == 0) {
        const auto stored = uisettings::load();
        const auto w = webargs::toInt(stored.getProperty("winW", {}));
        const auto h = webargs::toInt(stored.getProperty("winH", {}));

        if (w >= minWidth && h >= minHeight) {
            processor.uiWidth.exchange(w);
            processor.uiHeight.exchange(h);
        }
    }

    const auto w = processor.uiWidth.load(), h = processor.uiHeight.load();

    if (w >= minWidth && h >= minHeight) setSize(juce::jmin(w, maxSize), juce::jmin(h, maxSize));
    else setScale(processor.uiScale.load());

    constructed = true;
    startTimerHz(tickRateHz);
}

TamboroEditor::~TamboroEditor() { stopTimer(); }

bool TamboroEditor::isStandalone() { return juce::StandalonePluginHolder::getInstance() != nullptr; }

void TamboroEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(backgroundColour)); }

bool TamboroEditor::isFullScreenWindow() const {
    auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent());
    return window != nullptr && window->isFullScreen();
}

void TamboroEditor::storeSize() {
    processor.uiWidth.exchange(getWidth());
    processor.uiHeight.exchange(getHeight());
    processor.uiScale.exchange((float)getWidth() / (float)baseWidth);
}

void TamboroEditor::setScale(float scale) {
    // A scale that is not a number keeps the size the editor has.
    if (!std::isfinite(scale)) return;

    scale = juce::jlimit(minScale, maxScale, scale);
    processor.uiScale.exchange(scale);

    const auto w = juce::roundToInt(scale * (float)baseWidth);
    const auto h = juce::roundToInt(scale * (float)baseHeight);

    if (isStandalone()) {
        auto* top = getTopLevelComponent();

        if (auto* window = dynamic_cast<juce::ResizableWindow*>(top);
            top != this && window != nullptr && window->isFullScreen())
            window->setFullScreen(false);
    }

    setSize(w, h);
}

void TamboroEditor::resized() {
    if (panel != nullptr) panel->setBounds(getLocalBounds());

    if (!constructed || isFullScreenWindow()) return;

    storeSize();
}

void TamboroEditor::timerCallback() {
    if (panel == nullptr) return;

    // While the screen does not show the page (the window, or a host's window around the
    // editor, minimised, unmapped or hidden) the page is told so, draws nothing and gets no
    // ticks: the web view itself does not learn it. Once it shows again, the tick built in that
    // same call carries every value and the kit anew.
    const auto showing = windowShows.check(*this);

    if (showing != pageShown) {
        pageShown = showing;

        if (showing) {
            tickCaches.invalidateForNewPage();
            tickCaches.kitSource = {};
        }

        panel->emitEventIfBrowserIsVisible("shown", showing);
    }

    juce::var payload;
    const auto changed = buildTick(processor, tickCaches, juce::Time::getMillisecondCounter(), payload);

    if (changed && showing) panel->emitEventIfBrowserIsVisible("tick", payload);
}

// ---- Web view and page ---------------------------------------------------------------------

juce::WebBrowserComponent::Options TamboroEditor::createBrowserOptions() {
    using Options = juce::WebBrowserComponent::Options;

    auto options =
        Options()
            .withBackend(Options::Backend::webview2)
            .withWinWebView2Options(
                Options::WinWebView2()
                    .withBackgroundColour(juce::Colour(backgroundColour))
                    .withUserDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                            .getChildFile("Quorvane/Tamboro/WebView2")))
            // On Linux, WebKit's data and cache in one folder that every editor reuses, beside the
            // other per-user files, instead of folders named after each run's helper program.
            .withLinuxUserDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                         .getChildFile("Quorvane/Tamboro/WebView"))
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider([](const juce::String& path) { return serveResource(path); });

    for (const auto& entry : webFunctions) {
        const auto function = entry.function;
        options = options.withNativeFunction(entry.name, [this, function](const Args& args, Completion completion) {
            (this->*function)(args, std::move(completion));
        });
    }

    return options;
}

void TamboroEditor::createPanel() {
    juce::Component::SafePointer<TamboroEditor> safe(this);

    auto view = std::make_unique<PanelView>(createBrowserOptions());
    view->onProcessEnded = [safe] { juce::MessageManager::callAsync([safe] { rebuildPanel(safe); }); };

    if (panel != nullptr) removeChildComponent(panel.get());

    panel = std::move(view);
    pageShown = true;  // a page starts out drawing
    addAndMakeVisible(panel.get());
    panel->goToURL(getPageUrl());
}

void TamboroEditor::rebuildPanel(juce::Component::SafePointer<TamboroEditor> editor) {
    if (editor == nullptr) return;

    auto& self = *editor;

    if (++self.rebuildCount > 3) return;

    if (self.panel != nullptr) {
        self.removeChildComponent(self.panel.get());
        self.panel.reset();
    }

    self.tickCaches.invalidateForNewPage();
    self.createPanel();
    self.panel->setBounds(self.getLocalBounds());

    if (self.constructed && !self.isFullScreenWindow()) self.storeSize();
}

juce::String TamboroEditor::getPageUrl() const {
    const auto json = juce::JSON::toString(uiObject, true, 15);
    return juce::WebBrowserComponent::getResourceProviderRoot() +
           "index.html?ui=" + juce::URL::addEscapeChars(json, true, true);
}

void TamboroEditor::reloadPage() {
    juce::Component::SafePointer<TamboroEditor> safe(this);

    juce::MessageManager::callAsync([safe] {
        if (safe != nullptr && safe->panel != nullptr) {
            safe->pageShown = true;
            safe->panel->goToURL(safe->getPageUrl());
        }
    });
}

juce::MemoryBlock TamboroEditor::restorePage() {
    int size = 0;
    const auto* stored = TamboroPage::getNamedResource("webui_bin", size);

    if (stored == nullptr || size <= 0) return {};

    juce::MemoryBlock key;
    key.loadFromHexString(TAMBORO_PAGE_KEY);

    if (key.isEmpty()) return {};

    juce::MemoryBlock packed(stored, (size_t)size);
    auto* bytes = static_cast<juce::uint8*>(packed.getData());
    const auto* keyBytes = static_cast<const juce::uint8*>(key.getData());

    for (size_t i = 0; i < packed.getSize(); ++i) bytes[i] ^= keyBytes[i % key.getSize()];

    juce::MemoryBlock html;
    juce::GZIPDecompressorInputStream gunzip(new juce::MemoryInputStream(packed, false), true,
                                             juce::GZIPDecompressorInputStream::gzipFormat);
    gunzip.readIntoMemoryBlock(html);
    return gunzip.isExhausted() ? html : juce::MemoryBlock();
}

std::optional<juce::WebBrowserComponent::Resource> TamboroEditor::serveResource(const juce::String& path) {
    auto name = path.fromLastOccurrenceOf("/", false, false).upToFirstOccurrenceOf("?", false, false);

    if (name.isEmpty()) name = "index.html";

    if (name != "index.html") return std::nullopt;

    const auto html = restorePage();

    if (html.isEmpty()) return std::nullopt;

    const auto* begin = static_cast<const std::byte*>(html.getData());
    return juce::WebBrowserComponent::Resource{std::vector<std::byte>(begin, begin + html.getSize()), "text/html"};
}

// ---- Replies -------------------------------------------------------------------------------

juce::var TamboroEditor::buildStateObject() {
    return ::buildStateObject(processor, getWidth(), uiObject, isStandalone(), buildKitReply(""));
}

juce::var TamboroEditor::buildKitReply(const juce::String& message) {
    const auto info = processor.getKitInfo();
    const auto factoryNames = TamboroProcessor::getFactoryKitNames();
    auto folder = processor.kitsFolder;
    const auto userNames = kitfiles::listNames(folder);

    auto* current = new juce::DynamicObject();
    current->setProperty("src", info.source);
    current->setProperty("name", info.name);
    current->setProperty("edited", info.edited);

    juce::Array<juce::var> factory, user;

    for (const auto& name : factoryNames) factory.add(name);

    for (const auto& name : userNames) user.add(name);

    auto* reply = new juce::DynamicObject();
    reply->setProperty("msg", message);
    reply->setProperty("cur", juce::var(current));
    reply->setProperty("factory", factory);
    reply->setProperty("user", user);
    return juce::var(reply);
}

void TamboroEditor::onKitExported(const juce::String& status, Completion completion) {
    completion(buildKitReply(status));
}

void TamboroEditor::onKitImported(const juce::String& fileName, const juce::MemoryBlock& bytes,
                                  const juce::String& error, Completion completion) {
    juce::String status;

    if (error.isNotEmpty()) {
        status = error;
    } else if (fileName.isNotEmpty()) {
        juce::String storedName;
        const auto importError = processor.importKitFile(fileName, bytes, storedName);
        status = importError.isNotEmpty() ? importError : "Imported " + storedName;
    }

    completion(buildKitReply(status));
}
