// Long renders of the engine against the literal engine (the same engine with
// the library forms of its fast formulas): every output sample within 1e-6,
// and the same voices and effects at rest at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "literal_engine.h"

namespace {

// Plays the same settings and hits into two engine records, one driven by the engine's own
// functions and one by their literal_engine counterparts, and measures how far the outputs part.
// The render tests build a Pattern and hand it to renderBoth, which sets up both records, then
// triggers and renders them block by block. compare folds each block into one Mismatch, so a test
// checks a single worst value and can report where it occurred. Both records must get the same
// calls in the same order, because each carries its state from block to block.
constexpr float kFs = 44100.0f;
constexpr float kTolerance = 1e-6f;
constexpr int kBlock = 64;

// One pattern: parameter settings, then hits at given sample positions.
struct Hit {
    // at counts samples from the start of the pattern. Hits must be sorted by it, because
    // renderBoth walks the list once and stops at the first hit beyond the current block.
    int at, voice, velocity;
    float gain;
};

struct Pattern {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<Hit> hits;
    int samples;
};

void setBoth(DrumEngine* fast, DrumEngine* lit, const std::string& name, const std::string& value) {
    engine_set_param(fast, name.c_str(), value.c_str());
    literal_engine::set_param(lit, name.c_str(), value.c_str());
}

std::vector<std::pair<std::string, std::string>> everySend(const char* rev, const char* dly) {
    std::vector<std::pair<std::string, std::string>> p;
    // Starts at 1, so voice 0 gets no send settings here and keeps those from init.
    for (int v = 1; v < kNumVoices; ++v) {
        p.push_back({std::string(EngineVoiceIds[v]) + "_rev", rev});
        p.push_back({std::string(EngineVoiceIds[v]) + "_dly", dly});
    }
    return p;
}

// Every voice each sixteenth at 120 BPM (5,512.5 samples), velocities varying.
std::vector<Hit> sixteenths(int samples, int voices, int stride = 1) {
    std::vector<Hit> h;
    int k = 0;
    // t stays a double so the half samples are not lost: hits fall at 0, 5512, 11025, 16537.
    // Velocities stay within 40 to 127; for k = 1 and v = 2 the result is 40 + 59 = 99.
    for (double t = 0.0; t < samples; t += 5512.5 * stride, ++k)
        for (int v = 0; v < voices; ++v) h.push_back({static_cast<int>(t), v, 40 + (k * 37 + v * 11) % 88, 1.0f});
    return h;
}

struct Mismatch {
    double worst = 0.0;
    // Stays -1 as long as no difference above zero has been found.
    long at = -1;
};

void compare(Mismatch& m, const float* a, const float* b, int n, long offset) {
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        // Written as a negated <= so that a NaN difference also enters the branch, where it is
        // stored as infinity and fails any finite tolerance. Two equal infinities subtract to NaN,
        // so they count as a mismatch too.
        if (!(d <= m.worst)) {
            m.worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
            m.at = offset + i;
        }
    }
}

enum class Out { Stereo, Mono, Multi };

// Renders the pattern on both engines in blocks and returns the worst difference.
Mismatch renderBoth(const Pattern& p, Out out, uint32_t multiMask = 0) {
    auto fast = makeEngine(kFs);
    auto lit = makeEngine(kFs);
    // makeEngine has already run engine_init on this record; initialising it again lets the
    // literal engine compute its own starting state.
    literal_engine::init(lit.get(), kFs);
    for (const auto& [name, value] : p.params) setBoth(fast.get(), lit.get(), name, value);

    std::vector<float> a1(kBlock), a2(kBlock), b1(kBlock), b2(kBlock);
    // The per-voice output takes kNumVoices floats for each sample.
    std::vector<float> af(kBlock * kNumVoices), bf(kBlock * kNumVoices);
    Mismatch m;
    size_t next = 0;
    for (int pos = 0; pos < p.samples; pos += kBlock) {
        // The last block may be short: 44100 samples are 689 blocks of 64 and one of 4.
        const int n = std::min(kBlock, p.samples - pos);
        // Hits take effect at the start of their block: one at sample 700 fires before the block
        // from 640 to 703 is rendered. Both engines share this rounding, so it adds no difference.
        for (; next < p.hits.size() && p.hits[next].at < pos + n; ++next) {
            const Hit& h = p.hits[next];
            engine_trigger(fast.get(), h.voice, h.velocity, h.gain);
            literal_engine::trigger(lit.get(), h.voice, h.velocity, h.gain);
        }
        switch (out) {
            case Out::Stereo:
                engine_render_stereo(fast.get(), a1.data(), a2.data(), nullptr, 0, n);
                literal_engine::render_stereo(lit.get(), b1.data(), b2.data(), n);
                compare(m, a1.data(), b1.data(), n, pos);
                compare(m, a2.data(), b2.data(), n, pos);
                break;
            case Out::Mono:
                engine_render_mono(fast.get(), a1.data(), nullptr, af.data(), 0, n);
                literal_engine::render_mono(lit.get(), b1.data(), bf.data(), n);
                compare(m, a1.data(), b1.data(), n, pos);
                // Position and length are scaled by kNumVoices, so a mismatch found here reports
                // an index into the per-voice floats, not a sample number.
                compare(m, af.data(), bf.data(), n * kNumVoices, pos * kNumVoices);
                break;
            case Out::Multi:
                engine_render_multi(fast.get(), a1.data(), a2.data(), af.data(), multiMask, n);
                literal_engine::render_multi(lit.get(), b1.data(), b2.data(), bf.data(), multiMask, n);
                compare(m, a1.data(), b1.data(), n, pos);
                compare(m, a2.data(), b2.data(), n, pos);
                compare(m, af.data(), bf.data(), n * kNumVoices, pos * kNumVoices);
                break;
        }
    }
    // Both come to rest at the same point: the same voices retired, the same effects idle.
    EXPECT_EQ(fast->active_mask, lit->active_mask) << p.name;
    // A tail that ends slightly early in one engine could stay within the sample tolerance, so the
    // idle flags are compared separately.
    EXPECT_EQ(fast->reverb_left.idle, lit->reverb_left.idle) << p.name;
    EXPECT_EQ(fast->reverb_right.idle, lit->reverb_right.idle) << p.name;
    EXPECT_EQ(fast->delay_a.idle, lit->delay_a.idle) << p.name;
    return m;
}

Pattern busy(const char* name, const char* masterDist, const char* drive, int seconds) {
    Pattern p{name, everySend("40", "30"), sixteenths(seconds * 44100, kNumVoices), seconds * 44100};
    p.params.insert(p.params.end(), {{"dly_pp", "1"},
                                     {"master_dist", masterDist},
                                     {"master_drive", drive},
                                     {"comp", "80"},
                                     {"sd_drive", "20"},
                                     {"sd_dist_type", "6"}});
    return p;
}

}  // namespace

// The literal functions reinterpret a DrumEngine pointer as their own record type, so a larger
// literal record would be accessed past the end of the allocation.
TEST(LiteralEngine, SharesTheRecordLayout) { EXPECT_EQ(literal_engine::record_size(), sizeof(DrumEngine)); }

TEST(LiteralEngine, BusyMixStaysWithinToleranceOfTheLibraryForms) {
    const Pattern patterns[] = {busy("busy, SAT", "3", "30", 6), busy("busy, Diode, full drive", "1", "127", 3),
                                busy("busy, Fold", "6", "60", 3)};
    for (const Pattern& p : patterns) {
        const Mismatch m = renderBoth(p, Out::Stereo);
        EXPECT_LE(m.worst, kTolerance) << p.name << " at sample " << m.at;
    }
}

TEST(LiteralEngine, QuietPatternsReachIdleAsTheLibraryFormsDo) {
    // Sparse hits with long silences between: voices retire, effects go idle
    // and are skipped, then wake again.
    Pattern sparse{"sparse", everySend("60", "50"), sixteenths(8 * 44100, kNumVoices, 24), 8 * 44100};
    // A stride of 8 sixteenths is 44100 samples, one round of hits per second. The stride of 24
    // above leaves three seconds between rounds, at 0, 3 and 6 s.
    Pattern plain{"plain delay, no effects", {{"dly_pp", "0"}}, sixteenths(6 * 44100, kNumVoices, 8), 6 * 44100};
    for (const Pattern& p : {sparse, plain}) {
        const Mismatch m = renderBoth(p, Out::Stereo);
        EXPECT_LE(m.worst, kTolerance) << p.name << " at sample " << m.at;
    }
}

TEST(LiteralEngine, MonoAndMultiRendersStayWithinTolerance) {
    const Pattern p = busy("busy", "4", "50", 3);
    for (Out out : {Out::Mono, Out::Multi}) {
        // The mask has bits 0, 7, 8 and 9 set. It reaches only the multi render; the mono pass
        // ignores it.
        const Mismatch m = renderBoth(p, out, 0x0381);  // the drums on their own outputs
        EXPECT_LE(m.worst, kTolerance) << static_cast<int>(out) << " at " << m.at;
    }
}

TEST(LiteralEngine, ParameterCornersStayWithinTolerance) {
    // Decays, tunes and drives at 0 and 127 with every distortion curve, per
    // voice and on the master bus.
    for (const char* raw : {"0", "127"}) {
        // Two raw values times seven curves make 14 one-second renders, each on fresh engines, so
        // no state leaks from one corner into the next.
        for (int curve = 0; curve < 7; ++curve) {
            Pattern p{"corner", everySend("64", "64"), sixteenths(44100, kNumVoices), 44100};
            for (int v = 0; v < kNumVoices; ++v) {
                const std::string id = EngineVoiceIds[v];
                for (const char* control : {"_tune", "_decay", "_drive", "_level"})
                    p.params.push_back({id + control, raw});
                p.params.push_back({id + "_dist_type", std::to_string(curve)});
            }
            // The voices use curve numbers 0 to 6 while the master bus gets curve + 1, so it runs
            // from 1 to 7.
            p.params.insert(p.params.end(), {{"master_dist", std::to_string(curve + 1)},
                                             {"master_drive", raw},
                                             {"comp", raw},
                                             {"sd_snappy", raw},
                                             {"gu_rate", raw},
                                             {"dly_fdbk", raw},
                                             {"rev_decay", raw},
                                             {"volume", "127"}});
            const Mismatch m = renderBoth(p, Out::Stereo);
            EXPECT_LE(m.worst, kTolerance) << "raw " << raw << ", curve " << curve << " at " << m.at;
        }
    }
}

TEST(LiteralEngine, NonFiniteGainsGiveTheSameGuardedOutput) {
    Pattern p{"non-finite", everySend("40", "30"), {}, 20000};
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f};
    // Hits are 700 samples apart, and v % 4 cycles through the four gains, so voices 0, 4, 8 and
    // so on get NaN.
    for (int v = 0; v < kNumVoices; ++v) p.hits.push_back({v * 700, v, 127, bad[v % 4]});
    const Mismatch m = renderBoth(p, Out::Stereo);
    // Demands exact equality, not the usual tolerance. Since compare turns NaN differences into
    // infinity, this also requires both outputs to be finite throughout.
    EXPECT_EQ(m.worst, 0.0) << " at " << m.at;
}
