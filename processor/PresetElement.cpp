// The preset element: the sound and the pattern of the instrument without
// anything that belongs to one instance or one window. It is the state
// document less those root attributes, and it is read with the same checks.
#include "processor/TamboroProcessor.h"

namespace {

// Root attributes of the state that describe this instance, its window or its kit.
constexpr const char* kInstanceAttributes[] = {"view",    "uiScale",       "uiW",    "uiH",     "separateOutputs",
                                               "midiOut", "melodicCongas", "kitSrc", "kitName", "kitEdited"};

}  // namespace

std::unique_ptr<juce::XmlElement> TamboroProcessor::createPresetXml() {
    juce::MemoryBlock state;
    getStateInformation(state);
    auto preset = getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (preset != nullptr)
        for (const char* name : kInstanceAttributes) preset->removeAttribute(name);
    return preset;
}

bool TamboroProcessor::applyPresetXml(const juce::XmlElement& preset) {
    juce::ValueTree tree;
    SequencerPattern pattern;
    if (!parseStateXml(preset, tree, pattern)) return false;

    // Every value arrives as a user edit, so the host records it as automation.
    for (const auto& child : tree) {
        auto* parameter = parameters.getParameter(child["id"].toString());
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(child["value"])));
        parameter->endChangeGesture();
    }
    setMuteMask(pattern.mutes);
    setFillEveryBars(pattern.fillEvery, true);
    // A playing sequencer goes on playing, now the new pattern.
    sequencer.setPatternKeepingTransport(pattern);
    return true;
}
