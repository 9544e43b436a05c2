#pragma once

#include "Grain.h"
#include "InstructionSet.h"

#include <cstdint>

// How a grain's refills fall in a run of its samples, worked out from the counts alone: each takes
// the inputs due by its sample that earlier ones left, asks for int(inputs / speed) outputs, and
// the resampler's position says how many inputs those consume.
struct RefillPlan
{
    // False when a refill would make no output or want an input beyond those it has: then the
    // samples take stale outputs or a repeated input, which only refill by refill gives.
    bool regular = true;
    std::int64_t produced = 0;
    std::int64_t consumed = 0;
    // The last refill: its sample, and where its outputs start among those produced.
    int lastSample = -1;
    std::int64_t lastStart = 0;
    std::int64_t lastWanted = 0;
    double position = 0.0;

    // The plans of up to maxGroup grains, worked out side by side so that the chain from one
    // refill of a grain to its next overlaps with those of the others. Grain g has counts[g]
    // samples, whose inputs due up to each are dueUpTo[firstDue[g] + k]; positions[g] is its
    // resampler's read position.
    static void planGroup(Grain* const* group, int size, const double* positions,
                          const std::int32_t* dueUpTo, const std::int32_t* firstDue,
                          const std::int32_t* counts, RefillPlan* plans);
    static constexpr int maxGroup = 32;

    // The same with the lanes of one instruction set, or the widest the processor has if it lacks
    // that one; every set plans alike.
    static void planGroup(tvrn::InstructionSet set, Grain* const* group, int size,
                          const double* positions, const std::int32_t* dueUpTo,
                          const std::int32_t* firstDue, const std::int32_t* counts,
                          RefillPlan* plans);
};
