// A preview engine as the editor owns one: zero-filled and set up at 44,100 Hz.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"

namespace preview_test {
using EnginePointer = std::unique_ptr<DrumEngine, void (*)(DrumEngine*)>;

inline EnginePointer makeEngine() {
    EnginePointer engine{engine_create(), engine_destroy};
    engine_init(engine.get(), 44100.0f);
    return engine;
}
}  // namespace preview_test
