#pragma once

#include "GrainSettings.h"
#include "Interpolator.h"
#include "SampleReader.h"

#include <juce_dsp/maths/juce_FastMathApproximations.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

    // The steps of getNextSample; the pool takes takeDue, refill and takeOutput for runs of
    // samples. takeInputs moves the position past the inputs due in this sample and describes
    // their reads in run; it returns false when none are due (always for a grain without length).
    // Once they are read, a grain whose output block is used up refills it, takes its next output
    // and counts down, which gives the progress that shapes that output.
    bool takeInputs(tvrn::SampleRun& run) noexcept
    {
        const std::int32_t count =
            settings.length > 0 ? takeDue(inputAccumulator, std::abs(settings.speed), 1) : 0;
        const std::int32_t step = settings.speed >= 0.0f ? 1 : -1;
        run.position = settings.position;
        run.destination = inputBlock.data() + inputCount;
        run.count = count;
        run.step = step;
        run.channelMix = settings.channelMix;
        settings.position += std::int64_t{step} * count;
        inputCount += count;
        return count > 0;
    }

    // Moves an input accumulator on by a speed magnitude past the inputs due in one output sample
    // and returns their number. A grain without length passes speed 0 and taking 0: nothing is
    // due and its accumulator stays.
    static std::int32_t takeDue(float& accumulator, float speed, std::int32_t taking) noexcept
    {
        // Inputs are due while the accumulator stays above 0 after taking one from it, so
        // ceil(accumulator) of them (none when it is 0 or less). Taking them one at a time
        // subtracts exactly until the last subtraction, whose exact result is the accumulator
        // minus their number; so one subtraction rounds the same way, without a loop whose
        // length the branch predictor would have to guess.
        const float accumulated = accumulator + speed;
        // ceil without a library call; the accumulator stays far below 2^23.
        const auto whole = static_cast<std::int32_t>(accumulated);
        const std::int32_t due =
            taking * (accumulated > 0.0f) *
            (whole + static_cast<std::int32_t>(static_cast<float>(whole) < accumulated));
        accumulator = accumulated - static_cast<float>(due);
        return due;
    }

    bool needsRefill() const noexcept { return outputIndex >= outputCount; }
    // Returns the number of inputs the resampler consumed.
    int refill();
    float takeOutput() noexcept
    {
        const float x = outputBlock[static_cast<std::size_t>(outputIndex % outputBlockSize)];
        ++outputIndex;
        return x;
    }
    std::int32_t countDown() noexcept
    {
        const std::int32_t progress = std::max(settings.length - remaining, 0);
        --remaining;
        return progress;
    }

    // The half-sine window at progress out of length, with the fast sine approximation.
    static float window(float progress, float length) noexcept
    {
        constexpr float pi = 3.1415927f;
        return juce::dsp::FastMathApproximations::sin(pi * progress / length);
    }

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
