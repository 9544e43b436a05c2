#pragma once

#include "Grain.h"
#include "GrainSettings.h"
#include "Interpolator.h"
#include "SampleReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The grain voices, with the active ones packed at the front, and per-stream stereo sums of their
// output. Allocates only in its constructor.
class GrainPool
{
public:
    GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory);

    // Starts one grain from a stream's template unless the pool is full or limit grains are
    // already counted.
    void spawn(const GrainSettings& settings, int streamIndex, int grainCountLimit);

    // Renders one output sample of every active grain into streamSums, scaled by gain.
    void render(float gain);

    // Moves the finished grains behind the active ones.
    void compact();

    // Reads one mixed sample of the recording buffer; installed by the owner.
    tvrn::SampleReader sampleReader;
    // Per slot, the stream that started its grain.
    std::vector<std::int8_t> grainStream;
    // Last slot of the packed range; -1 when empty.
    std::int32_t lastActive = -1;
    // One resampler per slot, in slot order; the grains point into it.
    std::vector<std::unique_ptr<tvrn::Interpolator>> interpolators;
    std::vector<Grain> grains;
    // Stream s sums into 2s (left) and 2s + 1 (right).
    std::array<float, 32> streamSums{};

private:
    void dropFinishedFromEnd();
};
