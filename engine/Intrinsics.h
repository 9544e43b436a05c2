#pragma once

// Small AVX2 and AVX-512 helpers that the vector kernels share. Only for functions marked with
// their target and called where tvrn::instructionSet() allows.

#include "InstructionSet.h"

#if TVRN_VECTOR_KERNELS
#include <immintrin.h>

#include <cstdint>

#define TVRN_AVX2 "avx2"
#define TVRN_AVX512 "avx2,avx512f,avx512vl"
// For the helpers of kernels; they inline into kernels of their own set or a wider one.
#define TVRN_AVX2_INLINE __attribute__((target(TVRN_AVX2), always_inline)) inline
#define TVRN_AVX512_INLINE __attribute__((target(TVRN_AVX512), always_inline)) inline

namespace tvrn::simd
{

TVRN_AVX2_INLINE __m256i indices()
{
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// A mask of the first n of eight lanes.
TVRN_AVX2_INLINE __m256i firstOfEight(std::int32_t n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), indices());
}

// The first n of sixteen lanes.
TVRN_AVX512_INLINE __mmask16 firstOfSixteen(int n)
{
    return static_cast<__mmask16>(n >= 16 ? 0xFFFF : n <= 0 ? 0 : (1u << n) - 1);
}

TVRN_AVX2_INLINE __m256i loadInts(const std::int32_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

TVRN_AVX2_INLINE void storeInts(std::int32_t* at, __m256i values)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), values);
}

// value - limit where value >= limit, for value below 2 * limit.
TVRN_AVX2_INLINE __m256i wrapBelow(__m256i value, __m256i limit)
{
    return _mm256_sub_epi32(value, _mm256_andnot_si256(_mm256_cmpgt_epi32(limit, value), limit));
}

// value + limit where value < 0.
TVRN_AVX2_INLINE __m256i wrapAbove(__m256i value, __m256i limit)
{
    return _mm256_add_epi32(
        value, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), value), limit));
}

TVRN_AVX2_INLINE bool anySet(__m256i mask)
{
    return !_mm256_testz_si256(mask, mask);
}

TVRN_AVX2_INLINE bool allSet(__m256i mask)
{
    return _mm256_movemask_epi8(mask) == -1;
}

// The eight lanes in reverse order.
TVRN_AVX2_INLINE __m256 reversed(__m256 values)
{
    return _mm256_permutevar8x32_ps(values, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

TVRN_AVX2_INLINE __m256i reversed(__m256i values)
{
    return _mm256_permutevar8x32_epi32(values, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

} // namespace tvrn::simd
#endif
