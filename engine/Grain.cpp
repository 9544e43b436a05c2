#include "Grain.h"

#include "GrainPool.h"

#include <cstddef>

#include <juce_dsp/maths/juce_FastMathApproximations.h>

#include <algorithm>
#include <cmath>

Grain::Grain() : inputBlock(inputBlockSize, 0.0f), outputBlock(outputBlockSize, 0.0f) {}

float Grain::getNextSample(const GrainPool& pool)
{
    const std::int32_t length = settings.length;
    if (length <= 0)
    {
        // Silent, but it still finishes so that it cannot hold its slot forever.
        --remaining;
        return 0.0f;
    }

    const float speed = std::abs(settings.speed);
    const std::int64_t step = settings.speed >= 0.0f ? 1 : -1;

    inputAccumulator += speed;
    while (inputAccumulator > 0.0f)
    {
        inputBlock[static_cast<std::size_t>(inputCount)] =
            pool.sampleReader(settings.position, settings.channelMix);
        ++inputCount;
        inputAccumulator -= 1.0f;
        settings.position += step;
    }

    if (outputIndex >= outputCount)
    {
        const auto wanted = static_cast<int>(static_cast<float>(inputCount) / speed);

        // The float quotient can round up to one output more than the inputs cover, and the
        // resampler then takes one input beyond them. Have it repeat the newest input instead of
        // stale data, and keep the count from going negative.
        inputBlock[static_cast<std::size_t>(inputCount)] =
            inputCount > 0 ? inputBlock[static_cast<std::size_t>(inputCount - 1)] : 0.0f;

        const int consumed = interpolator->process(static_cast<double>(speed), inputBlock.data(),
                                                   outputBlock.data(), wanted);
        const auto unconsumed = std::max<std::int64_t>(inputCount - consumed, 0);
        if (consumed > 0 && unconsumed > 0)
            std::copy(inputBlock.begin() + consumed, inputBlock.begin() + consumed + unconsumed,
                      inputBlock.begin());
        inputCount = unconsumed;
        outputCount = wanted;
        outputIndex = 0;
    }

    const float x = outputBlock[static_cast<std::size_t>(outputIndex % outputBlockSize)];
    ++outputIndex;

    const std::int32_t progress = std::max(length - remaining, 0);
    --remaining;

    constexpr float pi = 3.1415927f;
    const float window = juce::dsp::FastMathApproximations::sin(pi * static_cast<float>(progress) /
                                                                static_cast<float>(length));

    return window * x * settings.gain;
}
