// A heap-allocated engine set up at 44.1 kHz, freed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"

// Gives tests an owning pointer whose deleter calls engine_destroy, so an engine is released on
// every way out of a test, with helpers that build, copy, compare and render one.
struct EngineDeleter {
    void operator()(DrumEngine* e) const { engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<DrumEngine, EngineDeleter>;

inline EnginePtr makeEngine(float fs = 44100.0f) {
    EnginePtr e(engine_create());
    engine_init(e.get(), fs);
    return e;
}

// Compares raw bytes, so padding counts and 0.0 differs from -0.0.
inline bool sameRecord(const DrumEngine* a, const DrumEngine* b) { return std::memcmp(a, b, sizeof(DrumEngine)) == 0; }

// Needs no engine_init, because the memcpy overwrites the whole record.
inline EnginePtr copyEngine(const DrumEngine* src) {
    EnginePtr e(engine_create());
    std::memcpy(static_cast<void*>(e.get()), src, sizeof(DrumEngine));
    return e;
}

struct Stereo {
    std::vector<float> left, right;
};

inline Stereo renderStereo(DrumEngine* e, int n) {
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    engine_render_stereo(e, s.left.data(), s.right.data(), nullptr, 0, n);
    return s;
}
