// Builds the literal engine: every engine source inside namespace literal,
// with the library forms of the fast formulas. The standard headers come
// first, so that the sources' own includes of them are no-ops inside it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>
#include <math.h>

#include "literal_engine.h"

#define TAMBORO_ENGINE_MATH_FORMS "../tests/engine/literal_forms.h"

namespace literal {
#include "engine/effects.cpp"
#include "engine/engine.cpp"
#include "engine/filters.cpp"
#include "engine/params.cpp"
#include "engine/render.cpp"
#include "engine/rhythms.cpp"
#include "engine/voices/cowbell.cpp"
#include "engine/voices/drum.cpp"
#include "engine/voices/guiro.cpp"
#include "engine/voices/metal.cpp"
#include "engine/voices/noise.cpp"
#include "engine/voices/resonator.cpp"
#include "engine/voices/snare.cpp"
#include "engine/voices/tambourine.cpp"
}  // namespace literal

namespace literal_engine {
namespace {
literal::DrumEngine* as_literal(DrumEngine* e) { return reinterpret_cast<literal::DrumEngine*>(e); }
}  // namespace

size_t record_size() { return sizeof(literal::DrumEngine); }
void init(DrumEngine* e, float fs) { literal::engine_init(as_literal(e), fs); }
int32_t set_param(DrumEngine* e, const char* name, const char* text) {
    return literal::engine_set_param(as_literal(e), name, text);
}
void set_mute_mask(DrumEngine* e, uint32_t mask) { literal::engine_set_mute_mask(as_literal(e), mask); }
void trigger(DrumEngine* e, int32_t voice, int32_t velocity, float gain) {
    literal::engine_trigger(as_literal(e), voice, velocity, gain);
}
void render_mono(DrumEngine* e, float* out, float* frames, int32_t n) {
    literal::engine_render_mono(as_literal(e), out, nullptr, frames, 0, n);
}
void render_stereo(DrumEngine* e, float* left, float* right, int32_t n) {
    literal::engine_render_stereo(as_literal(e), left, right, nullptr, 0, n);
}
void render_multi(DrumEngine* e, float* left, float* right, float* frames, uint32_t mask, int32_t n) {
    literal::engine_render_multi(as_literal(e), left, right, frames, mask, n);
}
}  // namespace literal_engine
