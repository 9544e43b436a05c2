/*
 * Splines outputs with AVX-512 by loading one table of 32 entries from the first output's entry
 * and picking each output's four points from it with two-register permutes, eight or sixteen
 * outputs per pass. Both depend on a pass's outputs staying inside the table, and splineAt keeps
 * that with the speed-ratio limits it checks.
 */
#include "SplineKernels.h"

#include <algorithm>

#if TVRN_VECTOR_KERNELS
namespace tvrn::splines
{
namespace
{
// The 32 entries from first on, none from numPoints on.
TVRN_AVX512_INLINE void loadTable(const float* points, int numPoints, int first, __m512& low,
                                  __m512& high)
{
    // left counts the entries still inside the points, and the high half's mask takes left - 16,
    // so near the end neither half reads from numPoints on.
    const int left = numPoints - first;
    low = _mm512_maskz_loadu_ps(simd::firstOfSixteen(left), points + first);
    high = _mm512_maskz_loadu_ps(simd::firstOfSixteen(left - 16), points + first + 16);
}

TVRN_AVX512_INLINE void pickPoints(const float* points, int numPoints, __m256i index, __m256 y[4])
{
    const int first = _mm256_cvtsi256_si32(index);
    __m512 low, high;
    loadTable(points, numPoints, first, low, high);
    // Lane 0 is the first output, so along is each output's distance from it. At ratios up to 4
    // that is at most 28, so with j up to 3 every index stays within 0 .. 31.
    const __m256i along = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
    // Indices 0 .. 15 pick from low and 16 .. 31 from high, and only the low eight results are
    // kept.
    for (int j = 0; j < 4; ++j)
        y[j] = _mm512_castps512_ps256(_mm512_permutex2var_ps(
            low, _mm512_zextsi256_si512(_mm256_add_epi32(along, _mm256_set1_epi32(j))), high));
}

} // namespace

__attribute__((target(TVRN_AVX512))) void splinePicking(const float* points, int numPoints,
                                                        int offset, double position,
                                                        double speedRatio, float* output, int count)
{
    auto steps = startSteps(position, speedRatio);
    for (int i = 0; i < count; i += 8)
    {
        const auto at = nextEight(steps);
        __m256 y[4];
        pickPoints(points, numPoints, _mm256_add_epi32(at.whole, _mm256_set1_epi32(offset)), y);
        storeSplines(y, at.t, output + i, std::min(count - i, 8));
    }
}

// Positions as in PositionSteps, in 64-bit lanes of two registers.
__attribute__((target(TVRN_AVX512))) void splinePickingSixteen(const float* points, int numPoints,
                                                               int offset, double position,
                                                               double speedRatio, float* output,
                                                               int count)
{
    // These are the same units as startSteps, so whole parts and t come out as they do in the
    // eight-output paths.
    const auto start = static_cast<std::int64_t>(position * unitsPerOne);
    const auto step = static_cast<std::int64_t>(speedRatio * unitsPerOne);
    __m512i first =
        _mm512_setr_epi64(start, start + step, start + 2 * step, start + 3 * step, start + 4 * step,
                          start + 5 * step, start + 6 * step, start + 7 * step);
    __m512i second = _mm512_add_epi64(first, _mm512_set1_epi64(8 * step));
    const __m512i sixteenSteps = _mm512_set1_epi64(16 * step);
    // These are the odd 32-bit lanes across first and second, which hold the whole parts of the
    // sixteen positions in output order; lowHalves takes the fractions.
    const __m512i highHalves =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i lowHalves =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    for (int i = 0; i < count; i += 16)
    {
        const __m512i whole = _mm512_permutex2var_epi32(first, highHalves, second);
        // Fractions are multiples of 2^-31, so halving them loses nothing and keeps them signed.
        const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(
                                           _mm512_permutex2var_epi32(first, lowHalves, second), 1)),
                                       _mm512_set1_ps(1.0f / 2147483648.0f));
        first = _mm512_add_epi64(first, sixteenSteps);
        second = _mm512_add_epi64(second, sixteenSteps);

        const __m512i index = _mm512_add_epi32(whole, _mm512_set1_epi32(offset));
        // At ratios up to 1.8 the last of sixteen outputs is at most 27 entries past the first (15
        // x 1.8), so its four points still fall within the 32 loaded.
        const int from = _mm_cvtsi128_si32(_mm512_castsi512_si128(index));
        __m512 low, high;
        loadTable(points, numPoints, from, low, high);
        const __m512i along = _mm512_sub_epi32(index, _mm512_set1_epi32(from));
        __m512 y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = _mm512_permutex2var_ps(low, _mm512_add_epi32(along, _mm512_set1_epi32(j)), high);
        // Lanes past count are computed but not stored.
        _mm512_mask_storeu_ps(output + i, simd::firstOfSixteen(count - i),
                              spline(y[0], y[1], y[2], y[3], t));
    }
}

} // namespace tvrn::splines
#endif
