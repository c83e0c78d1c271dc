// The audio thread allocates nothing and takes no lock. Every heap allocation
// and every pthread mutex lock made by the thread that runs processBlock is
// counted, with the processor in its busiest state: all lanes playing, the
// preset rhythm on, every effect on, per-voice outputs, MIDI in and out, and
// parameter changes arriving between blocks.
#include "../support/counting_allocator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "../support/busy_processor.h"

using allocation_counter::allocations;
using allocation_counter::counting;

namespace {
std::atomic<long> locks{0};

// The real lock, looked up once before any test runs.
using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock() {
    static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
const MutexLock resolvedAtStartUp = realMutexLock();
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (counting) locks.fetch_add(1, std::memory_order_relaxed);
    return realMutexLock()(m);
}

namespace {

class MovingPlayHead : public juce::AudioPlayHead {
public:
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(133.0);
        info.setPpqPosition(ppq);
        info.setIsPlaying(true);
        return info;
    }
};

}  // namespace

TEST(AudioThread, ProcessBlockNeitherAllocatesNorLocks) {
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor p;
    makeBusy(p);
    p.separateOutputs = true;
    p.midiOut = true;
    auto layout = p.getBusesLayout();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference(bus) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(p.setBusesLayout(layout));
    const int channels = p.getTotalNumOutputChannels();
    MovingPlayHead head;

    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int blockSize : {1, 64, 441, 1024}) {
            p.setPlayHead((blockSize % 2) ? &head : nullptr);
            p.prepareToPlay(rate, blockSize);
            juce::AudioBuffer<float> buffer(channels, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize(256);
            const int blocks = static_cast<int>(rate) / blockSize / 4 + 8;
            for (int b = 0; b < blocks; ++b) {
                midi.clear();
                midi.addEvent(juce::MidiMessage::noteOn(1, 36 + b % 14, (juce::uint8)100), 0);
                if (b % 50 == 7) midi.addEvent(juce::MidiMessage::controllerEvent(1, 120, 0), 0);
                setPlainValue(p, "bd_tune", static_cast<float>(b % 128));
                p.auditionMask |= 1 << (b % 14);
                counting = true;
                p.processBlock(buffer, midi);
                counting = false;
                head.ppq += blockSize / rate * 133.0 / 60.0;
            }
            EXPECT_EQ(allocations.load(), 0) << rate << " Hz, block " << blockSize;
            EXPECT_EQ(locks.load(), 0) << rate << " Hz, block " << blockSize;
        }
    }
    p.setPlayHead(nullptr);

    // The counters see what they should.
    counting = true;
    void* q = std::malloc(8);
    juce::CriticalSection cs;
    { const juce::ScopedLock sl(cs); }
    counting = false;
    std::free(q);
    EXPECT_GE(allocations.load(), 1);
    EXPECT_GE(locks.load(), 1);
}
