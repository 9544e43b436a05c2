#pragma once

// Refill plans worked out in vector lanes, 8 grains at a time with AVX2 and 16 with AVX-512: the
// chain from one refill of a grain to the next is long, so grains side by side overlap theirs.
// Every lane must plan exactly as RefillPlan's plain loop does, with the same float and double
// arithmetic in the same order.

// The compiler's own casts between vector widths leave the upper lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Grain.h"
#include "Intrinsics.h"
#include "RefillPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvrn::refills
{

constexpr int maxGroup = RefillPlan::maxGroup;

// What the lanes of a group's plans start from, lane by lane, and what they end with. Lanes past
// the group, and grains without length, start with nothing to plan.
struct RefillLanes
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

    RefillLanes(Grain* const* group, int size, const double* positions,
                const std::int32_t* firstDues, const std::int32_t* counts) noexcept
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

#if TVRN_VECTOR_KERNELS
// The plans in sets of lanes. The chain from one refill to the next is long, so each round takes
// a refill in every set before the next round. Written once per instruction set, whose
// functions inline only into their own kind.
__attribute__((target(TVRN_AVX2))) void planInEights(RefillLanes& lanes, int size,
                                                     const std::int32_t* dueUpTo);
__attribute__((target(TVRN_AVX512))) void planInSixteens(RefillLanes& lanes, int size,
                                                         const std::int32_t* dueUpTo);
#endif

} // namespace tvrn::refills
