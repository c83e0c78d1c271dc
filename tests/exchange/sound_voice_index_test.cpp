// "soundSave" opens its dialog only for a voice the page names: a missing, null or non-numeric
// index answers empty at once, as an index outside the voices does.
#include "exchange/FileExchange.h"
#include "processor/TamboroProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
TEST(SoundVoiceIndex, NoVoiceNamedAnswersEmptyWithoutADialog) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    FileExchange files(processor, nullptr);

    const juce::var object(new juce::DynamicObject());
    const juce::var indexes[] = {juce::var(),
                                 juce::var(""),
                                 juce::var("abc"),
                                 juce::var("0x1"),
                                 juce::var("1 2"),
                                 juce::var(true),
                                 object,
                                 juce::var(juce::Array<juce::var>{0}),
                                 juce::var(std::numeric_limits<double>::quiet_NaN()),
                                 juce::var(-0.5),
                                 juce::var("-1"),
                                 juce::var(14),
                                 juce::var("14")};

    for (const auto& index : indexes) {
        int calls = 0;
        juce::var reply;
        files.handleCommand(juce::Array<juce::var>(juce::var("soundSave"), index), [&](const juce::var& v) {
            ++calls;
            reply = v;
        });
        EXPECT_EQ(calls, 1) << juce::JSON::toString(index);
        EXPECT_EQ(reply["msg"].toString(), "") << juce::JSON::toString(index);
    }
}
}  // namespace
