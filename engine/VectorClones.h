#pragma once

// Marks a function whose loops the compiler vectorises: on x86-64 it is built once more for AVX2
// and once for AVX-512 (x86-64-v4), and the loader picks the build the processor can run, so the
// plug-in still runs on any x86-64.
// Vectorising only spreads independent per-element arithmetic over lanes, so every result keeps
// its bits. Sanitizer builds go without: the loader runs the picking function before a
// sanitizer's runtime is up, and an instrumented one crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) &&                              \
    !defined(TVRN_NO_VECTOR_CLONES)
#define TVRN_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define TVRN_VECTOR_CLONES
#endif

// Hand-written AVX2 and AVX-512 code, for functions marked with their target and called only
// where avx2AtRunTime or avx512AtRunTime says so; left out wherever the clones are.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TVRN_NO_VECTOR_CLONES)
#define TVRN_AVX2_AT_RUN_TIME 1
#include <immintrin.h>
// For small helpers of such functions, and of the AVX-512 ones that build on them.
#define TVRN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define TVRN_AVX512 "avx2,avx512f,avx512vl"
#define TVRN_AVX512_INLINE __attribute__((target(TVRN_AVX512), always_inline)) inline
inline const bool avx2AtRunTime = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
inline const bool avx512AtRunTime = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}();
#else
#define TVRN_AVX2_AT_RUN_TIME 0
#endif
