#include "Grain.h"

#include "GrainPool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

Grain::Grain() : inputBlock(inputBlockSize, 0.0f), outputBlock(outputBlockSize, 0.0f) {}

float Grain::getNextSample(const GrainPool& pool)
{
    tvrn::SampleRun run;
    if (takeInputs(run))
        pool.sampleReader.readRuns(&run, 1);

    if (settings.length <= 0)
    {
        // Silent, but it still finishes so that it cannot hold its slot forever.
        --remaining;
        return 0.0f;
    }

    if (needsRefill())
        refill();
    const float x = takeOutput();
    const auto progress = static_cast<float>(countDown());
    return window(progress, static_cast<float>(settings.length)) * x * settings.gain;
}

int Grain::refill()
{
    const float speed = std::abs(settings.speed);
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
    return consumed;
}
