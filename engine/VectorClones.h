#pragma once

// Marks a function whose loops the compiler vectorises: on x86-64 it is built once more for AVX2
// and the loader picks the build the processor can run, so the plug-in still runs on any x86-64.
// Vectorising only spreads independent per-element arithmetic over lanes, so every result keeps
// its bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define TVRN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#elif defined(__x86_64__) && defined(__clang__) && defined(__linux__)
#define TVRN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TVRN_VECTOR_CLONES
#endif
