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
