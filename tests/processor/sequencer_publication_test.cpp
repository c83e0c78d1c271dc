// The hand-over of edits to the audio thread under real concurrency: a message
// thread publishing patterns while an audio thread starts blocks. Every
// pattern the audio side takes must be one that was published whole. Meant to
// run under ThreadSanitizer as well.
#include "processor/StepSequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

constexpr uint64_t kPublications = 20000;

// Pattern k: every field derived from k alone, all inside the limits, so that
// a pattern put together from two publications cannot pass for either.
SequencerPattern patternFor(uint64_t k) {
    SequencerPattern p;
    for (int i = 0; i < kNumLanes; ++i) {
        p.steps[i] = k * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(i);
        p.accents[i] = p.steps[i] & 0x5555555555555555ull;
        p.lengths[i] = static_cast<int32_t>(1 + (k + i) % 64);
        p.rates[i] = static_cast<int32_t>((k + i) % kNumRates);
        for (int s = 0; s < kMaxSteps; ++s) p.velocities[i][s] = static_cast<uint8_t>(1 + (k + i + s) % 127);
        p.fillSteps[i] = static_cast<uint16_t>(k + i);
        p.fillAccents[i] = p.fillSteps[i] & 0x00ff;
        for (int s = 0; s < kFillSteps; ++s) p.fillVelocities[i][s] = static_cast<uint8_t>(1 + (k * 3 + i + s) % 127);
    }
    p.mutes = static_cast<uint16_t>(k & kVoiceBits);
    p.solos = static_cast<uint16_t>((k >> 1) & kVoiceBits);
    p.bpm = 30.0 + static_cast<double>(k % 270);
    p.accentAmount = static_cast<double>(k % 100) / 100.0;
    p.swing = 0.5 + static_cast<double>(k % 25) / 100.0;
    p.enabled = k % 2 == 0;
    p.anchorCount = k;
    p.transportCount = k;  // setPattern raises the generation by one per call, from 0
    return p;
}

// What the audio side must hold after taking publication k (0: the constructor's).
SequencerPattern publishedFor(uint64_t k) { return k == 0 ? SequencerPattern() : patternFor(k); }

TEST(PublicationUnderConcurrency, AudioThreadOnlyEverTakesWholePatterns) {
    StepSequencer seq;
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (uint64_t k = 1; k <= kPublications; ++k) seq.setPattern(patternFor(k));
        done = true;
    });

    uint64_t blocks = 0;
    uint64_t torn = 0;
    uint64_t backwards = 0;
    uint64_t last = 0;
    while (!done.load()) {
        seq.beginBlock(48000.0, 0.0, false, false, std::numeric_limits<double>::quiet_NaN());
        const uint64_t k = seq.audioPattern.anchorCount;
        if (seq.audioPattern != publishedFor(k)) ++torn;
        if (k < last) ++backwards;
        last = k;
        ++blocks;
    }
    writer.join();

    EXPECT_EQ(torn, 0u) << "in " << blocks << " blocks";
    EXPECT_EQ(backwards, 0u);
    // Once the writer has finished, the next block takes its last pattern.
    seq.beginBlock(48000.0, 0.0, false, false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(seq.audioPattern, patternFor(kPublications));
}

}  // namespace
