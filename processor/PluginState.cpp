// The plug-in state: every host parameter, the sequencer pattern, the editor's
// size and scale, the output options and the kit identity as one XML document
// ("TamboroState") in JUCE's binary XML envelope.
//
// Reading is strict: a document that fails any check is ignored whole and
// nothing changes, so a damaged or hostile project never loses the user's
// sound, pattern or kit.
#include "processor/TamboroProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "exchange/FileHelpers.h"
#include "processor/VoiceTable.h"

namespace {

// A state is about 12 KB; the page's view text adds at most 512 characters.
constexpr int kMaxStateBytes = 4 * 1024 * 1024;
// A state holds about 150 elements and 450 attributes. Each element costs one
// "<" and each attribute one "=", so these bounds also limit how deep JUCE's
// recursive XML reader can go and how many names it adds to the string pool.
constexpr size_t kMaxStateTags = 1024;
constexpr size_t kMaxStateAttributes = 4096;

constexpr int kNumNonTableParameters = kNumVoices + 2;  // the mutes, fill and fill_every
constexpr const char* kHexDigits = "0123456789abcdef";

const char* findText(const char* begin, const char* end, const char* text) {
    return std::search(begin, end, text, text + std::strlen(text));
}

// The envelope's text is within the limits above and valid UTF-8 without NUL
// characters. Past its leading XML declaration it holds no processing
// instruction, document type, comment or CDATA section: the writer makes none,
// JUCE's reader loops forever on a processing instruction followed by text
// inside an element, and a document type could make it expand entities
// without bound.
bool isReadableStateBlob(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > kMaxStateBytes) return false;
    const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length == 0 || length > static_cast<juce::uint32>(sizeInBytes - 8)) return false;

    const auto* begin = static_cast<const char*>(data) + 8;
    const auto* end = begin + length;
    const bool declared = length >= 5 && std::memcmp(begin, "<?xml", 5) == 0;
    const auto* body = declared ? findText(begin, end, "?>") : begin;
    return body != end && findText(body, end, "<?") == end && findText(body, end, "<!") == end &&
           static_cast<size_t>(std::count(begin, end, '<')) <= kMaxStateTags &&
           static_cast<size_t>(std::count(begin, end, '=')) <= kMaxStateAttributes &&
           filehelpers::textFromBytes(juce::MemoryBlock(begin, length)).isNotEmpty();
}

// The state nests no deeper than its PARAM and SEQUENCER elements and holds no text.
bool isFlat(const juce::XmlElement& root) {
    for (const auto* child : root.getChildIterator())
        if (child->isTextElement() || child->getFirstChildElement() != nullptr) return false;
    return true;
}

juce::Identifier laneKey(const char* base, int lane) { return juce::String(base) + juce::String(lane); }

// A finite whole number within lo..hi.
bool readWhole(const juce::var& value, double lo, double hi, int& out) {
    const double number = value;
    if (!(std::isfinite(number) && juce::exactlyEqual(number, std::floor(number)) && number >= lo && number <= hi))
        return false;
    out = static_cast<int>(number);
    return true;
}

bool readWithin(const juce::var& value, double lo, double hi, double& out) {
    const double number = value;
    if (!(std::isfinite(number) && number >= lo && number <= hi)) return false;
    out = number;
    return true;
}

// Exactly `digits` hexadecimal digits of either case.
bool readHex(const juce::String& text, int digits, uint64_t& out) {
    if (text.length() != digits) return false;
    uint64_t value = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const int digit = juce::CharacterFunctions::getHexDigitValue(p.getAndAdvance());
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    out = value;
    return true;
}

juce::String hexText(uint64_t value, int digits) {
    char text[17];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = kHexDigits[value & 15];
    text[digits] = 0;
    return text;
}

bool allDefaultVelocity(const uint8_t* velocities, int count) {
    return std::all_of(velocities, velocities + count, [](uint8_t v) { return v == kDefaultVelocity; });
}

// The mutes, fill and fill_every: host parameters that the document carries in
// its sequencer element (or, for fill, not at all) instead of as PARAM elements.
bool isSwitchParameter(const juce::String& id) { return id.startsWith("mute_") || id == "fill" || id == "fill_every"; }

// fill_every's choice index for a fill interval in bars; 0 (off) for any other interval.
int fillEveryIndexForBars(int bars) {
    const auto& table = TamboroProcessor::kFillEveryBars;
    for (int i = 1; i < static_cast<int>(std::size(table)); ++i)
        if (table[i] == bars) return i;
    return 0;
}

}  // namespace

// ---- Writing ----------------------------------------------------------------------------------

void TamboroProcessor::getStateInformation(juce::MemoryBlock& destData) {
    auto state = parameters.copyState();
    state.setProperty("version", 2, nullptr);
    state.setProperty("uiScale", static_cast<double>(uiScale.load()), nullptr);
    if (const int width = uiWidth.load(); width > 0) {
        state.setProperty("uiW", width, nullptr);
        state.setProperty("uiH", static_cast<int>(uiHeight.load()), nullptr);
    }
    state.setProperty("separateOutputs", separateOutputs.load() ? 1 : 0, nullptr);
    state.setProperty("midiOut", midiOut.load() ? 1 : 0, nullptr);
    const auto kit = getKitInfo();
    state.setProperty("kitSrc", kit.source, nullptr);
    state.setProperty("kitName", kit.name, nullptr);
    state.setProperty("kitEdited", kit.edited ? 1 : 0, nullptr);

    for (auto old = state.getChildWithName("SEQUENCER"); old.isValid(); old = state.getChildWithName("SEQUENCER"))
        state.removeChild(old, nullptr);
    SequencerPattern pattern;
    {
        const std::lock_guard<std::mutex> lock(sequencer.editMutex);
        pattern = sequencer.editPattern;
    }
    // The mutes and the fill interval live in host parameters; the pattern's copies may be stale.
    pattern.mutes = static_cast<uint16_t>(muteMaskFromParameters());
    pattern.fillEvery = fillEveryBarsFromParameter();
    state.appendChild(sequencerToTree(pattern), nullptr);

    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

juce::ValueTree TamboroProcessor::sequencerToTree(const SequencerPattern& pattern) {
    juce::ValueTree tree("SEQUENCER");
    for (int lane = 0; lane < kNumLanes; ++lane) {
        tree.setProperty(laneKey("length", lane), pattern.lengths[lane], nullptr);
        tree.setProperty(laneKey("rate", lane), pattern.rates[lane], nullptr);
    }
    tree.setProperty("bpm", pattern.bpm, nullptr);
    tree.setProperty("swing", pattern.swing, nullptr);
    tree.setProperty("accentAmount", pattern.accentAmount, nullptr);
    tree.setProperty("mutes", static_cast<int>(pattern.mutes), nullptr);
    tree.setProperty("solos", static_cast<int>(pattern.solos), nullptr);
    tree.setProperty("enabled", pattern.enabled ? 1 : 0, nullptr);
    for (int lane = 0; lane < kNumLanes; ++lane)
        tree.setProperty(laneKey("lane", lane), hexText(pattern.steps[lane], 16), nullptr);
    for (int lane = 0; lane < kNumLanes; ++lane)
        tree.setProperty(laneKey("accent", lane), hexText(pattern.accents[lane], 16), nullptr);
    for (int lane = 0; lane < kNumLanes; ++lane)
        if (!allDefaultVelocity(pattern.velocities[lane], kMaxSteps))
            tree.setProperty(laneKey("vel", lane), velocityHex(pattern.velocities[lane], kMaxSteps), nullptr);
    writeFillProperties(tree, pattern);
    return tree;
}

void TamboroProcessor::writeFillProperties(juce::ValueTree& sequencerTree, const SequencerPattern& pattern) {
    for (int lane = 0; lane < kNumLanes; ++lane) {
        if (pattern.fillSteps[lane] != 0) {
            sequencerTree.setProperty(laneKey("fill", lane), hexText(pattern.fillSteps[lane], 4), nullptr);
            if (pattern.fillAccents[lane] != 0)
                sequencerTree.setProperty(laneKey("fillacc", lane), hexText(pattern.fillAccents[lane], 4), nullptr);
        }
        if (!allDefaultVelocity(pattern.fillVelocities[lane], kFillSteps))
            sequencerTree.setProperty(laneKey("fillvel", lane), velocityHex(pattern.fillVelocities[lane], kFillSteps),
                                      nullptr);
    }
    if (pattern.fillEvery != 0) sequencerTree.setProperty("fillEvery", pattern.fillEvery, nullptr);
}

// ---- Reading ----------------------------------------------------------------------------------

bool TamboroProcessor::readFillProperties(const juce::ValueTree& sequencerTree, SequencerPattern& pattern) {
    for (int lane = 0; lane < kNumLanes; ++lane) {
        uint64_t steps = 0;
        uint64_t accents = 0;
        const auto fill = laneKey("fill", lane);
        const auto fillAccent = laneKey("fillacc", lane);
        const auto fillVelocity = laneKey("fillvel", lane);
        if (sequencerTree.hasProperty(fill) && !readHex(sequencerTree[fill].toString(), 4, steps)) return false;
        if (sequencerTree.hasProperty(fillAccent) && !readHex(sequencerTree[fillAccent].toString(), 4, accents))
            return false;
        pattern.fillSteps[lane] = static_cast<uint16_t>(steps);
        pattern.fillAccents[lane] = static_cast<uint16_t>(accents & steps);
        std::fill(std::begin(pattern.fillVelocities[lane]), std::end(pattern.fillVelocities[lane]), kDefaultVelocity);
        if (sequencerTree.hasProperty(fillVelocity) &&
            !parseVelocityHex(sequencerTree[fillVelocity].toString(), pattern.fillVelocities[lane], kFillSteps))
            return false;
    }
    pattern.fillEvery = 0;
    if (sequencerTree.hasProperty("fillEvery")) {
        int bars = 0;
        if (!readWhole(sequencerTree["fillEvery"], 0, 16, bars) ||
            std::find(std::begin(kFillEveryBars), std::end(kFillEveryBars), bars) == std::end(kFillEveryBars))
            return false;
        pattern.fillEvery = bars;
    }
    return true;
}

bool TamboroProcessor::parseStateXml(const juce::XmlElement& root, juce::ValueTree& tree,
                                     SequencerPattern& pattern) const {
    if (root.getTagName() != "TamboroState") return false;
    const int version = root.getIntAttribute("version", 0);
    if (version != 1 && version != 2) return false;
    if (!isFlat(root)) return false;

    auto state = juce::ValueTree::fromXml(root);
    const auto sequencerTree = state.getChildWithName("SEQUENCER");
    if (!sequencerTree.isValid()) return false;
    for (const char* required : {"bpm", "swing", "mutes", "enabled"})
        if (!sequencerTree.hasProperty(required)) return false;

    int mask = 0;
    if (!readWhole(sequencerTree["mutes"], 0, kVoiceBits, mask)) return false;
    pattern.mutes = static_cast<uint16_t>(mask);
    if (sequencerTree.hasProperty("solos")) {
        if (!readWhole(sequencerTree["solos"], 0, kVoiceBits, mask)) return false;
        pattern.solos = static_cast<uint16_t>(mask);
    }

    const auto enabled = sequencerTree["enabled"].toString();
    if (enabled != "0" && enabled != "1") return false;
    pattern.enabled = enabled == "1";

    if (!readWithin(sequencerTree["swing"], kMinSwing, kMaxSwing, pattern.swing)) return false;
    // Version 1 had no accents: its patterns keep the default accent amount.
    if (version == 2 &&
        (!sequencerTree.hasProperty("accentAmount") ||
         !readWithin(sequencerTree["accentAmount"], kMinAccentAmount, kMaxAccentAmount, pattern.accentAmount)))
        return false;
    if (!readWithin(sequencerTree["bpm"], kMinBpm, kMaxBpm, pattern.bpm)) return false;

    for (int lane = 0; lane < kNumLanes; ++lane) {
        const auto length = laneKey("length", lane);
        const auto rate = laneKey("rate", lane);
        if (!sequencerTree.hasProperty(length) || !sequencerTree.hasProperty(rate)) return false;
        if (!readWhole(sequencerTree[length], 1, kMaxSteps, pattern.lengths[lane]) ||
            !readWhole(sequencerTree[rate], 0, kNumRates - 1, pattern.rates[lane]))
            return false;
        if (!readHex(sequencerTree[laneKey("lane", lane)].toString(), 16, pattern.steps[lane])) return false;
        if (version == 2) {
            uint64_t accents = 0;
            if (!readHex(sequencerTree[laneKey("accent", lane)].toString(), 16, accents)) return false;
            pattern.accents[lane] = accents & pattern.steps[lane];
        }
        const auto velocity = laneKey("vel", lane);
        if (sequencerTree.hasProperty(velocity) &&
            !parseVelocityHex(sequencerTree[velocity].toString(), pattern.velocities[lane]))
            return false;
    }
    if (!readFillProperties(sequencerTree, pattern)) return false;

    // The mutes and fill parameters travel in the pattern; their elements are dropped.
    state.removeChild(sequencerTree, nullptr);
    for (int i = state.getNumChildren() - 1; i >= 0; --i)
        if (isSwitchParameter(state.getChild(i)["id"].toString())) state.removeChild(i, nullptr);

    std::set<juce::String> seen;
    for (const auto& child : state) {
        const auto id = child["id"].toString();
        if (!child.hasType("PARAM") || !seen.insert(id).second) return false;
        const auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || !child.hasProperty("value")) return false;
        const auto& range = parameter->getNormalisableRange();
        double value = 0.0;
        if (!readWithin(child["value"], range.start, range.end, value)) return false;
    }
    if (state.getNumChildren() != getParameters().size() - kNumNonTableParameters) return false;

    tree = state;
    return true;
}

void TamboroProcessor::setStateInformation(const void* data, int sizeInBytes) {
    if (!isReadableStateBlob(data, sizeInBytes)) return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr) return;
    juce::ValueTree state;
    SequencerPattern pattern;
    if (!parseStateXml(*xml, state, pattern)) return;

    sequencer.setPattern(pattern);

    const double scale = state.getProperty("uiScale", 1.0);
    uiScale.exchange(std::isnan(scale) ? 1.0f
                                       : static_cast<float>(juce::jlimit<double>(kMinUiScale, kMaxUiScale, scale)));
    uiWidth.exchange(juce::jlimit(0, kMaxUiSize, static_cast<int>(state.getProperty("uiW", 0))));
    uiHeight.exchange(juce::jlimit(0, kMaxUiSize, static_cast<int>(state.getProperty("uiH", 0))));
    separateOutputs.exchange(static_cast<int>(state.getProperty("separateOutputs")) == 1);
    midiOut.exchange(static_cast<int>(state.getProperty("midiOut")) == 1);

    const auto savedSource = state.getProperty("kitSrc").toString();
    const auto savedName = state.getProperty("kitName").toString();
    const bool savedEdited = static_cast<int>(state.getProperty("kitEdited")) == 1;
    for (const char* instanceOnly : {"separateOutputs", "midiOut", "melodicCongas", "kitSrc", "kitName", "kitEdited"})
        state.removeProperty(instanceOnly, nullptr);

    // JUCE's parameter state would reset a parameter without an element to its default: the
    // switches keep their current values (fill for good, the others until they are set below).
    for (auto* parameter : getParameters()) {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || !isSwitchParameter(ranged->getParameterID())) continue;
        juce::ValueTree element("PARAM");
        element.setProperty("id", ranged->getParameterID(), nullptr);
        element.setProperty("value", ranged->convertFrom0to1(ranged->getValue()), nullptr);
        state.appendChild(element, nullptr);
    }
    parameters.replaceState(state);
    for (int v = 0; v < kNumVoices; ++v)
        if (auto* mute = parameters.getParameter(juce::String("mute_") + VoiceTable[v].id))
            mute->setValueNotifyingHost((pattern.mutes >> v) & 1 ? 1.0f : 0.0f);
    setFillEveryBars(pattern.fillEvery, false);

    // A render copy plays the sound it was given; only live instances track kits.
    if (!liveInstance) return;
    if (savedSource == "factory") {
        if (const int row = getFactoryKitNames().indexOf(savedName); row >= 0) {
            const auto values = getFactoryKitValues(row);
            setKitState("factory", savedName, &values, false);
        } else {
            setKitState("custom", "Custom", nullptr, false);
        }
    } else if (savedSource == "user" && savedName.isNotEmpty()) {
        const auto kit = kitfiles::load(kitsFolder, savedName);
        if (kit.error.isEmpty()) {
            const auto values = clampKitValues(kit.values);
            setKitState("user", kit.name, &values, false);
        } else {
            // The kit left the library: the loaded sound becomes its reference.
            const auto values = getCurrentKitValues();
            setKitState("user", kitfiles::sanitizeName(savedName), &values, savedEdited);
        }
    } else if (savedSource == "custom") {
        setKitState("custom", "Custom", nullptr, false);
    } else {
        identifyKitAfterLoad();
    }
}

// ---- Mutes and fill interval as host parameters ---------------------------------------------

void TamboroProcessor::setMuteMask(int mask) {
    const int changed = (mask ^ muteMaskFromParameters()) & kVoiceBits;
    for (int v = 0; v < kNumVoices; ++v) {
        if (!((changed >> v) & 1)) continue;
        if (auto* mute = parameters.getParameter(juce::String("mute_") + VoiceTable[v].id)) {
            mute->beginChangeGesture();
            mute->setValueNotifyingHost((mask >> v) & 1 ? 1.0f : 0.0f);
            mute->endChangeGesture();
        }
    }
}

void TamboroProcessor::setFillEveryBars(int bars, bool gesture) {
    auto* fillEvery = parameters.getParameter("fill_every");
    if (fillEvery == nullptr) return;
    const float normalised = fillEvery->convertTo0to1(static_cast<float>(fillEveryIndexForBars(bars)));
    if (gesture) fillEvery->beginChangeGesture();
    fillEvery->setValueNotifyingHost(normalised);
    if (gesture) fillEvery->endChangeGesture();
}
