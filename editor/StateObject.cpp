#include "editor/StateObject.h"

#include "editor/TamboroEditor.h"
#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

namespace {
juce::var unsigned32(uint64_t bits) { return static_cast<juce::int64>(bits & 0xffffffffu); }

juce::var parameterList(TamboroProcessor& processor) {
    juce::Array<juce::var> list;

    for (auto* p : processor.getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);

        if (ranged == nullptr) continue;

        auto* element = new juce::DynamicObject();
        element->setProperty("id", ranged->getParameterID());
        element->setProperty("name", ranged->getName(64));
        element->setProperty("value", ranged->getValue());
        element->setProperty("def", ranged->getDefaultValue());

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged)) {
            juce::Array<juce::var> options;

            for (const auto& name : choice->choices) options.add(name);

            element->setProperty("options", options);
        }

        list.add(juce::var(element));
    }

    return list;
}

juce::var sequencerObject(TamboroProcessor& processor) {
    SequencerPattern pattern;

    {
        const std::lock_guard<std::mutex> lock(processor.sequencer.editMutex);
        pattern = processor.sequencer.editPattern;
    }

    const auto lanes = laneArrays(pattern.lengths, pattern.rates, pattern.velocities);
    juce::Array<juce::var> lo, hi, alo, ahi, fill, facc, fvel;

    for (int lane = 0; lane < kNumLanes; ++lane) {
        lo.add(unsigned32(pattern.steps[lane]));
        hi.add(unsigned32(pattern.steps[lane] >> 32));
        alo.add(unsigned32(pattern.accents[lane]));
        ahi.add(unsigned32(pattern.accents[lane] >> 32));
        fill.add(static_cast<int>(pattern.fillSteps[lane]));
        facc.add(static_cast<int>(pattern.fillAccents[lane]));
        fvel.add(velocityHex(pattern.fillVelocities[lane], kFillSteps));
    }

    auto* seq = new juce::DynamicObject();
    seq->setProperty("lo", lo);
    seq->setProperty("hi", hi);
    seq->setProperty("length", lanes.lengths);
    seq->setProperty("rate", lanes.rates);
    // The mute parameters, not the pattern's copy: a host automating a mute shows here.
    seq->setProperty("mutes", processor.muteMaskFromParameters());
    seq->setProperty("solos", static_cast<int>(pattern.solos));
    seq->setProperty("bpm", pattern.bpm);
    seq->setProperty("swing", pattern.swing);
    seq->setProperty("alo", alo);
    seq->setProperty("ahi", ahi);
    seq->setProperty("accent", pattern.accentAmount);
    seq->setProperty("vel", lanes.velocities);
    seq->setProperty("enabled", pattern.enabled);
    seq->setProperty("playing", processor.sequencer.runningFlag.load());
    seq->setProperty("fill", fill);
    seq->setProperty("facc", facc);
    seq->setProperty("fvel", fvel);
    seq->setProperty("every", processor.fillEveryBarsFromParameter());
    return seq;
}
}  // namespace

LaneArrays laneArrays(const int32_t* lengths, const int32_t* rates, const uint8_t (*velocities)[kMaxSteps]) {
    LaneArrays arrays;

    for (int lane = 0; lane < kNumLanes; ++lane) {
        arrays.lengths.add(lengths[lane]);
        arrays.rates.add(rates[lane]);
        arrays.velocities.add(velocityHex(velocities[lane], kMaxSteps));
    }

    return arrays;
}

juce::var buildStateObject(TamboroProcessor& processor, int editorWidth, const juce::var& uiObject, bool standalone,
                           const juce::var& kitReply) {
    auto* state = new juce::DynamicObject();
    state->setProperty("params", parameterList(processor));
    state->setProperty("seq", sequencerObject(processor));
    state->setProperty("zoom", (double)editorWidth / TamboroEditor::baseWidth);
    state->setProperty("ui", uiObject);
    state->setProperty("view", processor.parameters.state.getProperty("view"));
    state->setProperty("touch", false);
    state->setProperty("standalone", standalone);

    const auto wrapper = processor.wrapperType;
    const bool audioUnit = wrapper == juce::AudioProcessor::wrapperType_AudioUnit ||
                           wrapper == juce::AudioProcessor::wrapperType_AudioUnitv3;

    if (!standalone && (processor.getBusCount(false) > 1 || audioUnit))
        state->setProperty("separateOutputs", processor.separateOutputs.load());

    if (wrapper != juce::AudioProcessor::wrapperType_Standalone)
        state->setProperty("midiOut", processor.midiOut.load());

    state->setProperty("gm", processor.isGmNoteMapOn());
    state->setProperty("kits", kitReply);
    state->setProperty("dragMidi", true);

    if (processor.updateCheck != nullptr) state->setProperty("update", processor.updateCheck->getLatest().version);

    return state;
}
