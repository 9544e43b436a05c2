#pragma once

#include "SampleReader.h"
#include "WriteLog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads batches of runs from the recording buffer, each read seeing the buffer as it was after
// its sample's write, balanced between the first two channels. What it must equal: readFrame
// right after that write, read by read. It reads sample by sample at each sample's view of the
// buffer, or hands a run that fits to the AVX2 kernel where the instruction set allows.
class RunReader
{
public:
    RunReader();

    // The loop is channelSamples as the buffer keeps them: capacity loop slots, then the tail.
    void read(const std::vector<std::vector<float>>& channelSamples, std::int32_t capacity,
              const WriteLog& log, const WriteLog::Head& head, const tvrn::SampleRun* runs,
              std::size_t numRuns);

private:
    template <bool mono, bool past>
    void readRuns(const std::vector<std::vector<float>>& channelSamples, std::int32_t capacity,
                  const WriteLog& log, const WriteLog::Head& head, const tvrn::SampleRun* runs,
                  std::size_t numRuns);

    // For the kernel: per sample of a run how many writes its view lies after the run's first
    // one, per such offset how many samples lie at or below it, and per sample the reads before
    // it.
    std::vector<std::int32_t> sampleOffsets;
    std::vector<std::int32_t> samplesUpTo;
    std::vector<std::int32_t> readsBefore;
};
