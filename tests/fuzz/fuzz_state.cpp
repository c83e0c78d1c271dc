// libFuzzer target: any bytes as a host's plug-in state, the same bytes inside
// a well-formed binary envelope, and, when they parse as XML, as a preset
// element. Afterwards every parameter and the pattern must be within limits.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "../support/fuzz_session.h"
#include "exchange/FileHelpers.h"
#include "processor/TamboroProcessor.h"

namespace {

constexpr int kJuceXmlMagic = 0x21324356;  // JUCE's binary XML envelope

void check(bool ok) {
    if (!ok) std::abort();
}

bool within(double value, double lo, double hi) { return value >= lo && value <= hi; }

void checkLimits(TamboroProcessor& p) {
    for (auto* parameter : p.getParameters()) {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        check(ranged != nullptr);
        const auto& range = ranged->getNormalisableRange();
        check(within(ranged->getValue(), 0.0, 1.0));
        check(within(p.parameters.getRawParameterValue(ranged->getParameterID())->load(), range.start, range.end));
    }

    SequencerPattern pattern;
    {
        const std::lock_guard<std::mutex> lock(p.sequencer.editMutex);
        pattern = p.sequencer.editPattern;
    }
    for (int lane = 0; lane < kNumLanes; ++lane) {
        check(within(pattern.lengths[lane], 1, kMaxSteps));
        check(within(pattern.rates[lane], 0, kNumRates - 1));
        check((pattern.accents[lane] & ~pattern.steps[lane]) == 0);
        check((pattern.fillAccents[lane] & ~pattern.fillSteps[lane]) == 0);
        for (const auto velocity : pattern.velocities[lane]) check(within(velocity, 1, 127));
        for (const auto velocity : pattern.fillVelocities[lane]) check(within(velocity, 1, 127));
    }
    check((pattern.mutes & ~kVoiceBits) == 0 && (pattern.solos & ~kVoiceBits) == 0);
    check(within(pattern.bpm, 30.0, 300.0));
    check(within(pattern.swing, 0.5, 0.75));
    check(within(pattern.accentAmount, 0.0, 1.0));
    check(pattern.fillEvery == 0 || pattern.fillEvery == 2 || pattern.fillEvery == 4 || pattern.fillEvery == 8 ||
          pattern.fillEvery == 16);

    check(within(p.uiScale.load(), 0.5, 2.0));
    check(within(p.uiWidth.load(), 0, 8192) && within(p.uiHeight.load(), 0, 8192));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max() - 16)) return 0;
    static FuzzSession session;
    auto& p = session.processor;

    p.setStateInformation(data, static_cast<int>(size));
    checkLimits(p);

    // The same bytes as the text of a valid envelope, so the XML checks are reached at once.
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out(blob, false);
        out.writeInt(kJuceXmlMagic);
        out.writeInt(static_cast<int>(size));
        out.write(data, size);
        out.writeByte(0);
    }
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    checkLimits(p);

    // Preset elements come from files whose readers parse them first. JUCE's XML reader loops
    // forever on a processing instruction followed by text inside an element, and recurses once
    // per nesting level, so only texts it can take are parsed here.
    const auto text = filehelpers::textFromBytes(juce::MemoryBlock(data, size));
    const auto body = text.startsWith("<?xml") ? text.fromFirstOccurrenceOf("?>", false, false) : text;
    if (body.contains("<?") || body.contains("<!") || std::count(data, data + size, '<') > 1024) return 0;
    if (const auto xml = juce::parseXML(text)) {
        p.applyPresetXml(*xml);
        checkLimits(p);
    }
    return 0;
}
