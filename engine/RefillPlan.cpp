#include "RefillPlan.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>

namespace
{
#if TVRN_AVX2_AT_RUN_TIME
TVRN_AVX2_INLINE __m256i load(const std::int32_t* values)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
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
    __m256i inputCount, firstDue, counts, next, consumed, produced, lastSample, lastStart,
        lastWanted, irregular;
    __m256 speed;
    __m256d speedLow, speedHigh, positionLow, positionHigh;
};

// Takes the next refill of every lane that still has one before its count; false when none has.
TVRN_AVX2_INLINE bool planNextRefills(EightPlans& p, const std::int32_t* dueUpTo)
{
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i active = _mm256_cmpgt_epi32(p.counts, p.next);
    if (_mm256_testz_si256(active, active))
        return false;
    const __m256i due = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), dueUpTo, _mm256_add_epi32(p.firstDue, p.next), active, 4);
    const __m256i available = _mm256_sub_epi32(_mm256_add_epi32(p.inputCount, due), p.consumed);
    const __m256i wanted =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(available), p.speed));
    const __m256i fewer = _mm256_sub_epi32(wanted, ones);
    const __m256i used = _mm256_set_m128i(
        _mm256_cvttpd_epi32(_mm256_add_pd(p.positionHigh, _mm256_mul_pd(high(fewer), p.speedHigh))),
        _mm256_cvttpd_epi32(_mm256_add_pd(p.positionLow, _mm256_mul_pd(low(fewer), p.speedLow))));
    const __m256i bad =
        _mm256_and_si256(active, _mm256_or_si256(_mm256_cmpgt_epi32(ones, wanted),
                                                 _mm256_cmpgt_epi32(used, available)));
    const __m256i good = _mm256_andnot_si256(bad, active);
    p.irregular = _mm256_or_si256(p.irregular, bad);

    p.positionLow = _mm256_blendv_pd(
        p.positionLow,
        _mm256_sub_pd(_mm256_add_pd(p.positionLow, _mm256_mul_pd(low(wanted), p.speedLow)),
                      low(used)),
        lowMask(good));
    p.positionHigh = _mm256_blendv_pd(
        p.positionHigh,
        _mm256_sub_pd(_mm256_add_pd(p.positionHigh, _mm256_mul_pd(high(wanted), p.speedHigh)),
                      high(used)),
        highMask(good));
    p.consumed = _mm256_add_epi32(p.consumed, _mm256_and_si256(used, good));
    p.lastSample = _mm256_blendv_epi8(p.lastSample, p.next, good);
    p.lastStart = _mm256_blendv_epi8(p.lastStart, p.produced, good);
    p.lastWanted = _mm256_blendv_epi8(p.lastWanted, wanted, good);
    p.produced = _mm256_add_epi32(p.produced, _mm256_and_si256(wanted, good));
    p.next = _mm256_blendv_epi8(p.next, _mm256_add_epi32(p.next, wanted), good);
    p.next = _mm256_blendv_epi8(p.next, p.counts, bad);
    return true;
}
// planGroup in lanes of eight grains. The chain from one refill to the next is long, so each
// round takes a refill in every set of eight lanes before the next round.
__attribute__((target("avx2"))) void
planInLanes(Grain* const* group, int size, const double* positions, const std::int32_t* dueUpTo,
            const std::int32_t* firstDue, const std::int32_t* counts, RefillPlan* plans)
{
    alignas(32) std::int32_t nextOf[RefillPlan::maxGroup] = {};
    alignas(32) std::int32_t countOf[RefillPlan::maxGroup] = {};
    alignas(32) std::int32_t inputCountOf[RefillPlan::maxGroup] = {};
    alignas(32) std::int32_t firstDueOf[RefillPlan::maxGroup] = {};
    alignas(32) float speedOf[RefillPlan::maxGroup];
    alignas(32) double positionOf[RefillPlan::maxGroup] = {};
    const int sets = (size + 7) / 8;
    for (int g = 0; g < sets * 8; ++g)
    {
        speedOf[g] = 1.0f;
        if (g >= size || group[g]->settings.length <= 0)
            continue;
        const auto& grain = *group[g];
        countOf[g] = counts[g];
        // The outputs left in the block play first.
        nextOf[g] = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::max<std::int64_t>(grain.outputCount - grain.outputIndex, 0), counts[g]));
        inputCountOf[g] = static_cast<std::int32_t>(grain.inputCount);
        firstDueOf[g] = firstDue[g];
        speedOf[g] = std::abs(grain.settings.speed);
        positionOf[g] = positions[g];
    }

    EightPlans lanes[RefillPlan::maxGroup / 8];
    for (int set = 0; set < sets; ++set)
    {
        auto& p = lanes[set];
        const int first = set * 8;
        p.inputCount = load(inputCountOf + first);
        p.firstDue = load(firstDueOf + first);
        p.counts = load(countOf + first);
        p.next = load(nextOf + first);
        p.consumed = p.produced = p.lastStart = p.lastWanted = p.irregular = _mm256_setzero_si256();
        p.lastSample = _mm256_set1_epi32(-1);
        p.speed = _mm256_load_ps(speedOf + first);
        p.speedLow = _mm256_cvtps_pd(_mm256_castps256_ps128(p.speed));
        p.speedHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(p.speed, 1));
        p.positionLow = _mm256_load_pd(positionOf + first);
        p.positionHigh = _mm256_load_pd(positionOf + first + 4);
    }

    for (bool busy = true; busy;)
    {
        busy = false;
        for (int set = 0; set < sets; ++set)
            busy = planNextRefills(lanes[set], dueUpTo) || busy;
    }

    alignas(32) std::int32_t values[6][8];
    for (int set = 0; set < sets; ++set)
    {
        const auto& p = lanes[set];
        const __m256i results[6] = {p.irregular,  p.consumed,  p.produced,
                                    p.lastSample, p.lastStart, p.lastWanted};
        for (int r = 0; r < 6; ++r)
            _mm256_store_si256(reinterpret_cast<__m256i*>(values[r]), results[r]);
        _mm256_store_pd(positionOf, p.positionLow);
        _mm256_store_pd(positionOf + 4, p.positionHigh);
        for (int lane = 0; lane < 8 && set * 8 + lane < size; ++lane)
        {
            auto& plan = plans[set * 8 + lane];
            plan.regular = values[0][lane] == 0;
            plan.consumed = values[1][lane];
            plan.produced = values[2][lane];
            plan.lastSample = values[3][lane];
            plan.lastStart = values[4][lane];
            plan.lastWanted = values[5][lane];
            plan.position = positionOf[lane];
        }
    }
}
#endif
} // namespace

void RefillPlan::planGroup(Grain* const* group, int size, const double* positions,
                           const std::int32_t* dueUpTo, const std::int32_t* firstDue,
                           const std::int32_t* counts, RefillPlan* plans)
{
#if TVRN_AVX2_AT_RUN_TIME
    // A grain or two leave most lanes idle and wait on each round's long chain.
    if (avx2AtRunTime && size > 2)
        return planInLanes(group, size, positions, dueUpTo, firstDue, counts, plans);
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
