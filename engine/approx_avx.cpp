// The AVX forms of the saturator and sweep blocks: engine/approx.h's SSE2
// forms four values at a time, operation for operation. Only these functions
// are built for AVX; engine/approx.h calls them when the processor has it.
#include <immintrin.h>

#include "engine/filters.h"

namespace {

// Works on the magnitude and puts the sign back at the end, using tanh(a) = (e^2a - 1) / (e^2a +
// 1), written as em1 / (em1 + 2) with em1 = e^2a - 1. Staying with em1 keeps the precision of
// small inputs, which forming e^2a first would round away.
__attribute__((target("avx"))) __m256d tanh4(__m256d x) {
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d sign = _mm256_and_pd(x, sign_bit);
    const __m256d ax = _mm256_andnot_pd(sign_bit, x);
    const __m256d u = _mm256_mul_pd(_mm256_set1_pd(2.0), ax);
    // Adding 0.5 and truncating rounds to the nearest step, which holds only because u is never
    // negative. NaN and values too large for an int32 convert to the lowest int32, and their lanes
    // are replaced at the end.
    const __m128i k =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(u, _mm256_set1_pd(kStepsPerLn2)), _mm256_set1_pd(0.5)));
    const __m256d kd = _mm256_cvtepi32_pd(k);
    // The step is subtracted in two parts, the large one first, so that r keeps low bits that a
    // single rounded product would lose.
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(u, _mm256_mul_pd(kd, _mm256_set1_pd(kLn2StepHi))),
                                    _mm256_mul_pd(kd, _mm256_set1_pd(kLn2StepLo)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d q0 = _mm256_add_pd(_mm256_set1_pd(1.0 / 2.0), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 6.0)));
    const __m256d q1 = _mm256_add_pd(_mm256_set1_pd(1.0 / 24.0), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 120.0)));
    const __m256d q2 = _mm256_add_pd(_mm256_set1_pd(1.0 / 720.0), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 5040.0)));
    // The series of e^r up to r^7 / 5040, summed in pairs. Here q covers the terms from r^2 / 2
    // on, divided by r^2, and p adds r back, giving e^r - 1.
    const __m256d q = _mm256_add_pd(_mm256_add_pd(q0, _mm256_mul_pd(r2, q1)), _mm256_mul_pd(_mm256_mul_pd(r2, r2), q2));
    const __m256d p = _mm256_add_pd(r, _mm256_mul_pd(r2, q));
    // Lanes at or beyond saturation hold garbage here and are replaced below.
    alignas(16) int32_t ks[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
    // The low five bits of k pick the fraction of a power of two. The mask keeps the index within
    // 0..31 even in lanes whose conversion overflowed.
    const double* t0 = kExp2Steps[ks[0] & 31];
    const double* t1 = kExp2Steps[ks[1] & 31];
    const double* t2 = kExp2Steps[ks[2] & 31];
    const double* t3 = kExp2Steps[ks[3] & 31];
    // The rest of k becomes the exponent field of a double: k = 37 reads entry 5, and 37 >> 5 = 1
    // gives 1024 << 52, the bits of 2.0. Plain AVX has no 256-bit integer shifts, so each half is
    // built in 128 bits and then joined.
    const __m128i m = _mm_add_epi32(_mm_srai_epi32(k, 5), _mm_set1_epi32(1023));
    const __m128i lo = _mm_slli_epi64(_mm_unpacklo_epi32(m, _mm_setzero_si128()), 52);
    const __m128i hi = _mm_slli_epi64(_mm_unpackhi_epi32(m, _mm_setzero_si128()), 52);
    const __m256d power = _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
    const __m256d scale = _mm256_mul_pd(power, _mm256_setr_pd(t0[0], t1[0], t2[0], t3[0]));
    const __m256d scale_lo = _mm256_mul_pd(power, _mm256_setr_pd(t0[1], t1[1], t2[1], t3[1]));
    // Taking 1 from scale first matters: where scale is 1 the difference is exactly zero and p
    // survives whole.
    const __m256d em1 =
        _mm256_add_pd(_mm256_sub_pd(scale, _mm256_set1_pd(1.0)), _mm256_add_pd(scale_lo, _mm256_mul_pd(scale, p)));
    const __m256d t = _mm256_or_pd(_mm256_div_pd(em1, _mm256_add_pd(em1, _mm256_set1_pd(2.0))), sign);
    // The unordered compare also selects NaN, while at_one below leaves it out. So large values
    // and infinities give 1 with the input's sign, and NaN passes through as x + x.
    const __m256d big = _mm256_cmp_pd(ax, _mm256_set1_pd(kTanhSaturates), _CMP_NLT_UQ);  // also NaN
    const __m256d at_one = _mm256_cmp_pd(ax, _mm256_set1_pd(kTanhSaturates), _CMP_GE_OQ);
    const __m256d edge = _mm256_or_pd(_mm256_and_pd(at_one, _mm256_or_pd(_mm256_set1_pd(1.0), sign)),
                                      _mm256_andnot_pd(at_one, _mm256_add_pd(x, x)));
    return _mm256_or_pd(_mm256_and_pd(big, edge), _mm256_andnot_pd(big, t));
}

}  // namespace

// Computes limit * tanh(v / limit), with limit 12 for v >= 0 and 4.5 below. Both halves have slope
// 1 at zero, so they join smoothly: 12 gives about 9.14, -4.5 about -3.43.
__attribute__((target("avx"))) void engine_saturate_block_avx(const double* y, double* out, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(y + i);
        const __m256d positive = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ);
        const __m256d limit = _mm256_or_pd(_mm256_and_pd(positive, _mm256_set1_pd(12.0)),
                                           _mm256_andnot_pd(positive, _mm256_set1_pd(4.5)));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(limit, tanh4(_mm256_div_pd(v, limit))));
    }
    // The remaining values, fewer than four, go to the SSE2 form, as does the whole block when n
    // is below 4.
    engine_saturate_block_sse2(y + i, out + i, n - i);
}

// Finds each sample's coefficients by rotating the stored sine and cosine of w0 through the small
// angle d = w0 * offset, so s->sin_w0 and s->cos_w0 must belong to s->w0.
__attribute__((target("avx"))) void engine_bandpass_sweep_block_avx(const BandpassSweep* s, const double* offsets,
                                                                    int32_t n, double* b0, double* a1, double* a2) {
    int32_t i = 0;
    const __m256d frequency = _mm256_set1_pd(s->frequency), w0 = _mm256_set1_pd(s->w0);
    const __m256d sin_w0 = _mm256_set1_pd(s->sin_w0), cos_w0 = _mm256_set1_pd(s->cos_w0);
    for (; i + 4 <= n; i += 4) {
        const __m256d off = _mm256_loadu_pd(offsets + i);
        const __m256d centre = _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(1.0), off), frequency);
        const __m256d d = _mm256_mul_pd(w0, off);
        const __m256d ad = _mm256_andnot_pd(_mm256_set1_pd(-0.0), d);
        const __m256d fast = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(centre, _mm256_set1_pd(s->lowest), _CMP_GE_OQ),
                                                         _mm256_cmp_pd(centre, _mm256_set1_pd(s->highest), _CMP_LE_OQ)),
                                           _mm256_cmp_pd(ad, _mm256_set1_pd(kSweepMaxOffset), _CMP_LE_OQ));
        // One lane out of range, or NaN, which fails the ordered compares, sends all four to the
        // SSE2 form; the series below is used only for small d.
        if (_mm256_movemask_pd(fast) != 15) {
            engine_bandpass_sweep_block_sse2(s, offsets + i, 4, b0 + i, a1 + i, a2 + i);
            continue;
        }
        const __m256d d2 = _mm256_mul_pd(d, d);
        const __m256d d4 = _mm256_mul_pd(d2, d2);
        const __m256d sin_inner = _mm256_add_pd(
            _mm256_add_pd(_mm256_set1_pd(-1.0 / 6.0), _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 120.0))),
            _mm256_mul_pd(d4, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-1.0 / 5040.0),
                                                          _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 362880.0))),
                                            _mm256_mul_pd(d4, _mm256_set1_pd(-1.0 / 39916800.0)))));
        const __m256d sin_d = _mm256_add_pd(d, _mm256_mul_pd(_mm256_mul_pd(d, d2), sin_inner));
        const __m256d cos_inner = _mm256_add_pd(
            _mm256_add_pd(_mm256_set1_pd(-1.0 / 2.0), _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 24.0))),
            _mm256_mul_pd(d4, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-1.0 / 720.0),
                                                          _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 40320.0))),
                                            _mm256_mul_pd(d4, _mm256_set1_pd(-1.0 / 3628800.0)))));
        // This is cos d - 1, not cos d: the small correction is added to the stored values last,
        // so an offset of 0 returns sin_w0 and cos_w0 exactly.
        const __m256d cos_d1 = _mm256_mul_pd(d2, cos_inner);
        const __m256d sin_w =
            _mm256_add_pd(sin_w0, _mm256_add_pd(_mm256_mul_pd(sin_w0, cos_d1), _mm256_mul_pd(cos_w0, sin_d)));
        const __m256d cos_w =
            _mm256_add_pd(cos_w0, _mm256_sub_pd(_mm256_mul_pd(cos_w0, cos_d1), _mm256_mul_pd(sin_w0, sin_d)));
        const __m256d alpha = _mm256_mul_pd(sin_w, _mm256_set1_pd(s->inv_two_q));
        // The three coefficients share this reciprocal of 1 + alpha; dividing each one separately
        // could round differently. With sin_w = 1, cos_w = 0 and inv_two_q = 0.5, alpha is 0.5, so
        // b0 and a2 are both 1/3 and a1 is zero.
        const __m256d inv_n = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(_mm256_set1_pd(1.0), alpha));
        _mm256_storeu_pd(b0 + i, _mm256_mul_pd(alpha, inv_n));
        _mm256_storeu_pd(a1 + i, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), cos_w), inv_n));
        _mm256_storeu_pd(a2 + i, _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), alpha), inv_n));
    }
    engine_bandpass_sweep_block_sse2(s, offsets + i, n - i, b0 + i, a1 + i, a2 + i);
}
