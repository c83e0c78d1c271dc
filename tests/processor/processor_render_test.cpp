// Block rendering: the engine's output at 44.1 kHz, the resampler, mono and
// per-voice outputs, MIDI input maps and controllers, mutes and solos.
#include "processor/VoiceTable.h"
#include "processor_fixture.h"

using namespace tamboro_test;

namespace {

// Turns voice triggers into the notes of the plain map. A trigger's gain has no place in a MIDI
// note and is dropped, so the tests that use this keep it at 1.
std::vector<TimedMidi> notesFor(const std::vector<Trigger>& triggers) {
    std::vector<TimedMidi> midi;
    for (const auto& t : triggers) midi.push_back({t.position, noteOn(36 + t.voice, t.velocity)});
    return midi;
}

}  // namespace

// At the engine's own rate nothing is interpolated, so the floats must match exactly. The
// reference is cut at the triggers and the processor at blocks of 256 as well, so the result must
// not depend on where rendering is divided.
TEST_F(ProcessorTest, OutputAt44100IsTheEngineOutputSampleForSample) {
    setRaw(*processor, "sd_rev", 90.0f);
    setRaw(*processor, "cl_dly", 80.0f);
    prepare(44100.0);
    const std::vector<Trigger> triggers = {{100, 0, 100, 1.0f}, {300, 1, 64, 1.0f}, {777, 6, 127, 1.0f}};
    const auto out = renderBlocks(*processor, 8192, 256, notesFor(triggers));

    ReferenceEngine reference(*processor);
    for (const auto& t : triggers) {
        // Render up to the trigger first: the hit must take effect from sample t.position on, not
        // earlier.
        reference.renderTo(t.position);
        reference.trigger(t.voice, t.velocity, t.gain);
    }
    reference.renderTo(8192);
    EXPECT_EQ(out.left, reference.left);
    EXPECT_EQ(out.right, reference.right);
    // Rules out a match between two silent signals; sample 150 lies 50 samples into the first hit.
    EXPECT_NE(out.left[150], 0.0f);
}

// Each output sample advances 44100 / 48000 = 0.91875 engine samples, and the interpolator runs
// one engine sample late. Output k thus reads the engine at k * 0.91875 - 1: before e0 for k = 0,
// at -0.08125 for k = 1 (a ramp from 0 to e0) and at 0.8375 for k = 2.
TEST_F(ProcessorTest, ResamplerAt48kHzStartsOnTheWorkedValues) {
    prepare(48000.0);
    const auto out = renderBlocks(*processor, 16, 16, {{0, noteOn(36, 127)}});

    ReferenceEngine reference(*processor);
    reference.trigger(0, 127);
    reference.renderTo(2);
    const float e0 = reference.left[0], e1 = reference.left[1];
    ASSERT_NE(e0, 0.0f);
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_FLOAT_EQ(out.left[1], 0.91875f * e0);
    EXPECT_FLOAT_EQ(out.left[2], e0 + (e1 - e0) * 0.8375f);
}

// The rates cover both directions: at 384 kHz an engine sample spans several output samples, while
// at 1 kHz one output sample steps over 44.1 engine samples. Blocks of 333 put the later notes
// inside a block.
TEST_F(ProcessorTest, ForeignRatesMatchAPlainInterpolatorOfTheEngine) {
    for (const double rate : {8000.0, 22050.0, 48000.0, 96000.0, 192000.0, 384000.0, 1000.0}) {
        processor = std::make_unique<TamboroProcessor>();
        prepare(rate);
        const std::vector<Trigger> triggers = {{0, 0, 120, 1.0f}, {407, 1, 90, 1.0f}, {1201, 10, 127, 1.0f}};
        const auto out = renderBlocks(*processor, 3000, 333, notesFor(triggers));

        // One engine for each side, because both passes have to start from the same untouched
        // state.
        ReferenceEngine leftReference(*processor), rightReference(*processor);
        EXPECT_EQ(out.left, expectedOutput(leftReference, rate, 3000, triggers)) << rate;
        EXPECT_EQ(out.right, expectedOutput(rightReference, rate, 3000, triggers, true)) << rate;
    }
}

// The two voices are panned to opposite ends, so left and right differ and a mono output that
// merely copied one side would fail.
TEST_F(ProcessorTest, MonoOutputCarriesTheMiddleOfTheStereoMix) {
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    // The layout is set before prepare, while the processor is not yet playing.
    ASSERT_TRUE(processor->setBusesLayout(layout));
    setRaw(*processor, "sd_pan", 127.0f);
    setRaw(*processor, "hh_pan", 0.0f);
    prepare(44100.0);
    const std::vector<Trigger> triggers = {{0, 1, 110, 1.0f}, {50, 3, 110, 1.0f}};
    const auto out = renderBlocks(*processor, 1500, 700, notesFor(triggers), nullptr, 1);

    ReferenceEngine reference(*processor);
    reference.trigger(1, 110);
    reference.renderTo(50);
    reference.trigger(3, 110);
    reference.renderTo(1500);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], (reference.left[i] + reference.right[i]) * 0.5f) << i;
}

// Bus 0 is the mix and bus v + 1 belongs to voice v, so bus 5 carries the cymbal, voice 4. Buses
// that are off take up no channels, which puts the cymbal on channels 2 and 3.
TEST_F(ProcessorTest, VoiceBusCarriesItsVoiceOnBothChannelsAndTheMixLacksIt) {
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference(5) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor->setBusesLayout(layout));
    ASSERT_EQ(processor->getTotalNumOutputChannels(), 4);
    processor->separateOutputs = true;
    prepare(44100.0);

    juce::AudioBuffer<float> buffer(4, 1000);
    juce::MidiBuffer midi;
    midi.addEvent(noteOn(36 + kVoiceCy, 127), 0);
    midi.addEvent(noteOn(36 + kVoiceBd, 127), 20);
    processor->processBlock(buffer, midi);

    ReferenceEngine reference(*processor);
    reference.trigger(kVoiceCy, 127);
    // The mask names the voices taken out of the mix and the last argument the voice recorded in
    // voiceSignal. The signal is mono, so both bus channels are compared with it.
    reference.renderMultiTo(20, 1u << kVoiceCy, kVoiceCy);
    reference.trigger(kVoiceBd, 127);
    reference.renderMultiTo(1000, 1u << kVoiceCy, kVoiceCy);
    // Remembers whether the bus carried sound at all, since matching silence would prove nothing.
    bool cymbalSounds = false;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(buffer.getSample(0, i), reference.left[i]) << i;
        ASSERT_EQ(buffer.getSample(1, i), reference.right[i]) << i;
        ASSERT_EQ(buffer.getSample(2, i), reference.voiceSignal[i]) << i;
        ASSERT_EQ(buffer.getSample(3, i), reference.voiceSignal[i]) << i;
        cymbalSounds |= buffer.getSample(2, i) != 0.0f;
    }
    EXPECT_TRUE(cymbalSounds);
    EXPECT_EQ(processor->voiceOutputMask, 1 << kVoiceCy);

    // Switched off, the bus is silent and the cymbal is back in the mix.
    processor->separateOutputs = false;
    // The same buffers are used again. The audio buffer still holds the cymbal of the first block,
    // so silence on channels 2 and 3 means that the processor overwrote them.
    midi.clear();
    midi.addEvent(noteOn(36 + kVoiceCy, 127), 0);
    processor->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(2, 0, 1000), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(3, 0, 1000), 0.0f);
    EXPECT_GT(buffer.getMagnitude(0, 0, 1000), 0.0f);
}

// A voice bus must run through the same interpolation as the mix, or it would drift against it or
// sit a sample apart.
TEST_F(ProcessorTest, VoiceBusesResampleWithTheMix) {
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference(2) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor->setBusesLayout(layout));
    processor->separateOutputs = true;
    prepare(48000.0);
    juce::AudioBuffer<float> buffer(4, 800);
    juce::MidiBuffer midi;
    midi.addEvent(noteOn(36 + kVoiceSd, 127), 0);
    processor->processBlock(buffer, midi);

    // The voice alone, resampled like the mix: its own engine's single-voice output.
    ReferenceEngine reference(*processor);
    reference.trigger(kVoiceSd, 127);
    // More than enough input: 800 output samples use about 800 * 0.91875 = 735 engine samples.
    reference.renderMultiTo(800, 1u << kVoiceSd, kVoiceSd);
    const double ratio = 44100.0 / 48000.0;
    // Starting here brings the phase to 1 at the first output sample. That takes in engine sample
    // 0 at once, but the output still equals the previous value, 0.
    double phase = 1.0 - ratio;
    float previous = 0.0f, current = 0.0f;
    size_t next = 0;
    for (int k = 0; k < 800; ++k) {
        phase += ratio;
        // Takes in engine samples until the phase is a fraction between previous and current
        // again. As the ratio is below 1, this happens at most once for each output sample.
        while (phase >= 1.0) {
            previous = current;
            current = reference.voiceSignal[next++];
            phase -= 1.0;
        }
        // The match is exact, so the difference is taken in float and the rest in double, and it
        // is rounded to float just once, at the end.
        ASSERT_EQ(buffer.getSample(2, k), static_cast<float>(previous + (current - previous) * phase)) << k;
        ASSERT_EQ(buffer.getSample(3, k), buffer.getSample(2, k)) << k;
    }
}

// The bus is live in blocks 0 and 2 and off in block 1, while the snare keeps sounding. When the
// bus returns, its interpolator must not start from samples held since block 0, which would be
// heard as a click.
TEST_F(ProcessorTest, VoiceBusRestartsItsInterpolationWhenItGoesLive) {
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference(2) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor->setBusesLayout(layout));
    prepare(48000.0);
    juce::AudioBuffer<float> buffer(4, 400);
    std::vector<float> bus;
    for (int block = 0; block < 3; ++block) {
        processor->separateOutputs = block != 1;
        juce::MidiBuffer midi;
        if (block == 0) midi.addEvent(noteOn(36 + kVoiceSd, 127), 0);
        processor->processBlock(buffer, midi);
        for (int i = 0; i < 400; ++i) bus.push_back(buffer.getSample(2, i));
    }

    ReferenceEngine reference(*processor);
    reference.trigger(kVoiceSd, 127);
    reference.renderMultiTo(1200, 1u << kVoiceSd, kVoiceSd);
    const double ratio = 44100.0 / 48000.0;
    double phase = 1.0 - ratio;
    float previous = 0.0f, current = 0.0f;
    size_t next = 0;
    for (int k = 0; k < 1200; ++k) {
        // Just the two held samples are cleared. The phase and the engine position run on through
        // the pause, because the mix shares them, so the bus comes back in step and ramps up from
        // 0.
        if (k == 800) previous = current = 0.0f;
        phase += ratio;
        while (phase >= 1.0) {
            previous = current;
            current = reference.voiceSignal[next++];
            phase -= 1.0;
        }
        if (k >= 800) {
            ASSERT_EQ(bus[k], static_cast<float>(previous + (current - previous) * phase)) << k;
        }
    }
    // The snare still sounds at the very end, so the loop did not compare zeros.
    EXPECT_NE(bus[1199], 0.0f);
}

// The voice -1 marks a note that plays nothing. The plain map covers notes 36 to 49 in voice
// order, with 35 and 50 just outside it; the GM map sends several notes to one voice, such as 49
// and 51 both to voice 4.
TEST_F(ProcessorTest, NoteMapsChooseTheVoice) {
    const struct {
        bool gm;
        int note;
        int voice;
    } cases[] = {
        {false, 36, 0}, {false, 37, 1}, {false, 49, 13}, {false, 50, -1}, {false, 35, -1}, {false, 0, -1},
        {true, 35, 0},  {true, 36, 0},  {true, 38, 1},   {true, 37, 2},   {true, 44, 3},   {true, 46, 3},
        {true, 49, 4},  {true, 51, 4},  {true, 52, 4},   {true, 55, 4},   {true, 57, 4},   {true, 59, 4},
        {true, 42, 5},  {true, 70, 5},  {true, 40, 6},   {true, 75, 6},   {true, 45, 7},   {true, 60, 7},
        {true, 43, 8},  {true, 61, 8},  {true, 41, 9},   {true, 62, 9},   {true, 63, 9},   {true, 64, 9},
        {true, 56, 10}, {true, 54, 11}, {true, 48, 12},  {true, 73, 12},  {true, 74, 12},  {true, 50, 13},
        {true, 80, 13}, {true, 81, 13}, {true, 39, -1},  {true, 47, -1},  {true, 127, -1},
    };
    prepare(44100.0);
    for (const auto& c : cases) {
        setRaw(*processor, "note_map", c.gm ? 1.0f : 0.0f);
        // The hit mask gathers bits until it is taken, so hits left from the last case must be
        // cleared first.
        processor->hitMask.exchange(0);
        renderBlocks(*processor, 64, 64, {{10, noteOn(c.note, 100, 10)}});
        // For GM note 51 the voice is 4, so the expected mask is 1 << 4 = 16; an unmapped note
        // leaves it at 0.
        EXPECT_EQ(processor->hitMask.exchange(0), c.voice < 0 ? 0 : 1 << c.voice) << c.gm << " " << c.note;
        EXPECT_EQ(processor->getVoiceForNote(c.note, c.gm), c.voice);
    }
}

// These voices ring out by themselves, so nothing here may shorten the bass drum. The note-on with
// velocity 0 counts as a note-off: voice 1 is not hit, and the mask stays at bit 0.
TEST_F(ProcessorTest, VelocityZeroAndAllNotesOffLeaveTheSoundAlone) {
    prepare(44100.0);
    const auto out = renderBlocks(*processor, 2048, 512,
                                  {{0, noteOn(36, 100)},
                                   {100, juce::MidiMessage::noteOn(1, 37, static_cast<juce::uint8>(0))},
                                   {600, juce::MidiMessage::allNotesOff(1)},
                                   {700, juce::MidiMessage::noteOff(1, 36)}});
    ReferenceEngine reference(*processor);
    reference.trigger(0, 100);
    reference.renderTo(2048);
    EXPECT_EQ(out.left, reference.left);
    EXPECT_EQ(out.right, reference.right);
    EXPECT_EQ(processor->hitMask.load(), 1);
}

// Unlike all notes off, this controller cuts everything, and it does so whatever its channel: it
// arrives here on channel 3. Its position, 30000, is the start of a block of 500.
TEST_F(ProcessorTest, AllSoundOffSilencesAndRestartsTheSequencer) {
    processor->midiOut = true;
    processor->sequencer.setLane(laneEdit(0, 0x0001));
    processor->sequencer.start();
    setRaw(*processor, "sd_rev", 127.0f);
    prepare(44100.0);
    const auto out =
        renderBlocks(*processor, 40000, 500, {{10000, noteOn(37, 127)}, {30000, juce::MidiMessage::allSoundOff(3)}});

    // Step 0 plays at the start, and again where the controller restarted the clocks.
    EXPECT_EQ(out.noteOnPositions(36), (std::vector<int64_t>{0, 30000}));
    // Nothing of the earlier sound (snare and its reverb) survives the reset.
    ReferenceEngine reference(*processor);
    // A fresh engine playing step 0 at the plain velocity of 110 stands for the state after the
    // reset; output sample 30000 is compared with its sample 0.
    reference.trigger(0, 110);
    reference.renderTo(10000);
    // Sound is still present just before the controller, so the match after it shows a real cut
    // and not a tail that had already died away.
    EXPECT_NE(out.left[29999], 0.0f);
    for (int64_t i = 30000; i < 40000; ++i) ASSERT_EQ(out.left[i], reference.left[i - 30000]) << i;
}

// With no solo set, the mutes apply as they are. A solo mutes the voices outside it, and a mute
// wins over a solo: with voices 0 and 1 soloed and voice 0 muted, the mask is 0x3ffd and just
// voice 1 plays.
TEST_F(ProcessorTest, MutesAndSolosMaskTheVoices) {
    const struct {
        int mutes;
        uint16_t solos;
        int expected;
    } cases[] = {
        {0, 0, 0},
        {1 << 1, 0, 1 << 1},
        {0, 1 << 3, 0x3fff & ~(1 << 3)},
        {1 << 3, 1 << 3, 0x3fff},
        {1 << 0, 0x0003, 0x3ffc | 1},
        {0x3fff, 0, 0x3fff},
    };
    prepare(44100.0);
    for (const auto& c : cases) {
        // Sets the mute of each voice in both directions, so nothing carries over from the case
        // before.
        for (int v = 0; v < kNumVoices; ++v)
            setRaw(*processor, (juce::String("mute_") + VoiceTable[v].id).toRawUTF8(),
                   (c.mutes >> v) & 1 ? 1.0f : 0.0f);
        processor->sequencer.setSolos(c.solos);
        processor->hitMask.exchange(0);
        std::vector<TimedMidi> notes;
        for (int v = 0; v < kNumVoices; ++v) notes.push_back({v, noteOn(36 + v)});
        renderBlocks(*processor, 64, 64, notes);
        EXPECT_EQ(processor->muteMask, c.expected) << c.mutes << " " << c.solos;
        EXPECT_EQ(processor->engine->mute_mask, static_cast<uint32_t>(c.expected));
        // A muted voice must not report a hit either, so the hits are the exact complement of the
        // mutes within the 14 voice bits.
        EXPECT_EQ(processor->hitMask.exchange(0), 0x3fff & ~c.expected);
    }
}

// The accent raises the step's velocity from 115 to 127, the top of the MIDI range, and the amount
// of 0.8 also becomes a gain of 1 + 0.8 = 1.8.
TEST_F(ProcessorTest, AccentedStepPlaysLouderAtTheAccentGain) {
    auto edit = laneEdit(0, 0x0001, 3, 16, 0x0001);
    edit.hasVelocities = true;
    std::fill(std::begin(edit.velocities), std::end(edit.velocities), uint8_t{115});
    processor->sequencer.setLane(edit);
    processor->sequencer.setAccentAmount(0.8);
    processor->sequencer.start();
    prepare(44100.0);
    const auto out = renderBlocks(*processor, 4096, 512);

    ReferenceEngine reference(*processor);
    reference.trigger(0, 127, 1.8f);
    reference.renderTo(4096);
    EXPECT_EQ(out.left, reference.left);
}

// The audition bits are requests that the next block takes and clears. The muted hi-hat's request
// is used up as well, so it cannot sound later when the voice is unmuted.
TEST_F(ProcessorTest, AuditionsPlayAtVelocity110AndSkipMutedVoices) {
    setRaw(*processor, "mute_hh", 1.0f);
    prepare(44100.0);
    processor->auditionMask.fetch_or((1 << kVoiceSd) | (1 << kVoiceHh));
    const auto out = renderBlocks(*processor, 2048, 1024);
    EXPECT_EQ(processor->hitMask.load(), 1 << kVoiceSd);
    EXPECT_EQ(processor->auditionMask.load(), 0);

    // The reference gets the hi-hat's mute too, so both engines run with the same mask.
    ReferenceEngine reference(*processor, 120.0, 1u << kVoiceHh);
    reference.trigger(kVoiceSd, 110);
    reference.renderTo(2048);
    EXPECT_EQ(out.left, reference.left);
}

// The level is the largest absolute value of both channels over the four blocks. It does not fall
// by itself; the reader takes it and sets it to 0 in one exchange.
TEST_F(ProcessorTest, PeakLevelRisesToTheLoudestSampleUntilTaken) {
    prepare(44100.0);
    EXPECT_EQ(processor->peakLevel.load(), 0.0f);
    const auto out = renderBlocks(*processor, 2048, 512, {{0, noteOn(36, 127)}});
    float loudest = 0.0f;
    for (size_t i = 0; i < out.left.size(); ++i)
        loudest = std::max({loudest, std::abs(out.left[i]), std::abs(out.right[i])});
    EXPECT_GT(loudest, 0.0f);
    EXPECT_EQ(processor->peakLevel.exchange(0.0f), loudest);
}

// A changed parameter waits until the next processBlock, which hands it to the engine before
// rendering.
TEST_F(ProcessorTest, ParameterChangesReachTheEngineBeforeTheNextBlock) {
    prepare(44100.0);
    renderBlocks(*processor, 64, 64);
    // Numeric parameters and choices have separate indices, one into the engine's raw array and
    // one into choices.
    const int decay = engine_find_param("bd_decay");
    const int dist = engine_find_choice("mb_dist_type");
    setRaw(*processor, "bd_decay", 99.0f);
    setRaw(*processor, "mb_dist_type", 5.0f);
    // Still the old value, as no block has run since setRaw.
    EXPECT_EQ(processor->engine->raw[decay], 44);
    renderBlocks(*processor, 64, 64);
    EXPECT_EQ(processor->engine->raw[decay], 99);
    EXPECT_EQ(processor->engine->choices[dist], 5);

    // A host tempo retimes the delay.
    HostPlayHead head;
    head.bpm = 100.0;
    renderBlocks(*processor, 64, 64, {}, &head);
    EXPECT_EQ(processor->lastDelayBpm, 100.0f);
    EXPECT_FLOAT_EQ(processor->engine->delay_a.tempo, 100.0f);
}
