#include "RefillPlan.h"

#include "InstructionSet.h"
#include "RefillKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxGroup = RefillPlan::maxGroup;

// Grain by grain: each refill takes the inputs due by its sample that earlier ones left.
void planPlainly(Grain* const* group, int size, const double* positions,
                 const std::int32_t* dueUpTo, const std::int32_t* firstDue,
                 const std::int32_t* counts, RefillPlan* plans)
{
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

void planWith(tvrn::InstructionSet set, Grain* const* group, int size, const double* positions,
              const std::int32_t* dueUpTo, const std::int32_t* firstDue, const std::int32_t* counts,
              RefillPlan* plans)
{
#if TVRN_VECTOR_KERNELS
    if (set != tvrn::InstructionSet::plain)
    {
        tvrn::refills::RefillLanes lanes(group, size, positions, firstDue, counts);
        if (set == tvrn::InstructionSet::avx512)
            tvrn::refills::planInSixteens(lanes, size, dueUpTo);
        else
            tvrn::refills::planInEights(lanes, size, dueUpTo);
        lanes.finish(size, plans);
        return;
    }
#else
    static_cast<void>(set);
#endif
    planPlainly(group, size, positions, dueUpTo, firstDue, counts, plans);
}
} // namespace

void RefillPlan::planGroup(Grain* const* group, int size, const double* positions,
                           const std::int32_t* dueUpTo, const std::int32_t* firstDue,
                           const std::int32_t* counts, RefillPlan* plans)
{
    // A grain or two leave most lanes idle and wait on each round's long chain.
    const auto set = size > 2 ? tvrn::instructionSet() : tvrn::InstructionSet::plain;
    planWith(set, group, size, positions, dueUpTo, firstDue, counts, plans);
}

void RefillPlan::planGroup(tvrn::InstructionSet set, Grain* const* group, int size,
                           const double* positions, const std::int32_t* dueUpTo,
                           const std::int32_t* firstDue, const std::int32_t* counts,
                           RefillPlan* plans)
{
    planWith(std::min(set, tvrn::widestInstructionSet()), group, size, positions, dueUpTo, firstDue,
             counts, plans);
}
