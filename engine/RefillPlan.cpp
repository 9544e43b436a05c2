#include "RefillPlan.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>

// The compiler's own casts between vector widths leave the upper lanes undefined on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
constexpr int maxGroup = RefillPlan::maxGroup;

// What the lanes of a group's plans start from, lane by lane, and what they end with. Lanes past
// the group, and grains without length, start with nothing to plan.
struct Lanes
{
    alignas(64) std::int32_t next[maxGroup] = {}; // the sample of each grain's next refill
    alignas(64) std::int32_t count[maxGroup] = {};
    alignas(64) std::int32_t inputCount[maxGroup] = {};
    alignas(64) std::int32_t firstDue[maxGroup] = {};
    alignas(64) float speed[maxGroup] = {};
    alignas(64) double position[maxGroup] = {};
    alignas(64) std::int32_t irregular[maxGroup] = {};
    alignas(64) std::int32_t consumed[maxGroup] = {};
    alignas(64) std::int32_t produced[maxGroup] = {};
    alignas(64) std::int32_t lastWanted[maxGroup] = {};

    Lanes(Grain* const* group, int size, const double* positions, const std::int32_t* firstDues,
          const std::int32_t* counts) noexcept
    {
        for (int g = 0; g < maxGroup; ++g)
        {
            speed[g] = 1.0f;
            if (g < size)
                position[g] = positions[g];
            if (g >= size || group[g]->settings.length <= 0)
                continue;
            const auto& grain = *group[g];
            count[g] = counts[g];
            // The outputs left in the block play first.
            next[g] = static_cast<std::int32_t>(std::min<std::int64_t>(
                std::max<std::int64_t>(grain.outputCount - grain.outputIndex, 0), counts[g]));
            inputCount[g] = static_cast<std::int32_t>(grain.inputCount);
            firstDue[g] = firstDues[g];
            speed[g] = std::abs(grain.settings.speed);
        }
    }

    // The last refill starts where the outputs before it end, and its sample is wanted before
    // the next refill's, where the lane stopped.
    void finish(int size, RefillPlan* plans) const noexcept
    {
        for (int g = 0; g < size; ++g)
        {
            auto& plan = plans[g];
            plan.regular = irregular[g] == 0;
            plan.consumed = consumed[g];
            plan.produced = produced[g];
            plan.lastWanted = lastWanted[g];
            plan.lastStart = produced[g] - lastWanted[g];
            plan.lastSample = lastWanted[g] > 0 ? next[g] - lastWanted[g] : -1;
            plan.position = position[g];
        }
    }
};

#if TVRN_AVX2_AT_RUN_TIME
TVRN_AVX2_INLINE __m256i load(const std::int32_t* values)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
}

TVRN_AVX2_INLINE void store(std::int32_t* values, __m256i lanes)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
}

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

    TVRN_AVX2_INLINE void start(const Lanes& lanes, int first)
    {
        inputCount = load(lanes.inputCount + first);
        firstDue = load(lanes.firstDue + first);
        counts = load(lanes.count + first);
        next = load(lanes.next + first);
        consumed = produced = lastWanted = irregular = _mm256_setzero_si256();
        speed = _mm256_load_ps(lanes.speed + first);
        speedLow = _mm256_cvtps_pd(_mm256_castps256_ps128(speed));
        speedHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(speed, 1));
        positionLow = _mm256_load_pd(lanes.position + first);
        positionHigh = _mm256_load_pd(lanes.position + first + 4);
    }

    TVRN_AVX2_INLINE void finish(Lanes& lanes, int first) const
    {
        store(lanes.next + first, next);
        store(lanes.irregular + first, irregular);
        store(lanes.consumed + first, consumed);
        store(lanes.produced + first, produced);
        store(lanes.lastWanted + first, lastWanted);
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
        if (_mm256_testz_si256(active, active))
            return false;
        const __m256i due = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), dueUpTo, _mm256_add_epi32(firstDue, next), active, 4);
        const __m256i available = _mm256_sub_epi32(_mm256_add_epi32(inputCount, due), consumed);
        const __m256i wanted =
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(available), speed));
        const __m256i fewer = _mm256_sub_epi32(wanted, ones);
        const __m256i used = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_add_pd(positionHigh, _mm256_mul_pd(high(fewer), speedHigh))),
            _mm256_cvttpd_epi32(_mm256_add_pd(positionLow, _mm256_mul_pd(low(fewer), speedLow))));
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
        lastWanted = _mm256_blendv_epi8(lastWanted, wanted, good);
        produced = _mm256_add_epi32(produced, _mm256_and_si256(wanted, good));
        next = _mm256_blendv_epi8(next, _mm256_add_epi32(next, wanted), good);
        return true;
    }
};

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
    return _mm512_sub_pd(_mm512_add_pd(position, _mm512_mul_pd(_mm512_cvtepi32_pd(wanted), speed)),
                         _mm512_cvtepi32_pd(used));
}

// The same in the lanes of AVX-512 registers, sixteen grains at a time.
struct SixteenPlans
{
    __m512i inputCount, firstDue, counts, next, consumed, produced, lastWanted;
    __mmask16 irregular;
    __m512 speed;
    __m512d speedLow, speedHigh, positionLow, positionHigh;

    TVRN_AVX512_INLINE void start(const Lanes& lanes, int first)
    {
        inputCount = _mm512_load_si512(lanes.inputCount + first);
        firstDue = _mm512_load_si512(lanes.firstDue + first);
        counts = _mm512_load_si512(lanes.count + first);
        next = _mm512_load_si512(lanes.next + first);
        consumed = produced = lastWanted = _mm512_setzero_si512();
        irregular = 0;
        speed = _mm512_load_ps(lanes.speed + first);
        speedLow = _mm512_cvtps_pd(_mm512_castps512_ps256(speed));
        speedHigh =
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(speed), 1)));
        positionLow = _mm512_load_pd(lanes.position + first);
        positionHigh = _mm512_load_pd(lanes.position + first + 8);
    }

    TVRN_AVX512_INLINE void finish(Lanes& lanes, int first) const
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
        const auto active =
            static_cast<__mmask16>(_mm512_cmpgt_epi32_mask(counts, next) & ~irregular);
        if (active == 0)
            return false;
        const __m512i due = _mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), active, _mm512_add_epi32(firstDue, next), dueUpTo, 4);
        const __m512i available = _mm512_sub_epi32(_mm512_add_epi32(inputCount, due), consumed);
        const __m512i wanted =
            _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(available), speed));
        const __m512i fewer = _mm512_sub_epi32(wanted, _mm512_set1_epi32(1));
        const __m512i used = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvttpd_epi32(_mm512_add_pd(
                positionLow, _mm512_mul_pd(_mm512_cvtepi32_pd(lowHalf(fewer)), speedLow)))),
            _mm512_cvttpd_epi32(_mm512_add_pd(
                positionHigh, _mm512_mul_pd(_mm512_cvtepi32_pd(highHalf(fewer)), speedHigh))),
            1);
        const __mmask16 bad =
            static_cast<__mmask16>(active & (_mm512_cmplt_epi32_mask(wanted, _mm512_set1_epi32(1)) |
                                             _mm512_cmpgt_epi32_mask(used, available)));
        const auto good = static_cast<__mmask16>(active & ~bad);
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
        next = _mm512_mask_add_epi32(next, good, next, wanted);
        return true;
    }
};

// planGroup in sets of lanes. The chain from one refill to the next is long, so each round takes
// a refill in every set before the next round. Written once per instruction set, whose
// functions inline only into their own kind.
__attribute__((target("avx2"))) void planInEights(Lanes& lanes, int size,
                                                  const std::int32_t* dueUpTo)
{
    EightPlans sets[maxGroup / 8];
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

__attribute__((target(TVRN_AVX512))) void planInSixteens(Lanes& lanes, int size,
                                                         const std::int32_t* dueUpTo)
{
    SixteenPlans sets[maxGroup / 16];
    const int numSets = (size + 15) / 16;
    for (int set = 0; set < numSets; ++set)
        sets[set].start(lanes, set * 16);
    for (bool busy = true; busy;)
    {
        busy = false;
        for (int set = 0; set < numSets; ++set)
            busy = sets[set].planNextRefills(dueUpTo) || busy;
    }
    for (int set = 0; set < numSets; ++set)
        sets[set].finish(lanes, set * 16);
}
#endif
} // namespace

RefillPlan::InstructionSet RefillPlan::widest() noexcept
{
#if TVRN_AVX2_AT_RUN_TIME
    if (avx512AtRunTime)
        return InstructionSet::avx512;
    if (avx2AtRunTime)
        return InstructionSet::avx2;
#endif
    return InstructionSet::plain;
}

void RefillPlan::planGroup(Grain* const* group, int size, const double* positions,
                           const std::int32_t* dueUpTo, const std::int32_t* firstDue,
                           const std::int32_t* counts, RefillPlan* plans)
{
    // A grain or two leave most lanes idle and wait on each round's long chain.
    const auto set = size > 2 ? widest() : InstructionSet::plain;
    planGroup(set, group, size, positions, dueUpTo, firstDue, counts, plans);
}

void RefillPlan::planGroup(InstructionSet set, Grain* const* group, int size,
                           const double* positions, const std::int32_t* dueUpTo,
                           const std::int32_t* firstDue, const std::int32_t* counts,
                           RefillPlan* plans)
{
#if TVRN_AVX2_AT_RUN_TIME
    if (set != InstructionSet::plain && avx2AtRunTime)
    {
        Lanes lanes(group, size, positions, firstDue, counts);
        if (set == InstructionSet::avx512 && avx512AtRunTime)
            planInSixteens(lanes, size, dueUpTo);
        else
            planInEights(lanes, size, dueUpTo);
        lanes.finish(size, plans);
        return;
    }
#else
    static_cast<void>(set);
#endif

    std::int64_t next[maxGroup] = {}; // the sample of each grain's next refill
    for (int g = 0; g < size; ++g)
    {
        const auto& grain = *group[g];
        plans[g] = RefillPlan{};
        plans[g].position = positions[g];
        // The outputs left in the block play first; a grain without length never refills.
        next[g] = grain.settings.length > 0
                      ? std::max<std::int64_t>(grain.outputCount - grain.outputIndex, 0)
                      : counts[g];
    }

    for (bool busy = true; busy;)
    {
        busy = false;
        for (int g = 0; g < size; ++g)
        {
            const auto k = next[g];
            if (k >= counts[g])
                continue;
            const auto& grain = *group[g];
            auto& plan = plans[g];
            const float speed = std::abs(grain.settings.speed);
            const auto speedRatio = static_cast<double>(speed);
            const std::int64_t available =
                grain.inputCount + dueUpTo[firstDue[g] + k] - plan.consumed;
            const auto wanted = static_cast<int>(static_cast<float>(available) / speed);
            // An input is taken before each output while the position is 1 or more: by the last
            // output, the whole part of the position it has reached. The sums are exact.
            const auto used = static_cast<std::int64_t>(
                plan.position + static_cast<double>(wanted - 1) * speedRatio);
            if (wanted < 1 || used > available)
            {
                plan.regular = false;
                next[g] = counts[g];
                continue;
            }
            plan.position = plan.position + static_cast<double>(wanted) * speedRatio -
                            static_cast<double>(used);
            plan.consumed += used;
            plan.lastSample = static_cast<int>(k);
            plan.lastStart = plan.produced;
            plan.lastWanted = wanted;
            plan.produced += wanted;
            next[g] = k + wanted;
            busy = busy || next[g] < counts[g];
        }
    }
}
