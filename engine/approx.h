// Fast forms of the library functions that the voices call every sample: the
// saturator's tanh and the drums' pitch-sweep design, one value at a time and
// over blocks two at a time (SSE2, operation for operation the same).
//
// Each stays within a few units in the last place of the double-precision
// library form it replaces, so a voice's float output almost never differs
// from the library form's in a single bit. That matters: the reverb and delay
// memories store a 1/2048 grid, and a difference that moved a stored sample
// across a grid step would be heard as more than a rounding. The tests build
// the engine a second time with the library forms (tests/engine/literal_forms.h)
// and compare long renders of the two.
// Included by engine/filters.h only, after its types.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// 2^(j/32) for j = 0..31 as a sum of two doubles: the double nearest to it,
// and the double nearest to what that leaves over.
constexpr double kExp2Steps[32][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};
// ln 2 / 32 as a sum of two doubles: k x kLn2StepHi is exact for |k| < 2^32.
constexpr double kLn2StepHi = 6.93147180369123816490e-01 / 32.0;
constexpr double kLn2StepLo = 1.90821492927058770002e-10 / 32.0;
constexpr double kStepsPerLn2 = 32.0 * 1.4426950408889634;
// tanh(x) rounds to +-1 in double beyond this.
constexpr double kTanhSaturates = 22.0;
// The sweep's angle offsets stay below this (0.035 x 0.45 x 2 pi).
constexpr double kSweepMaxOffset = 0.1;

// tanh within a few units in the last place of the library's (NaN stays NaN,
// -0 stays -0): tanh |x| = em1 / (em1 + 2) with em1 = expm1(2|x|), and
// 2|x| = (32 m + j) ln 2 / 32 + r, |r| <= ln 2 / 64, so that
// em1 = (2^m 2^(j/32) - 1) + 2^m 2^(j/32) expm1(r), the last from its Taylor
// series to r^7 (the rest below 1e-18 relative). The table's small
// halves keep small results exact where 2^(j/32) - 1 cancels.
inline double engine_tanh(double x) {
    const double ax = std::fabs(x);
    if (!(ax < kTanhSaturates)) return ax >= kTanhSaturates ? std::copysign(1.0, x) : x + x;
    const double u = 2.0 * ax;
    const int32_t k = static_cast<int32_t>(u * kStepsPerLn2 + 0.5);
    const double kd = static_cast<double>(k);
    const double r = (u - kd * kLn2StepHi) - kd * kLn2StepLo;
    const double r2 = r * r;
    const double q = (1.0 / 2.0 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)) +
                     (r2 * r2) * (1.0 / 720.0 + r * (1.0 / 5040.0));
    const double p = r + r2 * q;
    const uint64_t bits = static_cast<uint64_t>((k >> 5) + 1023) << 52;
    double power;
    std::memcpy(&power, &bits, sizeof power);
    const double scale = power * kExp2Steps[k & 31][0];
    const double scale_lo = power * kExp2Steps[k & 31][1];
    const double em1 = (scale - 1.0) + (scale_lo + scale * p);
    return std::copysign(em1 / (em1 + 2.0), x);
}

// Designs f at (1 + offset) x the prepared frequency, as engine_bandpass_coeffs
// would, with the angle's sine and cosine from the prepared ones and short
// series for the small difference. Outside the unclamped range it designs in full.
inline void engine_bandpass_sweep(Bandpass* f, const BandpassSweep* s, double offset) {
    const double centre = (1.0 + offset) * s->frequency;
    const double d = s->w0 * offset;
    if (!(centre >= s->lowest && centre <= s->highest && std::fabs(d) <= kSweepMaxOffset)) {
        engine_bandpass_coeffs(f, centre, s->q, s->fs);
        return;
    }
    const double d2 = d * d;
    const double d4 = d2 * d2;
    // sin d through d^11 and cos d - 1 through d^10: the rest is below 3e-21 for |d| <= 0.1.
    const double sin_d = d + d * d2 *
                                 ((-1.0 / 6.0 + d2 * (1.0 / 120.0)) +
                                  d4 * ((-1.0 / 5040.0 + d2 * (1.0 / 362880.0)) + d4 * (-1.0 / 39916800.0)));
    const double cos_d1 = d2 * ((-1.0 / 2.0 + d2 * (1.0 / 24.0)) +
                                d4 * ((-1.0 / 720.0 + d2 * (1.0 / 40320.0)) + d4 * (-1.0 / 3628800.0)));
    const double sin_w = s->sin_w0 + (s->sin_w0 * cos_d1 + s->cos_w0 * sin_d);
    const double cos_w = s->cos_w0 + (s->cos_w0 * cos_d1 - s->sin_w0 * sin_d);
    const double alpha = sin_w * s->inv_two_q;
    const double inv_n = 1.0 / (1.0 + alpha);
    f->b0 = alpha * inv_n;
    f->a1 = -2.0 * cos_w * inv_n;
    f->a2 = (1.0 - alpha) * inv_n;
}

// engine_tanh on two values at once, operation for operation the same.
inline __m128d engine_tanh2(__m128d x) {
    const __m128d sign_bit = _mm_set1_pd(-0.0);
    const __m128d sign = _mm_and_pd(x, sign_bit);
    const __m128d ax = _mm_andnot_pd(sign_bit, x);
    const __m128d u = _mm_mul_pd(_mm_set1_pd(2.0), ax);
    const __m128i k = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(u, _mm_set1_pd(kStepsPerLn2)), _mm_set1_pd(0.5)));
    const __m128d kd = _mm_cvtepi32_pd(k);
    const __m128d r =
        _mm_sub_pd(_mm_sub_pd(u, _mm_mul_pd(kd, _mm_set1_pd(kLn2StepHi))), _mm_mul_pd(kd, _mm_set1_pd(kLn2StepLo)));
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d q0 = _mm_add_pd(_mm_set1_pd(1.0 / 2.0), _mm_mul_pd(r, _mm_set1_pd(1.0 / 6.0)));
    const __m128d q1 = _mm_add_pd(_mm_set1_pd(1.0 / 24.0), _mm_mul_pd(r, _mm_set1_pd(1.0 / 120.0)));
    const __m128d q2 = _mm_add_pd(_mm_set1_pd(1.0 / 720.0), _mm_mul_pd(r, _mm_set1_pd(1.0 / 5040.0)));
    const __m128d q = _mm_add_pd(_mm_add_pd(q0, _mm_mul_pd(r2, q1)), _mm_mul_pd(_mm_mul_pd(r2, r2), q2));
    const __m128d p = _mm_add_pd(r, _mm_mul_pd(r2, q));
    // Lanes at or beyond saturation hold garbage here and are replaced below.
    const int k0 = _mm_cvtsi128_si32(k), k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1));
    const double* t0 = kExp2Steps[k0 & 31];
    const double* t1 = kExp2Steps[k1 & 31];
    const __m128i m = _mm_add_epi32(_mm_srai_epi32(k, 5), _mm_set1_epi32(1023));
    const __m128d power = _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(m, _mm_setzero_si128()), 52));
    const __m128d scale = _mm_mul_pd(power, _mm_setr_pd(t0[0], t1[0]));
    const __m128d scale_lo = _mm_mul_pd(power, _mm_setr_pd(t0[1], t1[1]));
    const __m128d em1 = _mm_add_pd(_mm_sub_pd(scale, _mm_set1_pd(1.0)), _mm_add_pd(scale_lo, _mm_mul_pd(scale, p)));
    const __m128d t = _mm_or_pd(_mm_div_pd(em1, _mm_add_pd(em1, _mm_set1_pd(2.0))), sign);
    const __m128d big = _mm_cmpnlt_pd(ax, _mm_set1_pd(kTanhSaturates));  // also NaN
    const __m128d at_one = _mm_cmpge_pd(ax, _mm_set1_pd(kTanhSaturates));
    const __m128d edge =
        _mm_or_pd(_mm_and_pd(at_one, _mm_or_pd(_mm_set1_pd(1.0), sign)), _mm_andnot_pd(at_one, _mm_add_pd(x, x)));
    return _mm_or_pd(_mm_and_pd(big, edge), _mm_andnot_pd(big, t));
}

inline double engine_saturate(double y);  // engine/filters.h

// engine_saturate over a block: out[i] = engine_saturate(y[i]), two at a time.
inline void engine_saturate_block_sse2(const double* y, double* out, int32_t n) {
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(y + i);
        const __m128d positive = _mm_cmpge_pd(v, _mm_setzero_pd());
        const __m128d limit =
            _mm_or_pd(_mm_and_pd(positive, _mm_set1_pd(12.0)), _mm_andnot_pd(positive, _mm_set1_pd(4.5)));
        _mm_storeu_pd(out + i, _mm_mul_pd(limit, engine_tanh2(_mm_div_pd(v, limit))));
    }
    for (; i < n; ++i) out[i] = engine_saturate(y[i]);
}

// engine_bandpass_sweep over a block of offsets, two at a time; the designs go
// to b0, a1 and a2.
inline void engine_bandpass_sweep_block_sse2(const BandpassSweep* s, const double* offsets, int32_t n, double* b0,
                                             double* a1, double* a2) {
    int32_t i = 0;
    const __m128d frequency = _mm_set1_pd(s->frequency), w0 = _mm_set1_pd(s->w0);
    const __m128d sin_w0 = _mm_set1_pd(s->sin_w0), cos_w0 = _mm_set1_pd(s->cos_w0);
    for (; i + 2 <= n; i += 2) {
        const __m128d off = _mm_loadu_pd(offsets + i);
        const __m128d centre = _mm_mul_pd(_mm_add_pd(_mm_set1_pd(1.0), off), frequency);
        const __m128d d = _mm_mul_pd(w0, off);
        const __m128d ad = _mm_andnot_pd(_mm_set1_pd(-0.0), d);
        const __m128d fast = _mm_and_pd(
            _mm_and_pd(_mm_cmpge_pd(centre, _mm_set1_pd(s->lowest)), _mm_cmple_pd(centre, _mm_set1_pd(s->highest))),
            _mm_cmple_pd(ad, _mm_set1_pd(kSweepMaxOffset)));
        if (_mm_movemask_pd(fast) != 3) {
            for (int32_t j = i; j < i + 2; ++j) {
                Bandpass f;
                engine_bandpass_sweep(&f, s, offsets[j]);
                b0[j] = f.b0;
                a1[j] = f.a1;
                a2[j] = f.a2;
            }
            continue;
        }
        const __m128d d2 = _mm_mul_pd(d, d);
        const __m128d d4 = _mm_mul_pd(d2, d2);
        const __m128d sin_inner = _mm_add_pd(
            _mm_add_pd(_mm_set1_pd(-1.0 / 6.0), _mm_mul_pd(d2, _mm_set1_pd(1.0 / 120.0))),
            _mm_mul_pd(d4,
                       _mm_add_pd(_mm_add_pd(_mm_set1_pd(-1.0 / 5040.0), _mm_mul_pd(d2, _mm_set1_pd(1.0 / 362880.0))),
                                  _mm_mul_pd(d4, _mm_set1_pd(-1.0 / 39916800.0)))));
        const __m128d sin_d = _mm_add_pd(d, _mm_mul_pd(_mm_mul_pd(d, d2), sin_inner));
        const __m128d cos_inner = _mm_add_pd(
            _mm_add_pd(_mm_set1_pd(-1.0 / 2.0), _mm_mul_pd(d2, _mm_set1_pd(1.0 / 24.0))),
            _mm_mul_pd(d4, _mm_add_pd(_mm_add_pd(_mm_set1_pd(-1.0 / 720.0), _mm_mul_pd(d2, _mm_set1_pd(1.0 / 40320.0))),
                                      _mm_mul_pd(d4, _mm_set1_pd(-1.0 / 3628800.0)))));
        const __m128d cos_d1 = _mm_mul_pd(d2, cos_inner);
        const __m128d sin_w = _mm_add_pd(sin_w0, _mm_add_pd(_mm_mul_pd(sin_w0, cos_d1), _mm_mul_pd(cos_w0, sin_d)));
        const __m128d cos_w = _mm_add_pd(cos_w0, _mm_sub_pd(_mm_mul_pd(cos_w0, cos_d1), _mm_mul_pd(sin_w0, sin_d)));
        const __m128d alpha = _mm_mul_pd(sin_w, _mm_set1_pd(s->inv_two_q));
        const __m128d inv_n = _mm_div_pd(_mm_set1_pd(1.0), _mm_add_pd(_mm_set1_pd(1.0), alpha));
        _mm_storeu_pd(b0 + i, _mm_mul_pd(alpha, inv_n));
        _mm_storeu_pd(a1 + i, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(-2.0), cos_w), inv_n));
        _mm_storeu_pd(a2 + i, _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), alpha), inv_n));
    }
    for (; i < n; ++i) {
        Bandpass f;
        engine_bandpass_sweep(&f, s, offsets[i]);
        b0[i] = f.b0;
        a1[i] = f.a1;
        a2[i] = f.a2;
    }
}

// The same two block forms four at a time, for processors with AVX (the same
// operations in the same order, so the results are the same to the bit; no
// fused multiply-adds). engine/approx_avx.cpp.
void engine_saturate_block_avx(const double* y, double* out, int32_t n);
void engine_bandpass_sweep_block_avx(const BandpassSweep* s, const double* offsets, int32_t n, double* b0, double* a1,
                                     double* a2);

// Whether this processor runs the AVX forms (asked once).
inline bool engine_has_avx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

inline void engine_saturate_block(const double* y, double* out, int32_t n) {
    if (engine_has_avx()) {
        engine_saturate_block_avx(y, out, n);
    } else {
        engine_saturate_block_sse2(y, out, n);
    }
}

inline void engine_bandpass_sweep_block(const BandpassSweep* s, const double* offsets, int32_t n, double* b0,
                                        double* a1, double* a2) {
    if (engine_has_avx()) {
        engine_bandpass_sweep_block_avx(s, offsets, n, b0, a1, a2);
    } else {
        engine_bandpass_sweep_block_sse2(s, offsets, n, b0, a1, a2);
    }
}
