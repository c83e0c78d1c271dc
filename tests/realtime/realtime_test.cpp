// The audio thread allocates nothing and takes no lock. Every heap allocation
// and every pthread mutex lock made by the thread that runs processBlock is
// counted, with the processor in its busiest state: all lanes playing, the
// preset rhythm on, every effect on, per-voice outputs, MIDI in and out, and
// parameter changes arriving between blocks.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "processor/TamboroProcessor.h"

namespace {
// Per thread, so work on other threads is not counted. With its constant initialiser it can be
// read inside malloc even before static objects are set up.
thread_local bool counting = false;
// The totals are not reset between runs, so one allocation makes every later rate and block size
// fail too; the first failure reported is the one to look at.
std::atomic<long> allocations{0};
std::atomic<long> locks{0};
void noteAllocation() {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// glibc's own entry points. Calling malloc from the replacement below would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

// The real lock, looked up once before any test runs.
using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock() {
    // RTLD_NEXT finds the next definition after this program's own, which is the library's. The
    // static covers a lock taken before the start-up constant below is initialised.
    static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
const MutexLock resolvedAtStartUp = realMutexLock();

// Replaces malloc for the libraries in the process as well. free is left alone, because the memory
// still comes from glibc's heap.
extern "C" void* malloc(size_t n) {
    noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    noteAllocation();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    noteAllocation();
    return __libc_realloc(p, n);
}
// Counts each call, whether or not the mutex is contended, then takes the real lock so that the
// program still works.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (counting) locks.fetch_add(1, std::memory_order_relaxed);
    return realMutexLock()(m);
}

void* operator new(size_t n) {
    noteAllocation();
    // Goes straight to glibc, since going through malloc would count one new twice. A size of 0
    // becomes 1 because new must return a non-null pointer.
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Counted once, inside the single-object form.
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// A host transport that is always playing at 133 bpm. It does not move by itself: the test
// advances ppq after each block.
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

void setParam(TamboroProcessor& p, const char* id, float value) {
    auto* param = p.parameters.getParameter(id);
    // Stops at a misspelt id, which would otherwise leave the processor less busy without a sign.
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

void makeBusy(TamboroProcessor& p) {
    for (int lane = 0; lane < kNumLanes; ++lane) {
        LaneEdit edit;
        edit.lane = lane;
        // Every second step plays; the shift by 0, 1 or 2 moves the pattern, so lanes do not all
        // sound on the same steps.
        edit.steps = 0x5555555555555555ull >> (lane % 3);
        edit.accents = 0x1111111111111111ull;
        // Each lane has its own length (lane 0 has 12, lane 5 has 17), so the lanes drift apart
        // and meet in changing combinations.
        edit.length = 12 + lane;
        edit.rate = lane % 6;
        edit.hasFill = true;
        edit.fillSteps = 0xffff;
        p.sequencer.setLane(edit);
    }
    p.sequencer.setEnabled(true);
    p.sequencer.start();
    setParam(p, "rhy_mode", 1.0f);
    setParam(p, "rhy_style2", 4.0f);
    setParam(p, "dly_pp", 1.0f);
    setParam(p, "master_dist", 4.0f);
    setParam(p, "master_drive", 40.0f);
    setParam(p, "comp", 90.0f);
    setParam(p, "fill_every", 1.0f);
    for (const char* id : {"sd_rev", "hh_rev", "cy_dly", "cb_dly", "tb_rev"}) setParam(p, id, 80.0f);
}

}  // namespace

TEST(AudioThread, ProcessBlockNeitherAllocatesNorLocks) {
    // Declared before the processor, so JUCE is shut down only after the processor is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor p;
    makeBusy(p);
    p.separateOutputs = true;
    p.midiOut = true;
    auto layout = p.getBusesLayout();
    // Starts at 1 to leave the main output as it is. The channel count is read after the layout is
    // set, so the buffer has room for all the buses.
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus) layout.outputBuses.getReference(bus) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(p.setBusesLayout(layout));
    const int channels = p.getTotalNumOutputChannels();
    MovingPlayHead head;

    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int blockSize : {1, 64, 441, 1024}) {
            // Odd block sizes (1, 441) follow the play head and even ones (64, 1024) run without
            // one, so both kinds of timing are covered.
            p.setPlayHead((blockSize % 2) ? &head : nullptr);
            p.prepareToPlay(rate, blockSize);
            juce::AudioBuffer<float> buffer(channels, blockSize);
            juce::MidiBuffer midi;
            // Reserved while counting is off, so events that fit in it need no new memory during
            // processBlock.
            midi.ensureSize(256);
            // About a quarter of a second of audio plus 8 blocks. The shortest run, 1024 at 44100
            // Hz, has 43 / 4 + 8 = 18 blocks, so even it reaches the controller event at block 7.
            const int blocks = static_cast<int>(rate) / blockSize / 4 + 8;
            for (int b = 0; b < blocks; ++b) {
                midi.clear();
                midi.addEvent(juce::MidiMessage::noteOn(1, 36 + b % 14, (juce::uint8) 100), 0);
                if (b % 50 == 7) midi.addEvent(juce::MidiMessage::controllerEvent(1, 120, 0), 0);
                setParam(p, "bd_tune", static_cast<float>(b % 128));
                p.auditionMask |= 1 << (b % 14);
                // Only processBlock is counted; the parameter and MIDI calls around it may
                // allocate.
                counting = true;
                p.processBlock(buffer, midi);
                counting = false;
                // Quarter notes in one block: 441 samples at 44100 Hz are 0.01 s, about 0.022 at
                // 133 bpm. The tempo must match the one getPosition reports.
                head.ppq += blockSize / rate * 133.0 / 60.0;
            }
            EXPECT_EQ(allocations.load(), 0) << rate << " Hz, block " << blockSize;
            EXPECT_EQ(locks.load(), 0) << rate << " Hz, block " << blockSize;
        }
    }
    // The play head is destroyed before the processor, which must not keep a pointer to it.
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
