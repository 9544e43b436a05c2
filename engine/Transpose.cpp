/*
 * Transposes a group's per-sample rows of grain values into per-grain rows. Where the processor
 * allows, it works in 8x8 blocks using AVX2 unpacks and lane swaps, and it does the leftover
 * samples plainly.
 */
#include "Transpose.h"

#include "Intrinsics.h"

namespace tvrn
{
namespace
{
// Copies samples from .. count - 1 of grains 0 .. size - 1, so from lets it finish whatever the
// blocks left.
template <int stride>
void transposePlainly(const std::int32_t* bySample, std::int32_t* byGrain, int size, int from,
                      int count)
{
    for (int g = 0; g < size; ++g)
        for (int k = from; k < count; ++k)
            byGrain[g * count + k] = bySample[k * stride + g];
}

#if TVRN_VECTOR_KERNELS
// Eight grains' values of eight samples, from rows of samples to rows of grains.
template <int stride>
__attribute__((target(TVRN_AVX2))) void transposeEight(const std::int32_t* bySample,
                                                       std::int32_t* byGrain, int count)
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = simd::loadInts(bySample + i * stride);
    __m256i t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    // Each u[j] holds samples 0 .. 3 of grain j in its low half and of grain j + 4 in its high
    // half; u[j + 4] holds samples 4 .. 7 in the same way.
    const __m256i u[8] = {
        _mm256_unpacklo_epi64(t[0], t[2]), _mm256_unpackhi_epi64(t[0], t[2]),
        _mm256_unpacklo_epi64(t[1], t[3]), _mm256_unpackhi_epi64(t[1], t[3]),
        _mm256_unpacklo_epi64(t[4], t[6]), _mm256_unpackhi_epi64(t[4], t[6]),
        _mm256_unpacklo_epi64(t[5], t[7]), _mm256_unpackhi_epi64(t[5], t[7]),
    };
    for (int j = 0; j < 4; ++j)
    {
        // Selector 0x20 joins the low halves into grain j's eight samples, and 0x31 joins the high
        // halves into grain j + 4's.
        simd::storeInts(byGrain + j * count, _mm256_permute2x128_si256(u[j], u[j + 4], 0x20));
        simd::storeInts(byGrain + (j + 4) * count, _mm256_permute2x128_si256(u[j], u[j + 4], 0x31));
    }
}
#endif
} // namespace

template <int stride>
void transposeToGrains(const std::int32_t* bySample, std::int32_t* byGrain, int size, int count)
{
    int done = 0;
#if TVRN_VECTOR_KERNELS
    if (instructionSet() != InstructionSet::plain)
    {
        // Whole blocks of eight grains and eight samples; the rest plainly.
        done = count / 8 * 8;
        // When size is not a multiple of eight, the last block of grains writes rows past size,
        // which are scratch.
        for (int g = 0; g < size; g += 8)
            for (int k = 0; k < done; k += 8)
                transposeEight<stride>(bySample + k * stride + g, byGrain + g * count + k, count);
    }
#endif
    // This covers samples from done on for every grain; without vector kernels done stays 0 and
    // this does all of them.
    transposePlainly<stride>(bySample, byGrain, size, done, count);
}

// The grain pool's groups of RefillPlan::maxGroup grains.
template void transposeToGrains<32>(const std::int32_t*, std::int32_t*, int, int);

} // namespace tvrn
