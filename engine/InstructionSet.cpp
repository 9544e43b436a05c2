/*
 * Picks the widest vector instruction set that both this build and the processor support, lets the
 * process cap the kernels below it, and names each set.
 */
#include "InstructionSet.h"

namespace tvrn
{

InstructionSet widestInstructionSet() noexcept
{
#if TVRN_VECTOR_KERNELS
    // Must run before __builtin_cpu_supports, since kernelInstructionSet's initializer calls this
    // during static initialization.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        return InstructionSet::plain;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return InstructionSet::avx512;
    return InstructionSet::avx2;
#endif
    return InstructionSet::plain;
}

InstructionSet useInstructionSet(InstructionSet set) noexcept
{
    const auto widest = widestInstructionSet();
    // Relies on the order plain < avx2 < avx512: asking for avx512 on a machine with only AVX2
    // puts avx2 in force.
    const auto inForce = set < widest ? set : widest;
    kernelInstructionSet.store(inForce, std::memory_order_relaxed);
    return inForce;
}

const char* nameOf(InstructionSet set) noexcept
{
    switch (set)
    {
    case InstructionSet::plain:
        return "plain";
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::avx512:
        return "avx512";
    }
    return "?";
}

} // namespace tvrn
