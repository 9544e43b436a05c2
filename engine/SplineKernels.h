#pragma once

// The spline runs of SplineRun.h in vector lanes: eight outputs at a time with AVX2, and with
// AVX-512 the points picked by permutes from a table of the entries that the outputs span. Each
// output must equal the plain run's, which takes the same points and the same t.

// For the files of the spline runs only: the spline is always inlined, so the ABI of lanes passed
// by value never matters; and the compiler's own casts between vector widths leave the upper lanes
// undefined on purpose.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Intrinsics.h"
#include "Spline.h"

#include <cstdint>

#if TVRN_VECTOR_KERNELS
namespace tvrn::splines
{

// Eight outputs at a time.
__attribute__((target(TVRN_AVX2))) void splineEights(const float* points, int offset,
                                                     double position, double speedRatio,
                                                     float* output, int count);

// splineEights with the four points of eight outputs picked by permutes from the 32 entries that
// start at the first output's: enough at speed ratios up to 4, whose eight outputs span at most
// 31 entries. Entries from numPoints on are not read.
__attribute__((target(TVRN_AVX512))) void splinePicking(const float* points, int numPoints,
                                                        int offset, double position,
                                                        double speedRatio, float* output,
                                                        int count);

// splinePicking sixteen outputs at a time, at speed ratios up to 1.8, whose sixteen outputs span
// at most 31 entries.
__attribute__((target(TVRN_AVX512))) void splinePickingSixteen(const float* points, int numPoints,
                                                               int offset, double position,
                                                               double speedRatio, float* output,
                                                               int count);

// Positions in units of 2^-32, where a step is exact in integers; whole parts in the high and
// fractions in the low 32 bits.
inline constexpr double unitsPerOne = 4294967296.0;

// The high (3, 1, 3, 1) or low (2, 0, 2, 0) halves of eight 64-bit values, in their order.
template <int which> TVRN_AVX2_INLINE __m256i halves(__m256i first, __m256i second)
{
    const __m256 pairs =
        _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), which);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), _MM_SHUFFLE(3, 1, 2, 0));
}

// Where eight outputs stand: how many inputs each has taken, and its t.
struct EightPositions
{
    __m256i whole;
    __m256 t;
};

// Steps positions kept in units of 2^-32, first and second four, eight outputs at a time.
struct PositionSteps
{
    __m256i first, second, eightSteps;
};

TVRN_AVX2_INLINE PositionSteps startSteps(double position, double speedRatio)
{
    const auto start = static_cast<std::int64_t>(position * unitsPerOne);
    const auto step = static_cast<std::int64_t>(speedRatio * unitsPerOne);
    const __m256i first =
        _mm256_setr_epi64x(start, start + step, start + 2 * step, start + 3 * step);
    return {first, _mm256_add_epi64(first, _mm256_set1_epi64x(4 * step)),
            _mm256_set1_epi64x(8 * step)};
}

TVRN_AVX2_INLINE EightPositions nextEight(PositionSteps& steps)
{
    const __m256i whole = halves<_MM_SHUFFLE(3, 1, 3, 1)>(steps.first, steps.second);
    // Fractions are multiples of 2^-31, so halving them loses nothing and keeps them signed.
    const __m256i halfFraction =
        _mm256_srli_epi32(halves<_MM_SHUFFLE(2, 0, 2, 0)>(steps.first, steps.second), 1);
    const __m256 t =
        _mm256_mul_ps(_mm256_cvtepi32_ps(halfFraction), _mm256_set1_ps(1.0f / 2147483648.0f));
    steps.first = _mm256_add_epi64(steps.first, steps.eightSteps);
    steps.second = _mm256_add_epi64(steps.second, steps.eightSteps);
    return {whole, t};
}

// Each output's four points loaded together and the loads transposed into lanes of first,
// second, third and fourth points. Lanes from lanes on repeat the last output's points.
TVRN_AVX2_INLINE void loadPoints(const float* points, __m256i index, int lanes, __m256 y[4])
{
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    for (int lane = lanes; lane < 8; ++lane)
        at[lane] = at[lanes - 1];

    // Row l holds the points of outputs l (low half) and l + 4 (high half).
    __m256 rows[4];
    for (int l = 0; l < 4; ++l)
        rows[l] = _mm256_set_m128(_mm_loadu_ps(points + at[l + 4]), _mm_loadu_ps(points + at[l]));
    const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
    y[0] = _mm256_shuffle_ps(low01, low23, 0x44);
    y[1] = _mm256_shuffle_ps(low01, low23, 0xEE);
    y[2] = _mm256_shuffle_ps(high01, high23, 0x44);
    y[3] = _mm256_shuffle_ps(high01, high23, 0xEE);
}

TVRN_AVX2_INLINE void storeSplines(const __m256 y[4], __m256 t, float* output, int lanes)
{
    const __m256 samples = spline(y[0], y[1], y[2], y[3], t);
    if (lanes == 8)
        _mm256_storeu_ps(output, samples);
    else
        _mm256_maskstore_ps(output, simd::firstOfEight(lanes), samples);
}

} // namespace tvrn::splines
#endif
