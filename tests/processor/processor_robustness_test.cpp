// Bad input from hosts: calls in any order, odd buffers and rates, broken play
// heads and MIDI. None may crash, allocate on the audio thread or put out a
// sample outside the engine's guard (-8, 8).
#include <cstdlib>
#include <new>

#include "processor_fixture.h"

using namespace tamboro_test;

namespace {

// Counts operator new calls made by this thread while counting is on.
thread_local bool countAllocations = false;
thread_local int allocations = 0;

// Never returns null: malloc may do so for a size of 0, where operator new has to give a real
// pointer, so at least one byte is requested.
void* allocate(std::size_t size) {
    if (countAllocations) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole program. Memory now comes from malloc, so the
// delete forms, sized ones included, must all go to free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Processes one block with allocation counting on; the buffers are made beforehand.
int processCounted(TamboroProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    // The count starts afresh for each block and stops before the return, so that the caller's
    // assertions and their messages, which may allocate themselves, are not counted.
    allocations = 0;
    countAllocations = true;
    processor.processBlock(buffer, midi);
    countAllocations = false;
    return allocations;
}

::testing::AssertionResult withinGuard(const juce::AudioBuffer<float>& buffer) {
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i) {
            const float x = buffer.getSample(c, i);
            // Written as a negated range because comparisons with NaN are false: a NaN sample
            // fails here, where a test for x <= -8 or x >= 8 would let it through. The bounds
            // themselves fail as well.
            if (!(x > -8.0f && x < 8.0f))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " is " << x;
        }
    return ::testing::AssertionSuccess();
}

// A block full of notes on every voice, with room for the MIDI output.
juce::MidiBuffer busyMidi(int blockSize) {
    juce::MidiBuffer midi;
    // The processor writes its own notes into this same buffer, and growing it during the block
    // would count as an allocation.
    midi.ensureSize(8192);
    // Spreads the voices over the block: with 256 samples, voice 13 lands at 481 % 256 = 225. With
    // one sample they all fall on 0, and max keeps a size of 0 from dividing by zero.
    for (int v = 0; v < kNumVoices; ++v) midi.addEvent(noteOn(36 + v, 127), (v * 37) % std::max(1, blockSize));
    return midi;
}

}  // namespace

// Without prepare there is nothing to play, but the block must still be answered: audio is
// silenced and the notes are dropped, neither played nor kept for later.
TEST_F(ProcessorTest, BlocksBeforePrepareAreSilentAndDropTheirMidi) {
    juce::AudioBuffer<float> buffer(2, 256);
    // A new AudioBuffer is not initialised, so it is cleared first. The one sample of 0.5 then
    // shows whether the processor overwrites what the host passed in.
    buffer.applyGain(0.0f);
    buffer.setSample(0, 10, 0.5f);
    auto midi = busyMidi(256);
    EXPECT_EQ(processCounted(*processor, buffer, midi), 0);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_EQ(processor->hitMask.load(), 0);
}

// With no channel to write to, the MIDI must still be removed, or the host would receive the input
// notes as output.
TEST_F(ProcessorTest, BufferWithoutChannelsDropsItsMidi) {
    prepare(48000.0);
    juce::AudioBuffer<float> buffer(0, 512);
    auto midi = busyMidi(512);
    EXPECT_EQ(processCounted(*processor, buffer, midi), 0);
    EXPECT_TRUE(midi.isEmpty());
}

// Runs 45 combinations, each on a fresh processor. Blocks of 1 and 13 samples are shorter than any
// usual host block, while 65536 samples at 8 kHz last over eight seconds.
TEST_F(ProcessorTest, AnyHostRateAndBlockSizeStaysInsideTheGuardWithoutAllocating) {
    for (const double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0}) {
        for (const int block : {1, 13, 256, 4097, 65536}) {
            processor = std::make_unique<TamboroProcessor>();
            processor->midiOut = true;
            processor->separateOutputs = true;
            auto layout = processor->getBusesLayout();
            // Opens the bus of voice 2 as well, so that the separate outputs are checked along
            // with the mix, on four channels in total.
            layout.outputBuses.getReference(3) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE(processor->setBusesLayout(layout));
            // Everything loud: full drive, levels, sends and feedback.
            for (auto& slot : processor->engineSlots)
                if (slot.id.find("_level") != std::string::npos || slot.id.find("drive") != std::string::npos ||
                    slot.id.find("_rev") != std::string::npos || slot.id.find("fdbk") != std::string::npos)
                    setRaw(*processor, slot.id.c_str(), 127.0f);
            processor->sequencer.setLane(laneEdit(3, ~0ull, 5, 64));
            processor->sequencer.start();
            prepare(rate, block);
            juce::AudioBuffer<float> buffer(4, block);
            for (int round = 0; round < 3; ++round) {
                auto midi = busyMidi(block);
                // Auditions, input notes and the sequencer all trigger voices in the same block.
                processor->auditionMask.fetch_or(0x3fff);
                EXPECT_EQ(processCounted(*processor, buffer, midi), 0) << rate << " " << block;
                ASSERT_TRUE(withinGuard(buffer)) << rate << " " << block;
            }
            // Without a hit, the checks above would have passed on silence.
            EXPECT_NE(processor->hitMask.load(), 0);
        }
    }
}

// A tempo is stored as given if it is finite and above 0, even 1.0e-300; anything else is stored
// as 0. The position flag tells just whether the play head gave a position, not whether its fields
// were usable, so "no fields" still sets it.
TEST_F(ProcessorTest, BrokenPlayHeadsAreReadSafely) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        bool givesPosition;
        juce::Optional<double> bpm, ppq;
        double storedTempo;
    } cases[] = {
        {"no position", false, {}, {}, 0.0},
        {"no fields", true, {}, {}, 0.0},
        {"NaN tempo and position", true, nan, nan, 0.0},
        {"infinite tempo", true, inf, 0.0, 0.0},
        {"negative tempo", true, -120.0, 4.0, 0.0},
        {"zero tempo", true, 0.0, 4.0, 0.0},
        {"infinite position", true, 120.0, inf, 120.0},
        {"negative position", true, 120.0, -37.25, 120.0},
        {"far position", true, 120.0, 1.0e15, 120.0},
        {"tiny tempo", true, 1.0e-300, 3.0, 1.0e-300},
        {"huge tempo", true, 1.0e12, 3.0, 1.0e12},
    };
    for (const auto& c : cases) {
        processor = std::make_unique<TamboroProcessor>();
        processor->midiOut = true;
        // The lane plays on every other step while the preset rhythm runs too, so both have to
        // cope with the position.
        processor->sequencer.setLane(laneEdit(0, 0x5555));
        setRaw(*processor, "rhy_mode", 1.0f);
        processor->sequencer.start();
        prepare(48000.0);
        HostPlayHead head;
        head.givesPosition = c.givesPosition;
        head.bpm = c.bpm;
        head.ppq = c.ppq;
        processor->setPlayHead(&head);
        juce::AudioBuffer<float> buffer(2, 480);
        for (int round = 0; round < 4; ++round) {
            auto midi = busyMidi(480);
            EXPECT_EQ(processCounted(*processor, buffer, midi), 0) << c.name;
            ASSERT_TRUE(withinGuard(buffer)) << c.name;
        }
        // The play head is a local of this loop pass and the processor keeps a pointer to it, so
        // it must be detached before it goes out of scope.
        processor->setPlayHead(nullptr);
        EXPECT_EQ(processor->hostBpm.load(), c.storedTempo) << c.name;
        EXPECT_EQ(processor->sequencer.hostPositionFlag.load(), c.givesPosition) << c.name;
    }
}

// Positions outside the block are moved to its nearest end, so both notes are played: -50 becomes
// 0, and 100000 becomes 512.
TEST_F(ProcessorTest, MidiPastTheBlockEndPlaysAtTheEnd) {
    prepare(44100.0);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(noteOn(36, 127), 100000);
    midi.addEvent(noteOn(37, 127), -50);
    EXPECT_EQ(processCounted(*processor, buffer, midi), 0);
    EXPECT_EQ(processor->hitMask.load(), 0b11);

    // The snare came in at sample 0, the bass drum after the block's last sample.
    ReferenceEngine reference(*processor);
    reference.trigger(1, 127);
    reference.renderTo(512);
    reference.trigger(0, 127);
    // Covers both blocks: samples 0 to 511 hold the snare alone, and from 512 on the bass drum is
    // added, which first sounds in the second block.
    reference.renderTo(1024);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffer.getSample(0, i), reference.left[i]) << i;
    // The second block brings no notes of its own, so the bass drum heard there must come from the
    // first.
    midi.clear();
    processor->processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffer.getSample(0, i), reference.left[512 + i]) << i;
}

// Nothing here is a complete note, so no voice may be hit and the output must be exactly 0, not
// merely quiet.
TEST_F(ProcessorTest, SysexAndShortMessagesAreSkipped) {
    prepare(44100.0);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const uint8_t sysex[] = {0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7};
    // Note 38 is a valid voice in the plain map. A hit would mean that a velocity was read from
    // beyond the end of the message.
    const uint8_t truncatedNote[] = {0x90, 38};
    const uint8_t lonelyStatus[] = {0x99};
    midi.addEvent(sysex, sizeof sysex, 10);
    midi.addEvent(truncatedNote, sizeof truncatedNote, 30);
    midi.addEvent(lonelyStatus, sizeof lonelyStatus, 40);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 50);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 60);
    EXPECT_EQ(processCounted(*processor, buffer, midi), 0);
    EXPECT_EQ(processor->hitMask.load(), 0);
    EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
}

// Release, reset and process come before any prepare, and the second prepare follows the first
// with no release between them. None of this may spoil the state.
TEST_F(ProcessorTest, HostCallsInAnyOrderKeepWorking) {
    juce::AudioBuffer<float> buffer(2, 300);
    juce::MidiBuffer midi;
    processor->releaseResources();
    processor->reset();
    processor->processBlock(buffer, midi);
    prepare(96000.0, 64);
    prepare(22050.0, 4096);
    processor->reset();
    processor->releaseResources();
    // This block follows releaseResources without a new prepare, and the notes must still sound.
    midi = busyMidi(300);
    EXPECT_EQ(processCounted(*processor, buffer, midi), 0);
    EXPECT_TRUE(withinGuard(buffer));
    EXPECT_GT(buffer.getMagnitude(0, 300), 0.0f);
    // The interpolator runs one engine sample late, and the processor reports a latency of one
    // sample for it.
    EXPECT_EQ(processor->getLatencySamples(), 1);
}
