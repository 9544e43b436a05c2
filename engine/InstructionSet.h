#pragma once

// Which vector instructions the hand-written kernels use. Builds for x86-64 with GCC or clang
// carry AVX2 and AVX-512 kernels beside the plain code and choose among them at run time, so the
// plug-in still runs on any x86-64; sanitizer builds (TVRN_NO_VECTOR_CLONES) carry the plain code
// only. Every kernel computes exactly what the plain code does, bit for bit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TVRN_NO_VECTOR_CLONES)
#define TVRN_VECTOR_KERNELS 1
#else
#define TVRN_VECTOR_KERNELS 0
#endif

#include <atomic>

namespace tvrn
{

enum class InstructionSet
{
    plain,
    avx2,
    avx512 // with AVX2 and the 256-bit forms (AVX-512F and VL)
};

// The widest set that both this build and the processor have.
InstructionSet widestInstructionSet() noexcept;

// The set the kernels use: the widest, unless capped by useInstructionSet. Read where a kernel is
// chosen; one relaxed load.
inline std::atomic<InstructionSet> kernelInstructionSet{widestInstructionSet()};

inline InstructionSet instructionSet() noexcept
{
    return kernelInstructionSet.load(std::memory_order_relaxed);
}

// Caps the kernels at set for the whole process, so that tests and benchmarks can run each set the
// machine has; returns the set now in force, which is narrower where the machine lacks set. Not
// meant to be called while another thread processes audio.
InstructionSet useInstructionSet(InstructionSet set) noexcept;

// The name of a set, for test names and messages.
const char* nameOf(InstructionSet set) noexcept;

} // namespace tvrn
