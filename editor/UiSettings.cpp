#include "editor/UiSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/TamboroEditor.h"
#include "exchange/FilesSettings.h"
#include "exchange/FileHelpers.h"

namespace {
constexpr const char* uiKey = "ui";
constexpr const char* skins[] = {"walnut", "phosphor", "caps", "departures"};

// A settings file larger than this, or one that is not UTF-8 text, is not ours: it reads as
// empty and the next save replaces it whole.
constexpr juce::int64 maxFileBytes = 1024 * 1024;

// The UI object as JSON text (a page's preferences are a few hundred characters).
constexpr int maxTextLength = 64 * 1024;

juce::File settingsFile() { return uisettings::getOptions().getDefaultFile(); }

bool fileIsSound(const juce::File& file) {
    if (!file.existsAsFile()) return true;

    juce::MemoryBlock bytes;
    return filehelpers::readFile(file, bytes, maxFileBytes) &&
           (bytes.isEmpty() || filehelpers::textFromBytes(bytes).isNotEmpty());
}

juce::var emptyObject() { return juce::var(new juce::DynamicObject()); }
}  // namespace

namespace uisettings {
juce::PropertiesFile::Options getOptions() { return getSettingsOptions("UI"); }

juce::var load() {
    if (!fileIsSound(settingsFile())) return emptyObject();

    const juce::PropertiesFile file(getOptions());
    const auto parsed = parseObject(file.getValue(uiKey));
    return parsed.isVoid() ? emptyObject() : parsed;
}

juce::var parseObject(const juce::String& text) {
    if (text.length() > maxTextLength || !filehelpers::withinJsonLimits(text)) return {};

    auto parsed = juce::JSON::parse(text);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

juce::var loadForPage() {
    auto ui = load();
    auto* object = ui.getDynamicObject();
    const auto skin = object->getProperty(TamboroEditor::isStandalone() ? "iface" : "pluginIface").toString();
    juce::String shown("walnut");

    for (const auto* known : skins)
        if (skin == known) shown = known;

    object->setProperty("iface", shown);
    object->removeProperty("pluginIface");
    object->removeProperty("mirror");
    return ui;
}

bool getStartLast() {
    const auto value = load().getProperty("startLast", {});
    return value.isBool() ? (bool)value : true;
}

void save(const juce::var& uiObject) {
    if (uiObject.getDynamicObject() == nullptr) return;

    const auto text = juce::JSON::toString(uiObject, true, 15);

    // A page's preferences are a few hundred bytes; nothing this large is stored, as it would
    // also travel in every page URL.
    if (text.length() > maxTextLength) return;

    const auto file = settingsFile();
    const ScopedSettingsLock lock(file);

    if (fileIsSound(file)) {
        juce::PropertiesFile settings(getOptions());
        settings.setValue(uiKey, text);
        settings.saveIfNeeded();
        return;
    }

    // Not a settings file we can read: replace it whole with one holding just the UI object,
    // written in the properties file's own format (XmlElement::writeTo writes a temporary file
    // beside it and renames it over the old one).
    juce::XmlElement doc("PROPERTIES");
    auto* value = doc.createNewChildElement("VALUE");
    value->setAttribute("name", uiKey);
    value->setAttribute("val", text);
    file.getParentDirectory().createDirectory();
    doc.writeTo(file);
}

void update(const juce::var& changes) {
    auto* changed = changes.getDynamicObject();

    if (changed == nullptr) return;

    const ScopedSettingsLock lock(settingsFile());
    auto ui = load();

    for (const auto& property : changed->getProperties())
        ui.getDynamicObject()->setProperty(property.name, property.value);

    save(ui);
}

void saveSession(bool startLast) {
    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr || holder->settings == nullptr) return;

    if (holder->processor != nullptr) {
        if (auto* editor = holder->processor->getActiveEditor()) {
            juce::DynamicObject::Ptr size(new juce::DynamicObject());
            size->setProperty("winW", editor->getWidth());
            size->setProperty("winH", editor->getHeight());
            update(juce::var(size.get()));
        }
    }

    if (startLast) holder->savePluginState();
    else holder->settings->removeValue("filterState");

    if (auto* properties = dynamic_cast<juce::PropertiesFile*>(holder->settings.get())) properties->saveIfNeeded();
}
}  // namespace uisettings
