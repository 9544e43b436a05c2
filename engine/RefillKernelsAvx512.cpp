/*
 * Works out grains' refill plans sixteen at a time in AVX-512 lanes, with the same arithmetic
 * planPlainly in RefillPlan.cpp uses one grain at a time. planInSixteens loads each set of sixteen
 * lanes from RefillLanes with start, then calls planNextRefills on every set in rounds until no
 * lane of any set is active, and finish stores the results back. Each call advances every active
 * lane by one refill. A lane drops out of the rounds once it reaches its count or turns irregular.
 */
#include "RefillKernels.h"

#if TVRN_VECTOR_KERNELS
namespace tvrn::refills
{
namespace
{
TVRN_AVX512_INLINE __m256i lowHalf(__m512i v)
{
    return _mm512_castsi512_si256(v);
}

TVRN_AVX512_INLINE __m256i highHalf(__m512i v)
{
    return _mm512_extracti64x4_epi64(v, 1);
}

// A read position moved on past wanted outputs that used inputs.
TVRN_AVX512_INLINE __m512d moved(__m512d position, __m256i wanted, __m512d speed, __m256i used)
{
    // E.g. position 0.5, speed 1.5, two outputs that used two inputs: 0.5 + 3 - 2 = 1.5.
    return _mm512_sub_pd(_mm512_add_pd(position, _mm512_mul_pd(_mm512_cvtepi32_pd(wanted), speed)),
                         _mm512_cvtepi32_pd(used));
}

// The same in the lanes of AVX-512 registers, sixteen grains at a time.
struct SixteenPlans
{
    // One grain per lane: next is the sample of its next refill and counts its number of samples,
    // while consumed, produced and lastWanted accumulate over its refills.
    __m512i inputCount, firstDue, counts, next, consumed, produced, lastWanted;
    // One bit per lane, set once a refill turns out irregular; such a lane is never planned again.
    __mmask16 irregular;
    __m512 speed;
    // Doubles hold eight lanes per register, so the position sums are done in double as
    // planPlainly does them; Low holds lanes 0 to 7 and High lanes 8 to 15.
    __m512d speedLow, speedHigh, positionLow, positionHigh;

    TVRN_AVX512_INLINE void start(const RefillLanes& lanes, int first)
    {
        // The aligned loads need 64-byte aligned addresses; first is a multiple of 16, so each
        // lane array must start aligned.
        inputCount = _mm512_load_si512(lanes.inputCount + first);
        firstDue = _mm512_load_si512(lanes.firstDue + first);
        counts = _mm512_load_si512(lanes.count + first);
        next = _mm512_load_si512(lanes.next + first);
        consumed = produced = lastWanted = _mm512_setzero_si512();
        irregular = 0;
        speed = _mm512_load_ps(lanes.speed + first);
        speedLow = _mm512_cvtps_pd(_mm512_castps512_ps256(speed));
        // The upper eight floats of speed, reached through a double-lane extract, widened to
        // doubles.
        speedHigh =
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(speed), 1)));
        positionLow = _mm512_load_pd(lanes.position + first);
        positionHigh = _mm512_load_pd(lanes.position + first + 8);
    }

    TVRN_AVX512_INLINE void finish(RefillLanes& lanes, int first) const
    {
        _mm512_store_si512(lanes.next + first, next);
        _mm512_store_si512(lanes.irregular + first,
                           _mm512_maskz_mov_epi32(irregular, _mm512_set1_epi32(-1)));
        _mm512_store_si512(lanes.consumed + first, consumed);
        _mm512_store_si512(lanes.produced + first, produced);
        _mm512_store_si512(lanes.lastWanted + first, lastWanted);
        _mm512_store_pd(lanes.position + first, positionLow);
        _mm512_store_pd(lanes.position + first + 8, positionHigh);
    }

    TVRN_AVX512_INLINE bool planNextRefills(const std::int32_t* dueUpTo)
    {
        // Lanes with samples left that have not turned irregular.
        const auto active =
            static_cast<__mmask16>(_mm512_cmpgt_epi32_mask(counts, next) & ~irregular);
        if (active == 0)
            return false;
        // The masked gather reads dueUpTo only in active lanes, so a lane whose next is at or past
        // its count indexes nothing and gets 0.
        const __m512i due = _mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), active, _mm512_add_epi32(firstDue, next), dueUpTo, 4);
        const __m512i available = _mm512_sub_epi32(_mm512_add_epi32(inputCount, due), consumed);
        // Divided in float and truncated, as planPlainly does, so both give the same count of
        // wanted outputs.
        const __m512i wanted =
            _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(available), speed));
        const __m512i fewer = _mm512_sub_epi32(wanted, _mm512_set1_epi32(1));
        // used = int(position + (wanted - 1) * speed), worked out in double for each eight-lane
        // half and joined back into sixteen ints.
        const __m512i used = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvttpd_epi32(_mm512_add_pd(
                positionLow, _mm512_mul_pd(_mm512_cvtepi32_pd(lowHalf(fewer)), speedLow)))),
            _mm512_cvttpd_epi32(_mm512_add_pd(
                positionHigh, _mm512_mul_pd(_mm512_cvtepi32_pd(highHalf(fewer)), speedHigh))),
            1);
        // E.g. available 0 gives wanted 0, and such a lane turns irregular.
        const __mmask16 bad =
            static_cast<__mmask16>(active & (_mm512_cmplt_epi32_mask(wanted, _mm512_set1_epi32(1)) |
                                             _mm512_cmpgt_epi32_mask(used, available)));
        const auto good = static_cast<__mmask16>(active & ~bad);
        // Bad lanes keep their last good values; only the irregular bit records what happened to
        // them.
        irregular = static_cast<__mmask16>(irregular | bad);

        positionLow =
            _mm512_mask_mov_pd(positionLow, static_cast<__mmask8>(good),
                               moved(positionLow, lowHalf(wanted), speedLow, lowHalf(used)));
        positionHigh =
            _mm512_mask_mov_pd(positionHigh, static_cast<__mmask8>(good >> 8),
                               moved(positionHigh, highHalf(wanted), speedHigh, highHalf(used)));
        consumed = _mm512_mask_add_epi32(consumed, good, consumed, used);
        lastWanted = _mm512_mask_mov_epi32(lastWanted, good, wanted);
        produced = _mm512_mask_add_epi32(produced, good, produced, wanted);
        // next moves past the samples whose outputs this refill covers.
        next = _mm512_mask_add_epi32(next, good, next, wanted);
        return true;
    }
};

} // namespace

__attribute__((target(TVRN_AVX512))) void planInSixteens(RefillLanes& lanes, int size,
                                                         const std::int32_t* dueUpTo)
{
    SixteenPlans sets[maxGroup / 16];
    // Rounds up: size 20 gives two sets, the second covering lanes 16 to 31.
    const int numSets = (size + 15) / 16;
    for (int set = 0; set < numSets; ++set)
        sets[set].start(lanes, set * 16);
    // The rounds interleave the sets, so the dependent chain of one set's refills overlaps with
    // the other's.
    for (bool busy = true; busy;)
    {
        busy = false;
        for (int set = 0; set < numSets; ++set)
            busy = sets[set].planNextRefills(dueUpTo) || busy;
    }
    for (int set = 0; set < numSets; ++set)
        sets[set].finish(lanes, set * 16);
}
} // namespace tvrn::refills
#endif
