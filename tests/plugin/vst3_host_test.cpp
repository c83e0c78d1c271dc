// Loads the built Tamboro.vst3 through JUCE's VST3 hosting code, as a host
// would, and checks its identity, parameters, buses, sound, sequencer timing
// under a host play head and the state round trip through the host interface.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// Reports its fields as they stand and never moves by itself; render() advances ppq between
// blocks. A test that drives processBlock without render() has to move ppq on its own.
class HostPlayHead : public juce::AudioPlayHead {
public:
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(bpm);
        info.setPpqPosition(ppq);
        info.setIsPlaying(playing);
        info.setTimeSignature(TimeSignature{4, 4});
        return info;
    }
};

// The plug-in format and the list of found types are shared by the whole suite, while each test
// makes its own instances through load().
class Vst3Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // JUCE's message manager has to exist before the format scans or creates anything, and
        // TearDownTestSuite releases it last for the same reason.
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(types, TAMBORO_VST3_BUNDLE);
    }
    static void TearDownTestSuite() {
        types.clear();
        format.reset();
        init.reset();
    }

    // Returns null when the scan found no type or creation failed, so callers assert on the result
    // before using it.
    std::unique_ptr<juce::AudioPluginInstance> load() {
        if (types.isEmpty()) return nullptr;
        juce::String error;
        auto plugin = format->createInstanceFromDescription(*types[0], kRate, kBlock, error);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(error.isEmpty()) << error;
        return plugin;
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    static std::unique_ptr<juce::VST3PluginFormat> format;
    static juce::OwnedArray<juce::PluginDescription> types;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Vst3Host::init;
std::unique_ptr<juce::VST3PluginFormat> Vst3Host::format;
juce::OwnedArray<juce::PluginDescription> Vst3Host::types;

// Renders `blocks` blocks of the main output (left channel) with the given MIDI
// in the first block, advancing the play head when there is one.
std::vector<float> render(juce::AudioPluginInstance& plugin, int blocks, const juce::MidiBuffer& firstMidi,
                          HostPlayHead* head = nullptr) {
    // processBlock reads inputs from and writes outputs to the same channels, so the buffer needs
    // the larger of the two counts.
    const int channels = std::max(plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlock);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        buffer.clear();
        // A fresh buffer each round, since the plug-in also produces MIDI and may leave events in
        // the one it is given. Event positions in firstMidi count from the start of block 0 and so
        // must stay below kBlock.
        juce::MidiBuffer midi;
        if (b == 0) midi = firstMidi;
        plugin.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        // Moved after the block, so that each block sees the position of its own first sample. At
        // 120 BPM a block adds 512 / 44100 * 120 / 60, about 0.0232 quarter notes.
        if (head != nullptr) head->ppq += kBlock / kRate * head->bpm / 60.0;
    }
    return out;
}

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name) {
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name) return p;
    return nullptr;
}

// The host's state blob wraps the component's state (base64, under
// "IComponent"); inside it is the instrument's own document.
std::unique_ptr<juce::XmlElement> instrumentState(const juce::MemoryBlock& hostState) {
    // Two layers are unpacked: binary to XML, then the IComponent text from base64 to binary to
    // XML again. A failure at any layer gives null.
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr) return nullptr;
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText())) return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int)component.getSize());
}

// The reverse of instrumentState(): puts an edited document back into the wrapper and leaves the
// wrapper's other children as they were. It expects a blob that instrumentState() has already
// read, because the wrapper and its IComponent child are used without a check.
juce::MemoryBlock withInstrumentState(const juce::MemoryBlock& hostState, const juce::XmlElement& document) {
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(document, component);
    auto* element = outer->getChildByName("IComponent");
    // addTextElement appends, so without this the old base64 text would stay in front of the new.
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

}  // namespace

TEST_F(Vst3Host, ListsOneDrumInstrumentWithItsIdentity) {
    // Stops the test here if the count is wrong, since types[0] is dereferenced next.
    ASSERT_EQ(types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ(d.name, "Tamboro");
    EXPECT_EQ(d.manufacturerName, "Quorvane");
    EXPECT_EQ(d.version, "1.4.7");
    EXPECT_EQ(d.category, "Instrument|Drum");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.pluginFormatName, "VST3");
}

TEST_F(Vst3Host, Has149ParametersAndFifteenStereoOutputs) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    // JUCE's VST3 client adds a bypass parameter and, so that hosts can pass
    // MIDI controllers (All Sound Off among them), 16 x 130 controller
    // parameters that are not automatable. The instrument's own are the rest.
    int own = 0, controllers = 0;
    // Sorted by name alone: the controller prefix first, then "Bypass", and whatever is left
    // counts as the instrument's own and must be automatable.
    for (auto* p : plugin->getParameters()) {
        if (p->getName(64).startsWith("MIDI CC ")) {
            ++controllers;
            EXPECT_FALSE(p->isAutomatable());
        } else if (p->getName(64) != "Bypass") {
            ++own;
            EXPECT_TRUE(p->isAutomatable()) << p->getName(64);
        }
    }
    EXPECT_EQ(own, 149);
    EXPECT_EQ(controllers, 16 * 130);
    EXPECT_EQ(plugin->getParameters()[0]->getName(64), "BD Tune");
    EXPECT_NE(findParameter(*plugin, "Fill every"), nullptr);

    EXPECT_EQ(plugin->getBusCount(true), 0);
    ASSERT_EQ(plugin->getBusCount(false), 15);
    EXPECT_TRUE(plugin->getBus(false, 0)->isEnabled());
    EXPECT_EQ(plugin->getBus(false, 0)->getNumberOfChannels(), 2);
    for (int i = 1; i < 15; ++i) {
        // The fourteen outputs after the main one start disabled, so their width is read from the
        // layout they would have once enabled.
        EXPECT_FALSE(plugin->getBus(false, i)->isEnabled()) << i;
        EXPECT_EQ(plugin->getBus(false, i)->getLastEnabledLayout(), juce::AudioChannelSet::stereo()) << i;
    }
    EXPECT_EQ(plugin->getBus(false, 1)->getName(), "BD");
    EXPECT_EQ(plugin->getBus(false, 6)->getName(), "MA");
    EXPECT_EQ(plugin->getBus(false, 14)->getName(), "MB");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());
}

TEST_F(Vst3Host, EveryVoiceSoundsFromItsMidiNote) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(kRate, kBlock);
    for (int voice = 0; voice < 14; ++voice) {
        juce::MidiBuffer midi;
        // Voices 0 to 13 answer to notes 36 to 49. The offset of 10 leaves samples 0 to 9 to show
        // that nothing sounds before the event's own position.
        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + voice, (juce::uint8)120), 10);
        const auto out = render(*plugin, 12, midi);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(out[(size_t)i], 0.0f) << "voice " << voice << " before its note";
        EXPECT_GT(peak(out), 0.005f) << "voice " << voice;
        juce::MidiBuffer allSoundOff;
        allSoundOff.addEvent(juce::MidiMessage::allSoundOff(1), 0);
        // This block's output is dropped; only the four after it, 2048 samples, must be exactly
        // zero. That silence is also what the next voice's check before its note relies on.
        render(*plugin, 1, allSoundOff);
        const auto after = render(*plugin, 4, {});
        EXPECT_EQ(peak(after), 0.0f) << "voice " << voice << " after All Sound Off";
    }
    plugin->releaseResources();
}

// A rim-shot lane on every other sixteenth, played from the host's transport at
// 120 BPM: each step sounds at its sample (the rim shot is short enough that
// each onset follows exact silence).
TEST_F(Vst3Host, SequencerFollowsTheHostPlayHead) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    auto xml = instrumentState(state);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "TamboroState");
    auto* seq = xml->getChildByName("SEQUENCER");
    ASSERT_NE(seq, nullptr);
    // Sixteen hex digits hold one bit per step, the lowest bit being step 0: 0x5555 is 0101
    // repeated, which sets the even bits 0 to 14.
    seq->setAttribute("lane2", "0000000000005555");  // steps 0, 2, 4 ... 14
    seq->setAttribute("enabled", "1");
    const auto edited = withInstrumentState(state, *xml);
    plugin->setStateInformation(edited.getData(), (int)edited.getSize());

    // Starts at ppq 0, so step 0 falls on the very first sample rendered.
    HostPlayHead head;
    plugin->setPlayHead(&head);
    plugin->prepareToPlay(kRate, kBlock);
    const auto out = render(*plugin, 200, {}, &head);  // about 2.3 s: 8 hits in the first bar

    std::vector<int> onsets;
    // An onset is a non-zero sample after an exact zero, or at index 0. The gap of 2000 samples
    // keeps zeros inside one hit from counting as new hits, and is far below the 11025 between
    // real ones.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f) && (onsets.empty() || (int)i - onsets.back() > 2000))
            onsets.push_back((int)i);
    ASSERT_GE(onsets.size(), 8u);
    // Hits fall inside blocks, not just at their edges: the second, at 11025, is sample 273 of
    // block 21. A sequencer that rounded to block starts would fail here.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(onsets[(size_t)k], k * 11025) << "hit " << k;  // 2 x 5,512.5 samples
    // The head is a local declared after the plug-in and is destroyed first, so the plug-in must
    // let go of its pointer.
    plugin->setPlayHead(nullptr);
    plugin->releaseResources();
}

TEST_F(Vst3Host, StateRoundTripsThroughTheHost) {
    auto first = load();
    ASSERT_NE(first, nullptr);
    auto* decay = findParameter(*first, "BD Decay");
    auto* style = findParameter(*first, "RHY Rhythm 1");
    ASSERT_NE(decay, nullptr);
    ASSERT_NE(style, nullptr);
    // Hosts set normalised values from 0 to 1; 100 / 127 is read back below as the text "100", and
    // 3 / 16 as "Swing".
    decay->setValueNotifyingHost(100.0f / 127.0f);
    style->setValueNotifyingHost(3.0f / 16.0f);
    juce::MemoryBlock state;
    first->getStateInformation(state);

    // A new instance, so the edited values can only have come from the blob. Neither instance is
    // prepared for playing: state is saved and loaded without it.
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_EQ(findParameter(*second, "BD Decay")->getCurrentValueAsText(), "100");
    EXPECT_EQ(findParameter(*second, "RHY Rhythm 1")->getCurrentValueAsText(), "Swing");
    juce::MemoryBlock again;
    second->getStateInformation(again);
    auto before = instrumentState(state);
    auto after = instrumentState(again);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // The same document, up to the order of the PARAM elements.
    auto params = [](const juce::XmlElement& doc) {
        // Keyed by id, which drops the order of the elements. A repeated id would collapse into
        // one entry, and the size check below would then come up short of 149.
        std::map<juce::String, juce::String> values;
        for (auto* p : doc.getChildWithTagNameIterator("PARAM"))
            values[p->getStringAttribute("id")] = p->getStringAttribute("value");
        return values;
    };
    EXPECT_EQ(params(*after), params(*before));
    EXPECT_EQ(params(*after).size(), 149u);
    EXPECT_EQ(params(*after)["bd_decay"], "100.0");
    ASSERT_NE(after->getChildByName("SEQUENCER"), nullptr);
    // False means that the order of attributes counts as well.
    EXPECT_TRUE(after->getChildByName("SEQUENCER")->isEquivalentTo(before->getChildByName("SEQUENCER"), false));
    // With the children gone, the last comparison covers just the root tag and its attributes. It
    // has to come after the checks above, which read those children.
    after->deleteAllChildElements();
    before->deleteAllChildElements();
    EXPECT_TRUE(after->isEquivalentTo(before.get(), false)) << after->toString() << before->toString();
}
