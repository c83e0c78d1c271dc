// Loads the built Tamboro.vst3 through JUCE's VST3 hosting code, as a host
// would, and checks its identity, parameters, buses, sound, sequencer timing
// under a host play head and the state round trip through the host interface.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Creation, prepareToPlay, the render buffers and the play head's step all use these two values,
// so a change here also moves the sample positions worked out in the tests below.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// A host transport that stands still by itself: render() moves ppq on after each block, so the
// plug-in sees one fixed position, that of the block's first sample, throughout a processBlock
// call.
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

// The bundle is scanned once for the whole suite and the result shared through the static members,
// while each test loads instances of its own and so starts without another test's state.
class Vst3Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(types, TAMBORO_VST3_BUNDLE);
    }
    // Takes down in the reverse order of the set-up, with JUCE's GUI last. Left to static
    // destruction, these objects would live on past main.
    static void TearDownTestSuite() {
        types.clear();
        format.reset();
        init.reset();
    }

    // Gives a new instance on each call, or null when the scan found nothing or creation failed.
    // Callers must assert on the result before they use it.
    std::unique_ptr<juce::AudioPluginInstance> load() {
        if (types.isEmpty()) return nullptr;
        juce::String error;
        auto plugin = format->createInstanceFromDescription(*types[0], kRate, kBlock, error);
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
    // processBlock reads its inputs from and writes its outputs to the same buffer, so that buffer
    // needs the larger of the two channel counts.
    const int channels = std::max(plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlock);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        buffer.clear();
        juce::MidiBuffer midi;
        // A copy in a fresh buffer, because the plug-in may write its own MIDI output into the one
        // it is handed; from the second block on it gets no events.
        if (b == 0) midi = firstMidi;
        plugin.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        // Quarter notes per block: 512 / 44100 s at 120 BPM is about 0.0232. Added after the
        // block, so the first one is rendered at the position the caller set.
        if (head != nullptr) head->ppq += kBlock / kRate * head->bpm / 60.0;
    }
    return out;
}

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

juce::RangedAudioParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name) {
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name) return dynamic_cast<juce::RangedAudioParameter*>(p);
    return nullptr;
}

}  // namespace

TEST_F(Vst3Host, ListsOneDrumInstrumentWithItsIdentity) {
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
    // JUCE's VST3 client adds a bypass parameter of its own after the instrument's.
    int own = 0;
    for (auto* p : plugin->getParameters())
        if (p->getName(64) != "Bypass") ++own;
    EXPECT_EQ(own, 149);
    EXPECT_EQ(plugin->getParameters()[0]->getName(64), "BD Tune");
    EXPECT_NE(findParameter(*plugin, "Fill every"), nullptr);

    EXPECT_EQ(plugin->getBusCount(true), 0);
    // Asserted rather than expected, since the loop below dereferences buses 1 to 14.
    ASSERT_EQ(plugin->getBusCount(false), 15);
    EXPECT_TRUE(plugin->getBus(false, 0)->isEnabled());
    EXPECT_EQ(plugin->getBus(false, 0)->getNumberOfChannels(), 2);
    for (int i = 1; i < 15; ++i) {
        EXPECT_FALSE(plugin->getBus(false, i)->isEnabled()) << i;
        // A disabled bus has no channels at present, so the check is on the layout it would take
        // when enabled.
        EXPECT_EQ(plugin->getBus(false, i)->getLastEnabledLayout(), juce::AudioChannelSet::stereo()) << i;
    }
    EXPECT_EQ(plugin->getBus(false, 5)->getName(), "MA");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());
}

TEST_F(Vst3Host, EveryVoiceSoundsFromItsMidiNote) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(kRate, kBlock);
    // Notes 36 to 49, one per voice, all on the same instance.
    for (int voice = 0; voice < 14; ++voice) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + voice, (juce::uint8) 120), 10);
        const auto out = render(*plugin, 12, midi);
        // The note lies at sample 10, so the ten samples before it must be exactly zero. From the
        // second voice on, this also fails if the previous voice is still sounding.
        for (int i = 0; i < 10; ++i) ASSERT_EQ(out[(size_t) i], 0.0f) << "voice " << voice << " before its note";
        EXPECT_GT(peak(out), 0.005f) << "voice " << voice;
        // 80 blocks are 40,960 samples, about 0.93 s.
        render(*plugin, 80, {});  // let it ring out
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
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(xml, nullptr);
    auto* seq = xml->getChildByName("SEQUENCER");
    ASSERT_NE(seq, nullptr);
    // Hexadecimal with step 0 in the lowest bit: each 5 is binary 0101, which sets the first and
    // third of its four steps.
    seq->setAttribute("lane2", "0000000000005555");  // steps 0, 2, 4 ... 14
    seq->setAttribute("enabled", "1");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);
    plugin->setStateInformation(edited.getData(), (int) edited.getSize());

    HostPlayHead head;
    plugin->setPlayHead(&head);
    plugin->prepareToPlay(kRate, kBlock);
    const auto out = render(*plugin, 200, {}, &head);  // about 2.3 s: 8 hits in the first bar

    std::vector<int> onsets;
    // An onset is a non-zero sample after a zero one. The gap of over 2000 samples keeps a hit
    // that touches exact zero midway from counting twice, and is well below the 11,025 between
    // hits.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f) && (onsets.empty() || (int) i - onsets.back() > 2000))
            onsets.push_back((int) i);
    ASSERT_GE(onsets.size(), 8u);
    // A sixteenth at 120 BPM lasts 0.125 s, or 5,512.5 samples, so only even steps fall on whole
    // samples. Hit 1 at 11,025 lies 273 samples into block 21, which shows that notes are placed
    // within a block and not just at its start.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(onsets[(size_t) k], k * 11025) << "hit " << k;  // 2 x 5,512.5 samples
    // The head is declared after the plug-in and so destroyed before it; the plug-in must let go
    // of the pointer first.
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
    decay->setValueNotifyingHost(decay->convertTo0to1(100.0f));
    style->setValueNotifyingHost(style->convertTo0to1(3.0f));
    juce::MemoryBlock state;
    first->getStateInformation(state);

    // A separate instance, so the values checked can't simply be left over from the one that was
    // edited.
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ(findParameter(*second, "BD Decay")->convertFrom0to1(findParameter(*second, "BD Decay")->getValue()),
                    100.0f);
    EXPECT_FLOAT_EQ(findParameter(*second, "RHY Rhythm 1")->convertFrom0to1(findParameter(*second, "RHY Rhythm 1")->getValue()),
                    3.0f);
    juce::MemoryBlock again;
    second->getStateInformation(again);
    // Compares size and bytes, so saving a restored state must reproduce it exactly, not just
    // carry equal values.
    EXPECT_EQ(again, state);
}
