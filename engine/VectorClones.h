#pragma once

// Marks a function whose loops the compiler vectorises: on x86-64 it is built once more for AVX2
// and the loader picks the build the processor can run, so the plug-in still runs on any x86-64.
// Vectorising only spreads independent per-element arithmetic over lanes, so every result keeps
// its bits. Sanitizer builds go without: the loader runs the picking function before a
// sanitizer's runtime is up, and an instrumented one crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) &&                              \
    !defined(TVRN_NO_VECTOR_CLONES)
#define TVRN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TVRN_VECTOR_CLONES
#endif

// Hand-written AVX2 code, for functions marked target("avx2") and called only where
// avx2AtRunTime says so; left out wherever the clones are.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TVRN_NO_VECTOR_CLONES)
#define TVRN_AVX2_AT_RUN_TIME 1
#include <immintrin.h>
// For small helpers of such functions.
#define TVRN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
inline bool processorHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
inline const bool avx2AtRunTime = processorHasAvx2();
#else
#define TVRN_AVX2_AT_RUN_TIME 0
#endif
