#pragma once

// Reads of a run eight at a time with AVX2: what the run reader hands the runs to that fit. Each
// read must give exactly what the sample-by-sample read at its view gives (BufferView.h).

#include "BufferView.h"
#include "Intrinsics.h"
#include "SampleReader.h"

#include <cstdint>

namespace tvrn::view
{

// Longest runs, and most samples in a run, read eight at a time.
constexpr std::int32_t maxReadsInEights = 4096;

#if TVRN_VECTOR_KERNELS
struct RunStart
{
    View view;
    std::int32_t slot;
    std::int32_t slotRemainder;
    std::int32_t wrappedAtOrBeforeHead; // atOrBeforeHead once the write slot has wrapped
};

// What the runs of a batch that share their samples' write counts (a grain pool's runs do) have
// in common: their first view, and per sample how many writes its view lies after that one.
struct SharedSamples
{
    const std::uint64_t* framesWrittenOfSample = nullptr;
    std::int32_t numSamples = 0;
    bool stepByStep = false;
    RunStart start{};
    // The buffer as it is, for batches that read nothing of the past.
    bool nowReady = false;
    RunStart now{};
};

// Where readRunInEights keeps what it works out: per sample of shared its offset, per offset
// below the first view's lag how many of those samples are at or below it, and per sample of a
// run the reads before it.
struct SpreadScratch
{
    std::int32_t* sampleOffsets;
    std::int32_t* samplesUpTo;
    std::int32_t* readsBefore;
};

// Reads a run through the kernel after working out how its reads spread over its samples' views.
// A run of at least two reads, no more than the loop's length or maxReadsInEights, in a loop and
// tail longer than the log reaches and below 2^24 slots.
template <bool mono, bool past>
__attribute__((target(TVRN_AVX2))) void
readRunInEights(const Sources& s, const WriteLog::Head& head, Cursor cursor,
                const tvrn::SampleRun& run, SharedSamples& shared, const SpreadScratch& scratch);
#endif

} // namespace tvrn::view
