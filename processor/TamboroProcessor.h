// The instrument's audio processor: owns the engine, the 149 host parameters,
// the step sequencer and the kit state, turns MIDI, sequencer steps, preset
// rhythms and auditions into triggers and renders the engine (always at
// 44,100 Hz) resampled to the host rate.
//
// Threads: members marked "audio thread" belong to processBlock and are never
// touched elsewhere; values that cross threads are atomics, the kit identity
// sits under kitLock and the pattern under the sequencer's own mutex.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "exchange/KitFiles.h"
#include "processor/Kq8.h"
#include "processor/PatternSnapshot.h"
#include "processor/StepSequencer.h"
#include "processor/VelocityHex.h"

namespace quorvane {
class Kq10;
}

// The current kit as the page shows it.
struct KitInfo {
    juce::String source;  // "factory", "user" or "custom"
    juce::String name;
    bool edited = false;
};

// One engine parameter: its id, the host parameter's raw value (0..127 or a
// choice index) and the value last handed to the engine (NaN: send again).
struct EngineSlot {
    std::string id;
    std::atomic<float>* value = nullptr;
    float lastSent = 0.0f;
};

// One MIDI output event of the current block.
struct MidiOutEvent {
    int32_t offset;
    uint8_t status, data1, data2;
};

// A MIDI output note still sounding; its end is counted from the start of the current block.
struct HeldNote {
    int32_t end;
    uint8_t channel, note, active;
};

class TamboroProcessor : public juce::AudioProcessor, public quorvane::Kq8, public SequencerTarget {
public:
    static constexpr int kMidiOutQueueSize = 160;
    static constexpr int kMaxHeldNotes = 48;
    static constexpr int kMonoScratchSize = 256;
    static constexpr int kEngineChunk = 64;
    // The fill_every choices 0..4 in bars.
    static constexpr int kFillEveryBars[5] = {0, 2, 4, 8, 16};

    TamboroProcessor();
    ~TamboroProcessor() override;

    // ---- juce::AudioProcessor ------------------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void reset() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool canAddBus(bool isInput) const override;
    bool canRemoveBus(bool isInput) const override;

    // ---- quorvane::Kq8 -------------------------------------------------------------------
    juce::AudioProcessor& getAudioProcessor() override;
    std::unique_ptr<juce::XmlElement> createPresetXml() override;
    bool applyPresetXml(const juce::XmlElement& preset) override;
    int getNumVoices() const override;
    juce::String getVoiceId(int voice) const override;
    juce::String getVoiceName(int voice) const override;
    juce::StringArray getVoiceParameterIds(int voice) const override;
    PatternSnapshot getPatternSnapshot() override;
    bool isHostTempoInUse() const override;
    bool isGmNoteMapOn() const override;
    int getNoteForVoice(int voice, bool gm) const override;
    int getVoiceForNote(int note, bool gm) const override;
    std::unique_ptr<juce::AudioProcessor> createRenderClone(double bpm) override;
    void stopRenderClone(juce::AudioProcessor* clone) override;

    // ---- SequencerTarget (audio thread) --------------------------------------------------
    void triggerStep(int voice, bool accent, int velocity) override;
    void triggerRhythmStep(int64_t tick) override;

    // ---- Block processing (audio thread) -------------------------------------------------
    void resetState();
    void pushParametersToEngine();
    void renderSegments(float* left, float* right, int n);
    void renderEngine(float* left, float* right, int n);
    void renderEngineMulti(float* left, float* right, int n);
    void queueMidiNote(int voice, int velocity);

    // Switch parameters as masks and bars: bit v of the mute mask is mute_<id of voice v>
    // at or above 0.5; fill_every's choice 0..4 is 0, 2, 4, 8 or 16 bars.
    int muteMaskFromParameters() const;
    int fillEveryBarsFromParameter() const;

    // ---- Kit model ----------------------------------------------------------------------
    std::vector<KitValue> getCurrentKitValues() const;
    static bool kitValuesEqual(const std::vector<KitValue>& a, const std::vector<KitValue>& b);
    std::vector<KitValue> clampKitValues(const std::vector<KitValue>& values) const;
    std::vector<KitValue> getFactoryKitValues(int row) const;
    void applyKitValues(const std::vector<KitValue>& values);
    // values null: the kit has no stored values (a custom kit always reports edited).
    void setKitState(const juce::String& source, const juce::String& name, const std::vector<KitValue>* values,
                     bool markedEdited);
    KitInfo getKitInfo() const;
    static juce::StringArray getFactoryKitNames();  // in table order
    void identifyKitAfterLoad();
    juce::String loadKit(const juce::String& source, const juce::String& name);
    juce::String stepKit(int direction);
    juce::String saveKit(const juce::String& name);
    juce::String deleteKit(const juce::String& name);
    juce::String importKitFile(const juce::String& fileName, const juce::MemoryBlock& bytes, juce::String& storedName);

    // ---- Plug-in state ------------------------------------------------------------------
    bool parseStateXml(const juce::XmlElement& root, juce::ValueTree& tree, SequencerPattern& pattern) const;
    static juce::ValueTree sequencerToTree(const SequencerPattern& pattern);
    static void writeFillProperties(juce::ValueTree& sequencerTree, const SequencerPattern& pattern);
    static bool readFillProperties(const juce::ValueTree& sequencerTree, SequencerPattern& pattern);
    void setMuteMask(int mask);
    void setFillEveryBars(int bars, bool gesture);

    // ---- MIDI drag file -----------------------------------------------------------------
    juce::String writePatternMidiFile();

    // ---- Members, in construction order ---------------------------------------------------
    std::atomic<bool> separateOutputs{false};
    std::atomic<bool> midiOut{false};
    bool liveInstance = true;
    juce::AudioProcessorValueTreeState parameters;
    StepSequencer sequencer;
    // The editor's scale, width and height (0: none yet), kept for the next editor and the state;
    // a restored state is clamped to these limits, which the editor keeps too.
    static constexpr float kMinUiScale = 0.5f, kMaxUiScale = 2.0f;
    static constexpr int kMaxUiSize = 8192;
    std::atomic<float> uiScale{1.0f};
    std::atomic<int32_t> uiWidth{0};
    std::atomic<int32_t> uiHeight{0};

    MidiOutEvent midiOutQueue[kMidiOutQueueSize]{};  // audio thread
    int32_t midiOutCount = 0;                        // audio thread
    HeldNote heldNotes[kMaxHeldNotes]{};             // audio thread
    int32_t blockPosition = 0;                       // audio thread
    bool midiOutGate = false;                        // audio thread
    bool wasPlaying = false;                         // audio thread
    std::atomic<bool> flushRequested{false};

    juce::File midiExportFolder;
    std::vector<juce::RangedAudioParameter*> kitParameters;
    juce::String kitsFolder;
    juce::CriticalSection kitLock;
    juce::String kitSource{"factory"};
    juce::String kitName;
    std::vector<KitValue> kitValues;
    bool kitHasValues = true;
    bool kitMarkedEdited = false;

    std::vector<EngineSlot> engineSlots;
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> engine{nullptr, engine_destroy};
    std::atomic<int32_t> auditionMask{0};
    std::atomic<float>* noteMapValue = nullptr;
    std::atomic<float>* rhythmModeValue = nullptr;
    std::atomic<int32_t> hitMask{0};
    std::atomic<double> hostBpm{0.0};
    std::atomic<float> peakLevel{0.0f};
    int32_t lastSentMuteMask = 0;  // audio thread
    std::atomic<float>* muteValues[kNumVoices]{};
    std::atomic<float>* fillValue = nullptr;
    std::atomic<float>* fillEveryValue = nullptr;
    bool fillWasOn = false;     // audio thread
    int32_t muteMask = 0;       // audio thread
    float lastDelayBpm = 0.0f;  // audio thread
    double sampleRate = 44100.0;
    double resamplePhase = 0.0;                      // audio thread
    float resampleHistory[4]{};                      // audio thread: previous L, previous R, current L, current R
    float monoScratch[kMonoScratchSize]{};           // audio thread
    int32_t voiceOutputMask = 0;                     // audio thread
    int32_t voiceOutputPosition = 0;                 // audio thread
    float* voiceOutputs[kNumVoices]{};               // audio thread
    float voiceFrames[kEngineChunk * kNumVoices]{};  // audio thread
    float voicePrevious[kNumVoices]{};               // audio thread
    float voiceCurrent[kNumVoices]{};                // audio thread
    bool prepared = false;
    std::shared_ptr<quorvane::Kq10> updateCheck;

protected:
    bool canApplyBusCountChange(bool isInput, bool isAddingBuses, BusProperties& outNewBusProperties) override;

private:
    static BusesProperties createBusesProperties();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    bool canChangeBusCount(bool isInput) const;

    struct HostPosition {
        bool valid = false, playing = false;
        double tempo = 0.0;  // 0 when the host gives none
        double quarterNotes = std::numeric_limits<double>::quiet_NaN();
    };

    // Audio thread.
    void updateVoiceOutputs(juce::AudioBuffer<float>& buffer);
    HostPosition readHostPosition() const;
    void fillVoiceBusesAndMeasurePeak(juce::AudioBuffer<float>& buffer, bool stereoMain);
    void handleMidiInput(const uint8_t* data, int numBytes);
    void triggerVoice(int voice, int velocity, float gain, bool toMidiOut);
    void queueMidiEvent(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2);
    void releaseHeldNote(HeldNote& held, int32_t offset);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TamboroProcessor)
};
