/*
 * Plans the refills of a group's grains in AVX2 lanes, eight grains per set of registers.
 * planInEights loads each set from RefillLanes and calls planNextRefills on every set once per
 * round. It stops when no lane of any set has a refill left, then stores the lanes back, where
 * RefillLanes::finish turns them into plans. A 256-bit register holds four doubles, so each set
 * keeps its speeds and positions as a low half and a high half.
 */
#include "RefillKernels.h"

#if TVRN_VECTOR_KERNELS
namespace tvrn::refills
{
namespace
{
// The low and high four of eight lanes, as doubles.
TVRN_AVX2_INLINE __m256d low(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
}

TVRN_AVX2_INLINE __m256d high(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
}

// A mask of eight lanes for the low or high four doubles.
TVRN_AVX2_INLINE __m256d lowMask(__m256i mask)
{
    // Sign-extends each 32-bit mask lane to 64 bits, so blendv_pd, which tests each double's sign
    // bit, selects by the same lane.
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask)));
}

TVRN_AVX2_INLINE __m256d highMask(__m256i mask)
{
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1)));
}

// The plans of eight grains in the lanes of AVX2 registers, with planGroup's arithmetic.
struct EightPlans
{
    __m256i inputCount, firstDue, counts, next, consumed, produced, lastWanted, irregular;
    __m256 speed;
    __m256d speedLow, speedHigh, positionLow, positionHigh;

    TVRN_AVX2_INLINE void start(const RefillLanes& lanes, int first)
    {
        inputCount = simd::loadInts(lanes.inputCount + first);
        firstDue = simd::loadInts(lanes.firstDue + first);
        counts = simd::loadInts(lanes.count + first);
        next = simd::loadInts(lanes.next + first);
        // Each lane's totals start at zero. Lanes past the group load a count and next of 0 and a
        // speed of 1, so they are never active and never divide by zero.
        consumed = produced = lastWanted = irregular = _mm256_setzero_si256();
        speed = _mm256_load_ps(lanes.speed + first);
        speedLow = _mm256_cvtps_pd(_mm256_castps256_ps128(speed));
        speedHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(speed, 1));
        positionLow = _mm256_load_pd(lanes.position + first);
        positionHigh = _mm256_load_pd(lanes.position + first + 4);
    }

    TVRN_AVX2_INLINE void finish(RefillLanes& lanes, int first) const
    {
        simd::storeInts(lanes.next + first, next);
        simd::storeInts(lanes.irregular + first, irregular);
        simd::storeInts(lanes.consumed + first, consumed);
        simd::storeInts(lanes.produced + first, produced);
        simd::storeInts(lanes.lastWanted + first, lastWanted);
        _mm256_store_pd(lanes.position + first, positionLow);
        _mm256_store_pd(lanes.position + first + 4, positionHigh);
    }

    // Takes the next refill of every lane that still has one before its count; false when none
    // has.
    TVRN_AVX2_INLINE bool planNextRefills(const std::int32_t* dueUpTo)
    {
        const __m256i ones = _mm256_set1_epi32(1);
        // A lane stops at its last sample or at a refill that comes up short.
        const __m256i active = _mm256_andnot_si256(irregular, _mm256_cmpgt_epi32(counts, next));
        // Inactive lanes are masked out of the gather below and read 0 without touching dueUpTo.
        if (_mm256_testz_si256(active, active))
            return false;
        const __m256i due = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), dueUpTo, _mm256_add_epi32(firstDue, next), active, 4);
        // The inputs on hand are the grain's inputs plus those due up to the next refill's sample,
        // less those this plan has already consumed.
        const __m256i available = _mm256_sub_epi32(_mm256_add_epi32(inputCount, due), consumed);
        // The float truncation of available / speed, which is the output count that
        // Interpolator::process guarantees enough input for.
        const __m256i wanted =
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(available), speed));
        const __m256i fewer = _mm256_sub_epi32(wanted, ones);
        // By the Interpolator's rule, wanted outputs from position p consume trunc(p + (wanted -
        // 1)·speed) inputs, computed in double. With p = 1.0, speed 1.5 and 10 inputs available,
        // wanted is 6, used is trunc(8.5) = 8, and the new position is 1 + 9 - 8 = 2.0.
        const __m256i used = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_add_pd(positionHigh, _mm256_mul_pd(high(fewer), speedHigh))),
            _mm256_cvttpd_epi32(_mm256_add_pd(positionLow, _mm256_mul_pd(low(fewer), speedLow))));
        // A refill with no output, or one needing more inputs than are on hand, marks its lane
        // irregular; the lane keeps its totals and takes no further refills.
        const __m256i bad =
            _mm256_and_si256(active, _mm256_or_si256(_mm256_cmpgt_epi32(ones, wanted),
                                                     _mm256_cmpgt_epi32(used, available)));
        const __m256i good = _mm256_andnot_si256(bad, active);
        irregular = _mm256_or_si256(irregular, bad);

        positionLow = _mm256_blendv_pd(
            positionLow,
            _mm256_sub_pd(_mm256_add_pd(positionLow, _mm256_mul_pd(low(wanted), speedLow)),
                          low(used)),
            lowMask(good));
        positionHigh = _mm256_blendv_pd(
            positionHigh,
            _mm256_sub_pd(_mm256_add_pd(positionHigh, _mm256_mul_pd(high(wanted), speedHigh)),
                          high(used)),
            highMask(good));
        consumed = _mm256_add_epi32(consumed, _mm256_and_si256(used, good));
        // Only the latest good refill's wanted count and position are kept; RefillLanes::finish
        // derives the last refill's start and sample from them.
        lastWanted = _mm256_blendv_epi8(lastWanted, wanted, good);
        produced = _mm256_add_epi32(produced, _mm256_and_si256(wanted, good));
        // The lane's next refill falls at the sample just after these wanted outputs.
        next = _mm256_blendv_epi8(next, _mm256_add_epi32(next, wanted), good);
        return true;
    }
};

} // namespace

__attribute__((target(TVRN_AVX2))) void planInEights(RefillLanes& lanes, int size,
                                                     const std::int32_t* dueUpTo)
{
    EightPlans sets[maxGroup / 8];
    // Rounds up, so 13 grains take two sets with lanes 13 to 15 idle.
    const int numSets = (size + 7) / 8;
    for (int set = 0; set < numSets; ++set)
        sets[set].start(lanes, set * 8);
    for (bool busy = true; busy;)
    {
        busy = false;
        for (int set = 0; set < numSets; ++set)
            busy = sets[set].planNextRefills(dueUpTo) || busy;
    }
    for (int set = 0; set < numSets; ++set)
        sets[set].finish(lanes, set * 8);
}

} // namespace tvrn::refills
#endif
