// A second engine built from the same sources with the library forms of the
// fast formulas (literal_forms.h in place of engine/approx.h). It works on the
// same DrumEngine record, so one record can be set up here and rendered by
// either engine.
#pragma once

#include <cstddef>
#include <cstdint>

struct DrumEngine;

namespace literal_engine {

size_t record_size();
void init(DrumEngine* e, float fs);
int32_t set_param(DrumEngine* e, const char* name, const char* text);
void set_mute_mask(DrumEngine* e, uint32_t mask);
void trigger(DrumEngine* e, int32_t voice, int32_t velocity, float gain);
void render_mono(DrumEngine* e, float* out, float* frames, int32_t n);
void render_stereo(DrumEngine* e, float* left, float* right, int32_t n);
void render_multi(DrumEngine* e, float* left, float* right, float* frames, uint32_t mask, int32_t n);

}  // namespace literal_engine
