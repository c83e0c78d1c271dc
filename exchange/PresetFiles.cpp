/*
 * Turns the processor's state, or one voice's parameters, into XML text and applies such text
 * again. Both kinds of text share one header, written by makeFileHeader and checked by
 * openFileHeader before the content is looked at. Sounds carry parameter values in real units
 * rather than normalised ones; on the way in these are checked against each parameter's range,
 * collected, and sent to the host only once the whole text has passed.
 */
#include "exchange/PresetFiles.h"

#include "exchange/FileHelpers.h"
#include "processor/Kq8.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {
constexpr const char* headerTag = "Quorvane";
constexpr const char* productName = "Tamboro";
constexpr const char* productVersion = TAMBORO_VERSION;
constexpr int currentFormat = 1;

// The "format" attribute as a whole number: leading blanks, an optional minus and digits, 0
// when there are none. Saturates instead of wrapping, so no long number reads as generation 1.
int formatGeneration(const juce::String& text) {
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative) ++p;

    int value = 0;

    // The cap applies at each digit, so value * 10 + 9 stays far below the int limit: "99999" ends
    // at 1000. The first character that is not a digit ends the number, so "1x" reads as 1.
    for (; p.isDigit(); ++p) value = juce::jmin(1000, value * 10 + (int)(*p - '0'));

    return negative ? -value : value;
}

// A number attribute read strictly: the whole text must be one finite decimal number.
bool readNumber(const juce::String& text, double& value) {
    const auto trimmed = text.trim().toStdString();
    const auto* end = trimmed.data() + trimmed.size();
    // from_chars ignores the locale, so the decimal sign is always a point. "1,5" stops at the
    // comma and fails the stop == end test, while "inf" parses and is refused by isfinite.
    const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
    return !trimmed.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

// 3.0 is written as 3 and 0.25 stays a decimal. The magnitude limit keeps the cast to int in
// range.
juce::var wholeOrDecimal(float value) {
    if (juce::exactlyEqual(value, std::round(value)) && std::abs(value) < 2147483648.0f) return (int)value;

    return (double)value;
}
}  // namespace

std::unique_ptr<juce::XmlElement> makeFileHeader(const juce::String& kind) {
    auto root = std::make_unique<juce::XmlElement>(headerTag);
    root->setAttribute("format", currentFormat);
    root->setAttribute("product", productName);
    root->setAttribute("kind", kind);
    root->setAttribute("version", productVersion);
    return root;
}

std::unique_ptr<juce::XmlElement> openFileHeader(const juce::String& text, const juce::String& kind,
                                                 const juce::String& word, juce::String& error) {
    // The limits are checked before parsing, and text beyond them is reported just like text that
    // is not XML.
    auto root = filehelpers::withinXmlLimits(text) ? juce::parseXML(text) : nullptr;

    // The root tag is compared ignoring case; product and kind exactly.
    if (root == nullptr || !root->getTagName().equalsIgnoreCase(headerTag) ||
        root->getStringAttribute("product") != productName || root->getStringAttribute("kind") != kind) {
        error = "Not a Tamboro " + word;
        return {};
    }

    const auto format = formatGeneration(root->getStringAttribute("format"));

    if (format > currentFormat) {
        error = "Made by a newer Tamboro";
        return {};
    }

    // A missing or unreadable format counts as 0 and a negative one stays negative, so both end
    // here.
    if (format < currentFormat) {
        error = "Damaged " + word;
        return {};
    }

    error.clear();
    return root;
}

juce::RangedAudioParameter* findParameterById(juce::AudioProcessor& processor, const juce::String& id) {
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id) return ranged;

    return nullptr;
}

juce::String presetToXml(quorvane::Kq8& processor) {
    auto preset = processor.createPresetXml();

    if (preset == nullptr) return {};

    auto root = makeFileHeader("preset");
    // The root takes ownership of the released element.
    root->addChildElement(preset.release());
    return root->toString();
}

juce::String applyPresetText(quorvane::Kq8& processor, const juce::String& text) {
    juce::String error;
    const auto root = openFileHeader(text, "preset", "preset", error);

    if (root == nullptr) return error;

    const auto* preset = root->getFirstChildElement();

    if (preset == nullptr || !processor.applyPresetXml(*preset)) return "Damaged preset";

    return {};
}

juce::String soundToXml(quorvane::Kq8& processor, int voice) {
    if (voice < 0 || voice >= processor.getNumVoices()) return {};

    auto root = makeFileHeader("sound");
    root->setAttribute("voice", processor.getVoiceId(voice));
    root->setAttribute("name", processor.getVoiceName(voice));

    auto& audioProcessor = processor.getAudioProcessor();

    for (const auto& id : processor.getVoiceParameterIds(voice)) {
        auto* parameter = findParameterById(audioProcessor, id);

        // An ID without a ranged parameter is left out; the rest of the voice is still written.
        if (parameter == nullptr) continue;

        auto* param = root->createNewChildElement("PARAM");
        param->setAttribute("id", id);

        const auto value = wholeOrDecimal(parameter->convertFrom0to1(parameter->getValue()));

        if (value.isInt()) param->setAttribute("value", (int)value);
        else param->setAttribute("value", (double)value);

        // For people reading the file: applySoundXml uses only id and value.
        param->setAttribute("text", parameter->getCurrentValueAsText());
    }

    return root->toString();
}

void applySoundXml(juce::String& error, quorvane::Kq8& processor, const juce::String& text, int& voice) {
    const auto root = openFileHeader(text, "sound", "sound", error);

    if (root == nullptr) return;

    const auto voiceId = root->getStringAttribute("voice");
    int found = -1;

    for (int v = 0; v < processor.getNumVoices() && found < 0; ++v)
        if (processor.getVoiceId(v) == voiceId) found = v;

    if (found < 0) {
        error = "Not a Tamboro sound";
        return;
    }

    const auto ids = processor.getVoiceParameterIds(found);
    auto& audioProcessor = processor.getAudioProcessor();
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;

    for (const auto* param : root->getChildWithTagNameIterator("PARAM")) {
        const auto id = param->getStringAttribute("id");

        // Parameters of other voices and unknown IDs are skipped, not treated as damage.
        if (!ids.contains(id)) continue;

        auto* parameter = findParameterById(audioProcessor, id);
        // The empty range only stands in for a missing parameter; the test below checks for
        // nullptr first, so it is never compared against.
        const auto& range = parameter != nullptr ? parameter->getNormalisableRange() : juce::NormalisableRange<float>();
        double value = 0.0;

        // Both ends of the range are allowed. For a range of 0 to 1, "1" passes and "1.5" refuses
        // the whole sound, with no parameter touched yet.
        if (parameter == nullptr || !readNumber(param->getStringAttribute("value"), value) ||
            value < (double)range.start || value > (double)range.end) {
            error = "Damaged sound";
            return;
        }

        // An ID listed twice is kept twice, and the later value wins because the edits run in file
        // order.
        values.emplace_back(parameter, parameter->convertTo0to1((float)value));
    }

    if (values.empty()) {
        error = "Not a Tamboro sound";
        return;
    }

    // Every value arrives as a user edit, so the host records it as automation.
    for (const auto& [parameter, normalised] : values) {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }

    error.clear();
    // Set only on success, so after an error the caller's voice keeps its earlier value.
    voice = found;
}
