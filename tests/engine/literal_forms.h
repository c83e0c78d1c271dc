// The library forms of the engine's fast formulas, exactly as the engine
// computed them before the fast forms: the reference the tests compare against.
// Stands in for engine/approx.h inside the engine that literal_engine.cpp builds.
#pragma once

#include <cmath>
#include <cstdint>

inline double engine_tanh(double x) { return std::tanh(x); }

inline void engine_bandpass_sweep(Bandpass* f, const BandpassSweep* s, double offset) {
    engine_bandpass_coeffs(f, (1.0 + offset) * s->frequency, s->q, s->fs);
}

inline double engine_saturate(double y);  // engine/filters.h

inline void engine_saturate_block(const double* y, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = engine_saturate(y[i]);
}

inline void engine_bandpass_sweep_block(const BandpassSweep* s, const double* offsets, int32_t n, double* b0,
                                        double* a1, double* a2) {
    for (int32_t i = 0; i < n; ++i) {
        Bandpass f;
        engine_bandpass_sweep(&f, s, offsets[i]);
        b0[i] = f.b0;
        a1[i] = f.a1;
        a2[i] = f.a2;
    }
}
