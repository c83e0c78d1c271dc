// The processor object, its block processing and its render copies.
//
// The resampler (phase steps, crossings counted per engine call, the
// interpolation expression) and the splitting of blocks at sequencer events
// are fixed to the bit: offline renders and the tests reproduce the output of
// an engine driven the same way, so keep the order of the operations.
#include "processor/TamboroProcessor.h"

#include <TamboroResources.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "editor/TamboroEditor.h"
#include "exchange/UpdateCheck.h"
#include "processor/VoiceTable.h"

namespace {

// The engine is initialised at this rate whatever the host runs at. renderEngine and
// renderEngineMulti convert to the host rate, and skip the conversion when the two are exactly
// equal.
constexpr double kEngineRate = 44100.0;
constexpr int kNumOutputBuses = 1 + kNumVoices;
constexpr int kMidiQueueRoomForNewNotes = 111;  // keeps room for the note-offs of every held note
// These ids are left out of kitParameters but still get an engine slot, so their changes reach the
// engine like those of the kit parameters.
constexpr const char* kNonKitIds[] = {"rhy_mode", "rhy_ab", "rhy_style", "rhy_style2", "note_map"};

// Every switch counts as on from 0.5 up.
bool isOn(const std::atomic<float>* value) {
    // A null pointer reads as off, so a parameter the constructor did not find behaves as switched
    // off. Relaxed loading is enough because the value stands alone and orders no other data.
    return value != nullptr && value->load(std::memory_order_relaxed) >= 0.5f;
}

bool isKitParameter(const juce::String& id) {
    return std::none_of(std::begin(kNonKitIds), std::end(kNonKitIds), [&](const char* other) { return id == other; });
}

// Zero samples give 0. A NaN sample leaves the peak as it was, because std::max keeps its first
// argument when the comparison is false.
float largestMagnitude(const float* samples, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// One linear-interpolation output from the previous and current engine samples.
float interpolate(float previous, float current, double phase) {
    // The difference is taken in float, the product and sum in double, and the result is rounded
    // once. Changing any of these types changes the output bits.
    return static_cast<float>(previous + (current - previous) * phase);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

juce::AudioProcessor::BusesProperties TamboroProcessor::createBusesProperties() {
    // This runs while the base class is still being constructed, so it asks the static
    // PluginHostType call; the wrapperType member is not set yet. Voice buses follow VoiceTable
    // order and start disabled, which gives the rule used throughout: output bus i carries voice i
    // - 1.
    auto buses = BusesProperties().withOutput("Main", juce::AudioChannelSet::stereo(), true);
    if (juce::PluginHostType::getPluginLoadedAs() != wrapperType_Standalone)
        for (const auto& voice : VoiceTable)
            buses = buses.withOutput(juce::String(voice.id).toUpperCase(), juce::AudioChannelSet::stereo(), false);
    return buses;
}

juce::AudioProcessorValueTreeState::ParameterLayout TamboroProcessor::createParameterLayout() {
    // Defaults come from a freshly set-up engine, so host and engine always agree.
    std::unique_ptr<DrumEngine, void (*)(DrumEngine*)> defaults(engine_create(), engine_destroy);
    if (defaults == nullptr) throw std::bad_alloc();
    // The throwaway engine has to be initialised before its raw and choices arrays are read as
    // defaults below.
    engine_init(defaults.get(), static_cast<float>(kEngineRate));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto table = juce::JSON::parse(
        juce::String::fromUTF8(TamboroResources::ParameterTable_json, TamboroResources::ParameterTable_jsonSize));
    if (const auto* rows = table.getArray()) {
        for (const auto& row : *rows) {
            const auto key = row["key"].toString();
            const auto name = row["name"].toString();
            int defaultValue = 0;
            // A key is looked up first as a numeric parameter and then as a choice. One that the
            // engine knows as neither keeps the default 0.
            if (const int p = engine_find_param(key.toRawUTF8()); p >= 0) defaultValue = defaults->raw[p];
            else if (const int c = engine_find_choice(key.toRawUTF8()); c >= 0) defaultValue = defaults->choices[c];
            // The 1 is JUCE's version hint, which Audio Unit builds use to order parameters. A
            // parameter added later needs a higher hint to leave the existing order alone.
            const juce::ParameterID id{key, 1};
            // A row with an options array becomes a choice whose value is the option's index; a
            // row without one becomes an integer from 0 to 127. Both therefore reach the engine as
            // whole numbers.
            if (const auto* options = row["options"].getArray()) {
                juce::StringArray texts;
                for (const auto& option : *options) texts.add(option.toString());
                layout.add(std::make_unique<juce::AudioParameterChoice>(id, name, texts, defaultValue));
            } else {
                layout.add(std::make_unique<juce::AudioParameterInt>(id, name, 0, 127, defaultValue));
            }
        }
    }
    defaults.reset();

    for (const auto& voice : VoiceTable)
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{juce::String("mute_") + voice.id, 1},
                                                              juce::String("Mute ") + voice.name, false));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"fill", 1}, "Fill", false));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"fill_every", 1}, "Fill every",
        juce::StringArray{"Off", "2 bars", "4 bars", "8 bars", "16 bars"}, 0));
    return layout;
}

TamboroProcessor::TamboroProcessor()
    : juce::AudioProcessor(createBusesProperties()),
      parameters(*this, nullptr, "TamboroState", createParameterLayout()) {
    engine.reset(engine_create());
    if (engine == nullptr) throw std::bad_alloc();
    engine_init(engine.get(), static_cast<float>(kEngineRate));

    // Caches the raw value pointer of each parameter, so that the audio thread reads atomics and
    // does no lookup by id. The fill, fill_every and mute_ parameters get no engine slot, since
    // the processor and sequencer act on them; note_map and rhy_mode are both cached here and sent
    // to the engine.
    for (auto* parameter : getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr) continue;
        const auto id = ranged->getParameterID();
        auto* value = parameters.getRawParameterValue(id);
        if (id == "fill") {
            fillValue = value;
        } else if (id == "fill_every") {
            fillEveryValue = value;
        } else if (id.startsWith("mute_")) {
            for (int v = 0; v < kNumVoices; ++v)
                if (id == juce::String("mute_") + VoiceTable[v].id) muteValues[v] = value;
        } else {
            if (id == "note_map") noteMapValue = value;
            if (id == "rhy_mode") rhythmModeValue = value;
            // lastSent starts at the current value, because the defaults were read from an engine
            // initialised in the same way. A parameter is then sent once it differs, or after
            // resetState has cleared this memory.
            engineSlots.push_back({id.toStdString(), value, value->load()});
            if (isKitParameter(id)) kitParameters.push_back(ranged);
        }
    }

    // Render copies must not see the user's kit library.
    if (wrapperType == wrapperType_Undefined)
        kitsFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("Quorvane Tamboro kits (no format)")
                         .getFullPathName();
    kitName = "Factory Tamboro";
    kitValues = getFactoryKitValues(0);
    if (wrapperType != wrapperType_Undefined) updateCheck = quorvane::Kq10::getSharedInstance();
}

TamboroProcessor::~TamboroProcessor() {
    engine.reset();
    // An unset folder has an empty path and is skipped. Passing false keeps the deletion from
    // following symbolic links to files elsewhere.
    if (midiExportFolder.getFullPathName().isNotEmpty()) midiExportFolder.deleteRecursively(false);
    updateCheck.reset();
}

// ---- juce::AudioProcessor answers -------------------------------------------------------------

const juce::String TamboroProcessor::getName() const { return "Tamboro"; }

void TamboroProcessor::prepareToPlay(double newSampleRate, int) {
    // Rates below 1 Hz and non-finite ones would stall the resampler: they count as unset.
    sampleRate = newSampleRate >= 1.0 && std::isfinite(newSampleRate) ? newSampleRate : kEngineRate;
    // sampleRate must be set before this call, because resetState derives the starting resampler
    // phase from it.
    resetState();
    prepared = true;
    // Interpolation delays the output by about one engine sample, reported in host samples.
    const double latency = juce::exactlyEqual(sampleRate, kEngineRate) ? 0.0 : std::ceil(sampleRate / kEngineRate);
    setLatencySamples(static_cast<int>(std::min(latency, 1.0e9)));
}

void TamboroProcessor::releaseResources() {}

void TamboroProcessor::reset() { resetState(); }

double TamboroProcessor::getTailLengthSeconds() const { return 20.0; }

bool TamboroProcessor::acceptsMidi() const { return true; }

bool TamboroProcessor::producesMidi() const { return wrapperType != wrapperType_Standalone; }

bool TamboroProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TamboroProcessor::createEditor() { return new TamboroEditor(*this); }

int TamboroProcessor::getNumPrograms() { return 1; }

int TamboroProcessor::getCurrentProgram() { return 0; }

void TamboroProcessor::setCurrentProgram(int) {}

const juce::String TamboroProcessor::getProgramName(int) { return "Default"; }

void TamboroProcessor::changeProgramName(int, const juce::String&) {}

bool TamboroProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    if (layouts.getMainInputChannels() > 0) return false;
    const auto main = layouts.getMainOutputChannelSet();
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo()) return false;
    if (layouts.outputBuses.size() > kNumOutputBuses) return false;
    // Bus 0 was checked above. Each further bus carries one voice and must be stereo or disabled;
    // a layout with fewer buses than the maximum is accepted.
    for (int i = 1; i < layouts.outputBuses.size(); ++i) {
        const auto& set = layouts.outputBuses.getReference(i);
        if (!set.isDisabled() && set != juce::AudioChannelSet::stereo()) return false;
    }
    return true;
}

bool TamboroProcessor::canAddBus(bool) const { return false; }

bool TamboroProcessor::canChangeBusCount(bool isInput) const {
    // At least two output buses must be present, so a removal cannot take away the main output.
    // With the main bus alone the answer is false.
    return !isInput && wrapperType == wrapperType_AudioUnit && getBusCount(false) >= 2;
}

bool TamboroProcessor::canRemoveBus(bool isInput) const { return canChangeBusCount(isInput); }

bool TamboroProcessor::canApplyBusCountChange(bool isInput, bool isAddingBuses, BusProperties&) {
    // Removal is the one change accepted here; a request to add a bus is refused in every format.
    return !isAddingBuses && canChangeBusCount(isInput);
}

// ---- Audio state ----------------------------------------------------------------------------

void TamboroProcessor::resetState() {
    // Called from prepareToPlay, from reset and, in the middle of a block, for All Sound Off. The
    // engine is reset first, so that the parameters pushed afterwards land in the engine's new
    // state.
    engine_reset(engine.get());
    // NaN compares unequal to everything, itself included, so the push that follows sends every
    // slot whatever its value.
    for (auto& slot : engineSlots) slot.lastSent = std::numeric_limits<float>::quiet_NaN();
    pushParametersToEngine();
    // Both values are ones a block cannot produce: a mute mask lies in 0..kAllVoicesMask and a
    // tempo is above 0. The next block therefore sends both again.
    lastSentMuteMask = -1;
    lastDelayBpm = 0.0f;
    std::fill(std::begin(resampleHistory), std::end(resampleHistory), 0.0f);
    // The first output sample then crosses into a fresh engine sample.
    resamplePhase = 1.0 - kEngineRate / sampleRate;
    std::fill(std::begin(voicePrevious), std::end(voicePrevious), 0.0f);
    std::fill(std::begin(voiceCurrent), std::end(voiceCurrent), 0.0f);
    auditionMask.exchange(0);
    sequencer.resetPlayback();
    // Held MIDI notes are not dropped here. The next processBlock sees this flag and sends their
    // note-offs at its first sample, since the MIDI queue belongs to a running block.
    flushRequested.store(true);
}

void TamboroProcessor::pushParametersToEngine() {
    for (auto& slot : engineSlots) {
        const float value = slot.value->load(std::memory_order_relaxed);
        // Unchanged values are skipped, so a block without parameter changes makes no engine calls
        // here. The engine takes its values as text, hence the formatting of the rounded number on
        // the stack.
        if (juce::exactlyEqual(value, slot.lastSent)) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%ld", std::lrint(value));
        engine_set_param(engine.get(), slot.id.c_str(), text);
        slot.lastSent = value;
    }
}

int TamboroProcessor::muteMaskFromParameters() const {
    int mask = 0;
    for (int v = 0; v < kNumVoices; ++v)
        if (isOn(muteValues[v])) mask |= 1 << v;
    return mask;
}

int TamboroProcessor::fillEveryBarsFromParameter() const {
    if (fillEveryValue == nullptr) return 0;
    const long index = std::lround(fillEveryValue->load(std::memory_order_relaxed));
    // The parameter holds the index of the chosen option, which selects the bar count from the
    // table. A missing parameter or an index outside the table means 0, no automatic fill.
    return index >= 0 && index < static_cast<long>(std::size(kFillEveryBars)) ? kFillEveryBars[index] : 0;
}

// ---- Block processing (audio thread) --------------------------------------------------------------

void TamboroProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) {
    juce::ScopedNoDenormals noDenormals;
    // Clearing first leaves silence on channels that nothing writes below, such as disabled or
    // unused voice buses, and on the whole buffer if the processor is not prepared.
    buffer.clear();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (!prepared || numChannels == 0) {
        midiMessages.clear();
        return;
    }

    pushParametersToEngine();
    // The voice pointers collected here point into this block's buffer, so they must be renewed
    // before anything is rendered.
    updateVoiceOutputs(buffer);
    const auto host = readHostPosition();
    hostBpm.store(host.tempo);

    // The sequencer fields written from here to the fill count are inputs of beginBlock and must
    // be set before it is called.
    sequencer.rhythmPlay = isOn(rhythmModeValue);
    sequencer.fillEveryBars = fillEveryBarsFromParameter();
    const bool fillOn = isOn(fillValue);
    // Counts rising edges, not blocks: a switch held on over five blocks adds one press. It must
    // go off for at least one block before it can count again.
    if (fillOn && !fillWasOn) ++sequencer.paramFillPresses;
    fillWasOn = fillOn;
    sequencer.beginBlock(sampleRate, host.tempo, host.valid, host.playing, host.quarterNotes);

    // blockTempo is read after beginBlock, which settles the tempo of this block. The float copy
    // is compared, so a change too small for float sends nothing.
    const auto delayBpm = static_cast<float>(sequencer.blockTempo);
    if (!juce::exactlyEqual(delayBpm, lastDelayBpm)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(delayBpm));
        engine_set_param(engine.get(), "dly_bpm", text);
        lastDelayBpm = delayBpm;
    }

    // Muted voices, and with any solo every voice outside it.
    int mask = muteMaskFromParameters();
    const int solos = sequencer.audioPattern.solos;
    // Solo adds to the mutes and does not lift them. With solos 0b101 every voice but 0 and 2 is
    // muted, and if voice 2 also has its mute on, it stays silent. The complement sets bits above
    // the voices too, which the next line removes.
    if (solos != 0) mask |= ~solos;
    muteMask = mask & static_cast<int>(kAllVoicesMask);
    // The engine and triggerVoice share this mask, so it has to be settled before the auditions
    // and MIDI notes further down trigger anything.
    if (muteMask != lastSentMuteMask) {
        engine_set_mute_mask(engine.get(), static_cast<uint32_t>(muteMask));
        lastSentMuteMask = muteMask;
    }

    // MIDI output: release held notes when the output closes, the sequencer stops or after a reset.
    midiOutCount = 0;
    blockPosition = 0;
    const bool gate = wrapperType != wrapperType_Standalone && midiOut.load();
    const bool flush = flushRequested.exchange(false);
    // The comparison uses the gate and running state of the previous block, so both are updated
    // only after this loop. releaseHeldNote does not look at the gate, which lets the note-offs
    // out in the very block that closes it.
    if (flush || (wasPlaying && !sequencer.running) || (midiOutGate && !gate))
        for (auto& held : heldNotes)
            if (held.active) releaseHeldNote(held, 0);
    wasPlaying = sequencer.running;
    midiOutGate = gate;

    // The exchange takes the requests and clears them in one step, so a request made meanwhile is
    // kept for the next block. Auditions sound at sample 0 and also go to the MIDI output.
    const int auditions = auditionMask.exchange(0);
    for (int v = 0; v < kNumVoices; ++v)
        if (auditions & (1 << v)) triggerVoice(v, 110, 1.0f, true);

    float* left = buffer.getWritePointer(0);
    // The channel count alone is not enough: with a mono main output and live voice buses, channel
    // 1 belongs to a voice bus. A null right pointer selects the mono mix in renderSegments.
    const auto* mainBus = getBus(false, 0);
    float* right = numChannels >= 2 && mainBus != nullptr && mainBus->getNumberOfChannels() >= 2
                       ? buffer.getWritePointer(1)
                       : nullptr;

    // MIDI input, each event at its sample; positions never go back and never pass the block end.
    int position = 0;
    for (const auto event : midiMessages) {
        // With 512 samples, an event stamped 600 is handled at 512, after the audio, and one
        // stamped earlier than its predecessor is handled at the predecessor's position. Rendering
        // up to the event comes first; a sequencer step due at that same sample is dispatched by
        // the next renderSegments call, after the MIDI event.
        const int eventPosition = std::min(std::max(event.samplePosition, position), numSamples);
        renderSegments(left + position, right != nullptr ? right + position : nullptr, eventPosition - position);
        position = eventPosition;
        if (event.numBytes <= 3) handleMidiInput(event.data, event.numBytes);
    }
    renderSegments(left + position, right != nullptr ? right + position : nullptr, numSamples - position);

    fillVoiceBusesAndMeasurePeak(buffer, right != nullptr);

    // held.end counts samples from the start of the current block. At 48000 Hz and 120 beats a
    // minute, a note started at 500 ends at 6500; with blocks of 512 it is reduced twelve times to
    // 356 and released at that offset in the thirteenth block.
    for (auto& held : heldNotes) {
        if (!held.active) continue;
        if (held.end < numSamples) releaseHeldNote(held, held.end);
        else held.end -= numSamples;
    }

    // MIDI input is never passed through: the buffer carries only what the instrument played.
    midiMessages.clear();
    for (int i = 0; i < midiOutCount; ++i) {
        const auto& out = midiOutQueue[i];
        const uint8_t bytes[3] = {out.status, out.data1, out.data2};
        // addEvent sorts by sample and puts events of equal time in the order they were added, so
        // a note-off queued ahead of a new note-on stays ahead. The clamp also yields 0 for an
        // empty block.
        midiMessages.addEvent(bytes, 3, std::max(0, std::min(out.offset, numSamples - 1)));
    }
}

void TamboroProcessor::updateVoiceOutputs(juce::AudioBuffer<float>& buffer) {
    // A voice bus is live when enabled, with channels, and inside the buffer after the main output.
    const int busCount = separateOutputs.load() ? std::min(getBusCount(false), kNumOutputBuses) : 0;
    int32_t liveMask = 0;
    for (int i = 1; i < busCount; ++i) {
        const auto* bus = getBus(false, i);
        if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() == 0) continue;
        const int index = getChannelIndexInProcessBlockBuffer(false, i, 0);
        // Index 0 is the main output's first channel, and the host's buffer may hold fewer
        // channels than the layout names, so both ends are checked before a pointer is taken.
        if (index > 0 && index < buffer.getNumChannels()) {
            voiceOutputs[i - 1] = buffer.getWritePointer(index);
            liveMask |= 1 << (i - 1);
        }
    }
    // A bus that comes alive starts its interpolation from silence.
    for (int v = 0; v < kNumVoices; ++v)
        if ((liveMask & ~voiceOutputMask) & (1 << v)) voicePrevious[v] = voiceCurrent[v] = 0.0f;
    voiceOutputMask = liveMask;
    // Counts the samples written to the voice buses over all segments of the block. The voice
    // pointers stay at the block start, unlike left and right, which renderSegments moves along.
    voiceOutputPosition = 0;
}

TamboroProcessor::HostPosition TamboroProcessor::readHostPosition() const {
    // The standalone program has no host transport; missing or broken fields count as absent.
    HostPosition host;
    if (wrapperType == wrapperType_Standalone) return host;
    auto* head = getPlayHead();
    if (head == nullptr) return host;
    const auto position = head->getPosition();
    if (!position) return host;
    // A position counts as valid even if it lacks a tempo or a quarter-note position; those two
    // fields then keep their initial values.
    host.valid = true;
    host.playing = position->getIsPlaying();
    if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm) && *bpm > 0.0) host.tempo = *bpm;
    if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite(*ppq)) host.quarterNotes = *ppq;
    return host;
}

void TamboroProcessor::fillVoiceBusesAndMeasurePeak(juce::AudioBuffer<float>& buffer, bool stereoMain) {
    // Voice buses carry their voice on every channel; the peak covers everything sent out.
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float peak = largestMagnitude(buffer.getReadPointer(0), numSamples);
    if (stereoMain) peak = std::max(peak, largestMagnitude(buffer.getReadPointer(1), numSamples));
    for (int v = 0; v < kNumVoices; ++v) {
        if (!(voiceOutputMask & (1 << v))) continue;
        // A set mask bit means updateVoiceOutputs found this bus in the same block, so getBus
        // needs no null check here.
        const int channels = getBus(false, v + 1)->getNumberOfChannels();
        for (int c = 1; c < channels; ++c) {
            const int index = getChannelIndexInProcessBlockBuffer(false, v + 1, c);
            if (index > 0 && index < numChannels) buffer.copyFrom(index, 0, voiceOutputs[v], numSamples);
        }
        peak = std::max(peak, largestMagnitude(voiceOutputs[v], numSamples));
    }
    float shown = peakLevel.load();
    // The level is only ever raised here. If another thread changes it between the load and the
    // exchange, the failed exchange reloads shown and the comparison runs again, so a larger value
    // is not overwritten and a lowered one is still raised.
    while (peak > shown && !peakLevel.compare_exchange_weak(shown, peak)) {}
}

void TamboroProcessor::handleMidiInput(const uint8_t* data, int numBytes) {
    if (numBytes < 3) return;
    const int type = data[0] & 0xf0;
    // A note-on with velocity 0 means note-off in MIDI. Note-offs are ignored, and notes played
    // from outside are not echoed to the MIDI output, hence the false.
    if (type == 0x90 && data[2] > 0) {
        const int voice = voiceForNote(data[1], isOn(noteMapValue));
        if (voice >= 0) triggerVoice(voice, data[2], 1.0f, false);
    } else if (type == 0xb0 && data[1] == 120) {
        // All Sound Off: silence everything and restart the sequencer's positions.
        resetState();
        // resetState forgot the mask that was sent. Without sending it again here, the engine
        // would lack it for the rest of this block.
        engine_set_mute_mask(engine.get(), static_cast<uint32_t>(muteMask));
        lastSentMuteMask = muteMask;
    }
}

void TamboroProcessor::renderSegments(float* left, float* right, int n) {
    while (n > 0) {
        // Steps due now must be dispatched before the next stretch of audio is rendered. When n is
        // 0 nothing is dispatched, and a step due at the block end waits for the next block.
        sequencer.dispatchEvents(*this);

        // Split at the next sequencer event, so every step sounds on its own sample.
        int length = n;
        if (sequencer.running) {
            double next = *std::min_element(std::begin(sequencer.countdowns), std::end(sequencer.countdowns));
            if (sequencer.rhythmPlay) next = std::min(next, sequencer.tickCountdown);
            // The small offset absorbs rounding in the countdowns: 100.000000001 gives 100
            // samples, where a bare ceil would give 101 and delay the step. A countdown of 0.3
            // gives 1, and the lower limit of 1 keeps the loop moving when an event is already
            // due.
            const double whole = std::ceil(next - 0.00000001);
            length = whole >= n ? n : whole >= 1.0 ? static_cast<int>(whole) : 1;
        }

        if (right != nullptr) {
            renderEngine(left, right, length);
        } else {
            // A mono output carries the middle of the stereo mix.
            for (int done = 0; done < length;) {
                const int piece = std::min(kMonoScratchSize, length - done);
                renderEngine(left + done, monoScratch, piece);
                for (int i = 0; i < piece; ++i) left[done + i] = (left[done + i] + monoScratch[i]) * 0.5f;
                done += piece;
            }
        }

        if (sequencer.running) {
            // The clocks advance by the samples actually rendered, so the next dispatch sees its
            // distances from the new position.
            for (auto& countdown : sequencer.countdowns) countdown -= length;
            sequencer.tickCountdown -= length;
        }
        left += length;
        if (right != nullptr) right += length;
        blockPosition += length;
        n -= length;
    }
}

void TamboroProcessor::renderEngine(float* left, float* right, int n) {
    if (voiceOutputMask != 0) {
        renderEngineMulti(left, right, n);
        return;
    }
    if (juce::exactlyEqual(sampleRate, kEngineRate)) {
        engine_render_stereo(engine.get(), left, right, nullptr, 0, n);
        return;
    }

    const double ratio = kEngineRate / sampleRate;
    float& previousLeft = resampleHistory[0];
    float& previousRight = resampleHistory[1];
    float& currentLeft = resampleHistory[2];
    float& currentRight = resampleHistory[3];

    // The chunked path below would make no progress if a single output needed more than
    // kEngineChunk engine samples. At a host rate of 1 Hz one output takes 44100 of them.
    if (ratio >= 32.0) {
        // Very low host rates: one engine sample at a time.
        for (int i = 0; i < n; ++i) {
            resamplePhase += ratio;
            while (resamplePhase >= 1.0) {
                previousLeft = currentLeft;
                previousRight = currentRight;
                engine_render_stereo(engine.get(), &currentLeft, &currentRight, nullptr, 0, 1);
                resamplePhase -= 1.0;
            }
            left[i] = interpolate(previousLeft, currentLeft, resamplePhase);
            right[i] = interpolate(previousRight, currentRight, resamplePhase);
        }
        return;
    }

    float scratchLeft[kEngineChunk];
    float scratchRight[kEngineChunk];
    for (int done = 0; done < n;) {
        // As many outputs as at most one chunk of new engine samples can make.
        int outputs = 0;
        int needed = 0;
        // A dry run on a copy of the phase, with the same additions and subtractions as the real
        // pass below. Because the rounding is identical, needed equals the number of samples that
        // pass consumes; a closed formula could differ by one and misread the scratch buffers.
        for (double phase = resamplePhase; done + outputs < n; ++outputs) {
            phase += ratio;
            int crossings = 0;
            while (phase >= 1.0) {
                ++crossings;
                phase -= 1.0;
            }
            // This output would overfill the scratch buffers, so it is left for the next round,
            // which starts again from the phase the real pass reached.
            if (needed + crossings > kEngineChunk) break;
            needed += crossings;
        }
        engine_render_stereo(engine.get(), scratchLeft, scratchRight, nullptr, 0, needed);

        int next = 0;
        for (int i = done; i < done + outputs; ++i) {
            resamplePhase += ratio;
            while (resamplePhase >= 1.0) {
                previousLeft = currentLeft;
                previousRight = currentRight;
                currentLeft = scratchLeft[next];
                currentRight = scratchRight[next];
                ++next;
                resamplePhase -= 1.0;
            }
            left[i] = interpolate(previousLeft, currentLeft, resamplePhase);
            right[i] = interpolate(previousRight, currentRight, resamplePhase);
        }
        done += outputs;
    }
}

void TamboroProcessor::renderEngineMulti(float* left, float* right, int n) {
    const auto mask = static_cast<uint32_t>(voiceOutputMask) & kAllVoicesMask;

    if (juce::exactlyEqual(sampleRate, kEngineRate)) {
        for (int done = 0; done < n;) {
            const int piece = std::min(kEngineChunk, n - done);
            engine_render_multi(engine.get(), left + done, right + done, voiceFrames, mask, piece);
            for (int v = 0; v < kNumVoices; ++v) {
                if (!(mask & (1u << v))) continue;
                // voiceFrames is interleaved, kNumVoices values to a frame: sample 2 of voice 3 is
                // at 2 * 14 + 3 = 31. Voices outside the mask have no valid output pointer for
                // this block and are skipped.
                for (int i = 0; i < piece; ++i)
                    voiceOutputs[v][voiceOutputPosition + i] = voiceFrames[i * kNumVoices + v];
            }
            voiceOutputPosition += piece;
            done += piece;
        }
        return;
    }

    const double ratio = kEngineRate / sampleRate;
    // Uses the same phase and main-output history as the stereo path, so the main output carries
    // on without a jump when voice buses are switched on or off. The voice histories shift in step
    // with it, which keeps the voice buses aligned with the mix.
    for (int i = 0; i < n; ++i) {
        resamplePhase += ratio;
        while (resamplePhase >= 1.0) {
            resampleHistory[0] = resampleHistory[2];
            resampleHistory[1] = resampleHistory[3];
            std::copy(std::begin(voiceCurrent), std::end(voiceCurrent), std::begin(voicePrevious));
            engine_render_multi(engine.get(), &resampleHistory[2], &resampleHistory[3], voiceCurrent, mask, 1);
            resamplePhase -= 1.0;
        }
        left[i] = interpolate(resampleHistory[0], resampleHistory[2], resamplePhase);
        right[i] = interpolate(resampleHistory[1], resampleHistory[3], resamplePhase);
        for (int v = 0; v < kNumVoices; ++v)
            if (mask & (1u << v))
                voiceOutputs[v][voiceOutputPosition] = interpolate(voicePrevious[v], voiceCurrent[v], resamplePhase);
        ++voiceOutputPosition;
    }
}

// ---- Triggers (audio thread) ------------------------------------------------------------------

void TamboroProcessor::triggerVoice(int voice, int velocity, float gain, bool toMidiOut) {
    // A muted voice is dropped before anything happens: no sound, no hit mark and no MIDI output.
    if (muteMask & (1 << voice)) return;
    engine_trigger(engine.get(), voice, velocity, gain);
    // Hits gather as bits, and the atomic OR keeps them intact if another thread changes the mask
    // at the same moment.
    hitMask.fetch_or(1 << voice);
    if (toMidiOut) queueMidiNote(voice, velocity);
}

void TamboroProcessor::triggerStep(int voice, bool accent, int velocity) {
    if (voice < 0 || voice >= kNumVoices) return;
    float gain = 1.0f;
    if (accent) {
        // A velocity of 100 becomes 117 and one of 120 stops at 127. With an accent amount of 0.5
        // the engine also gets gain 1.5; the MIDI output carries just the raised velocity.
        velocity = std::min(velocity + 17, 127);
        gain = static_cast<float>(1.0 + sequencer.audioPattern.accentAmount);
    }
    triggerVoice(voice, velocity, gain, true);
}

void TamboroProcessor::triggerRhythmStep(int64_t tick) {
    int32_t accent = 0;
    // The engine answers with one bit for each voice that plays on this tick. The accent applies
    // to the whole tick, so those voices share one velocity.
    const uint32_t voices = engine_rhythm_step(engine.get(), static_cast<int32_t>(tick), &accent);
    for (int v = 0; v < kNumVoices; ++v)
        if (voices & (1u << v)) triggerVoice(v, accent ? 127 : 88, 1.0f, true);
}

// ---- MIDI output (audio thread) -----------------------------------------------------------------

void TamboroProcessor::queueMidiEvent(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
    // Events beyond the queue's size are dropped without notice. queueMidiNote stops earlier for
    // that reason, leaving the remaining entries to note-offs.
    if (midiOutCount < kMidiOutQueueSize) midiOutQueue[midiOutCount++] = {offset, status, data1, data2};
}

void TamboroProcessor::releaseHeldNote(HeldNote& held, int32_t offset) {
    // held.channel counts from 1, while the low four bits of a MIDI status byte count from 0.
    queueMidiEvent(offset, static_cast<uint8_t>(0x80 | (held.channel - 1)), held.note, 0);
    held.active = 0;
}

void TamboroProcessor::queueMidiNote(int voice, int velocity) {
    if (!midiOutGate || voice < 0 || voice >= kNumVoices || midiOutCount >= kMidiQueueRoomForNewNotes) return;
    // Without the GM map, voices 0 to 13 play notes 36 to 49.
    const int note = isOn(noteMapValue) ? VoiceTable[voice].gmNote : 36 + voice;
    if (note > 127) return;
    const int32_t t = blockPosition;

    // A retrigger ends the note first; with every slot busy the note ending soonest makes room.
    HeldNote* slot = nullptr;
    // The search goes by note number, not by voice, so two voices mapped to the same note share
    // one slot and the second ends the first.
    for (auto& held : heldNotes)
        if (held.active && held.channel == 1 && held.note == note) {
            slot = &held;
            break;
        }
    if (slot == nullptr)
        for (auto& held : heldNotes)
            if (!held.active) {
                slot = &held;
                break;
            }
    if (slot == nullptr) {
        slot = &heldNotes[0];
        for (auto& held : heldNotes)
            if (held.end < slot->end) slot = &held;
    }
    // A note due to end before this position keeps its own end: with end 300 and a retrigger at
    // 400, the note-off goes out at 300 and the note-on at 400. The release is queued before the
    // new note-on, so at equal samples the new note is not cut.
    if (slot->active) releaseHeldNote(*slot, std::min(t, slot->end));

    queueMidiEvent(t, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(juce::jlimit(1, 127, velocity)));

    // A sixteenth note at the block tempo.
    const double tempo = sequencer.blockTempo > 0.0 ? sequencer.blockTempo : 120.0;
    // At 48000 Hz and 120 beats a minute this is 6000 samples. The limits below give at least one
    // sample and keep very slow tempos within the int32_t range.
    const double samples = sampleRate * 60.0 / tempo * 0.25;
    const auto length = static_cast<int32_t>(std::max(1L, std::lround(std::min(samples, 1.0e9))));
    *slot = {t + length, 1, static_cast<uint8_t>(note), 1};
}

// ---- File-service interface ------------------------------------------------------------------

juce::AudioProcessor& TamboroProcessor::getAudioProcessor() { return *this; }

int TamboroProcessor::getNumVoices() const { return kNumVoices; }

juce::String TamboroProcessor::getVoiceId(int voice) const {
    return voice >= 0 && voice < kNumVoices ? juce::String(VoiceTable[voice].id) : juce::String();
}

juce::String TamboroProcessor::getVoiceName(int voice) const {
    return voice >= 0 && voice < kNumVoices ? juce::String(VoiceTable[voice].name) : juce::String();
}

juce::StringArray TamboroProcessor::getVoiceParameterIds(int voice) const {
    juce::StringArray ids;
    if (voice < 0 || voice >= kNumVoices) return ids;
    // The underscore keeps one voice's id from matching a longer id that begins with it. Mute
    // parameters are not listed, because their ids begin with mute_ and end with the voice.
    const auto prefix = juce::String(VoiceTable[voice].id) + "_";
    for (const auto* parameter : getParameters())
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->paramID.startsWith(prefix)) ids.add(withId->paramID);
    return ids;
}

bool TamboroProcessor::isHostTempoInUse() const { return sequencer.hostPositionFlag.load() && hostBpm.load() > 0.0; }

bool TamboroProcessor::isGmNoteMapOn() const { return isOn(noteMapValue); }

int TamboroProcessor::getNoteForVoice(int voice, bool gm) const {
    if (voice < 0 || voice >= kNumVoices) return -1;
    // Uses the same numbering as queueMidiNote, with the map chosen by the caller instead of the
    // parameter.
    return gm ? VoiceTable[voice].gmNote : 36 + voice;
}

int TamboroProcessor::getVoiceForNote(int note, bool gm) const { return voiceForNote(note, gm); }

std::unique_ptr<juce::AudioProcessor> TamboroProcessor::createRenderClone(double bpm) {
    // Made outside any wrapper: no update-check share and no user kits.
    auto clone = std::make_unique<TamboroProcessor>();
    clone->liveInstance = false;
    juce::MemoryBlock state;
    getStateInformation(state);
    clone->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // These settings come after the state is loaded, so they hold whatever the state contains. The
    // copy then renders the main output alone, at the given tempo, with its own transport running.
    // It is returned unprepared: processBlock yields silence until prepareToPlay has been called.
    clone->separateOutputs.store(false);
    clone->midiOut.store(false);
    clone->sequencer.setBpmAndEnable(bpm);
    clone->sequencer.start();
    return clone;
}

void TamboroProcessor::stopRenderClone(juce::AudioProcessor* clone) {
    // A null pointer or a processor of another class fails the cast and is ignored.
    if (auto* processor = dynamic_cast<TamboroProcessor*>(clone)) processor->sequencer.stop();
}
