#pragma once

#include "GrainSettings.h"
#include "Interpolator.h"

#include <cstdint>
#include <vector>

class GrainPool;

// One grain voice: reads the recording buffer through the pool's reader, resamples it to the
// output rate and shapes it with a half-sine window.
class Grain
{
public:
    // 128 inputs cover the slowest speed of 1/16 over a 2048-sample output block.
    static constexpr int inputBlockSize = 128;
    static constexpr int outputBlockSize = 2048;

    Grain();

    // The next windowed, gain-scaled output sample; counts remaining down.
    float getNextSample(const GrainPool& pool);

    GrainSettings settings;
    // Output samples left; the grain is active while this is 1 or more.
    std::int32_t remaining = 0;
    // The slot's resampler, owned by the pool.
    tvrn::Interpolator* interpolator = nullptr;
    // Input samples due but not yet read.
    float inputAccumulator = 0.0f;
    // The blocks are vectors so that exchanging two grains exchanges storage, not samples.
    std::vector<float> inputBlock;
    std::int64_t inputCount = 0;
    std::vector<float> outputBlock;
    std::int64_t outputIndex = 0;
    std::int64_t outputCount = 0;
};
