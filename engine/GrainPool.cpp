#include "GrainPool.h"

#include <cmath>
#include <utility>

GrainPool::GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory)
{
    const auto count = static_cast<std::size_t>(numGrains);
    interpolators.reserve(count);
    grains.resize(count);
    for (auto& grain : grains)
    {
        interpolators.push_back(factory());
        grain.interpolator = interpolators.back().get();
    }
    grainStream.assign(count, 0);
}

void GrainPool::spawn(const GrainSettings& settings, int streamIndex, int grainCountLimit)
{
    // Grains that finished since the last compaction still count.
    if (lastActive + 1 >= grainCountLimit || lastActive >= static_cast<int>(grains.size()) - 1)
        return;

    ++lastActive;
    auto& grain = grains[static_cast<std::size_t>(lastActive)];

    // Outside the speed range the slot stays finished; the next compaction reclaims it.
    if (std::abs(settings.speed) <= 16.0f)
    {
        grain.settings = settings;
        auto& speed = grain.settings.speed;
        if (-0.0625f < speed && speed < 0.0625f)
            speed = speed < 0.0f ? -0.0625f : 0.0625f;

        const float absSpeed = std::abs(speed);
        grain.remaining = static_cast<std::int32_t>(grain.interpolator->latency() / absSpeed) + 1 +
                          grain.settings.length;
        // Read ahead so that the first refill has input to work on.
        grain.inputAccumulator = std::ceil(1.0f / absSpeed);
        grain.inputCount = 0;
        grain.outputIndex = 0;
        grain.outputCount = 0;
        grain.interpolator->reset();
    }

    grainStream[static_cast<std::size_t>(lastActive)] = static_cast<std::int8_t>(streamIndex);
}

void GrainPool::render(float gain)
{
    compact();
    streamSums.fill(0.0f);

    for (std::int32_t j = 0; j <= lastActive; ++j)
    {
        const auto slot = static_cast<std::size_t>(j);
        const auto s = static_cast<std::size_t>(grainStream[slot]);
        auto& grain = grains[slot];
        const float y = grain.getNextSample(*this);
        const float p = grain.settings.pan;
        streamSums[2 * s] += (y + p * (0.0f - y)) * gain;
        streamSums[2 * s + 1] += (y + (1.0f - p) * (0.0f - y)) * gain;
    }
}

void GrainPool::compact()
{
    dropFinishedFromEnd();
    for (std::int32_t j = 0; j < lastActive; ++j)
    {
        const auto slot = static_cast<std::size_t>(j);
        if (grains[slot].remaining >= 1)
            continue;

        const auto last = static_cast<std::size_t>(lastActive);
        std::swap(grains[slot], grains[last]);
        std::swap(grainStream[slot], grainStream[last]);
        dropFinishedFromEnd();
    }
}

void GrainPool::dropFinishedFromEnd()
{
    while (lastActive >= 0 && grains[static_cast<std::size_t>(lastActive)].remaining < 1)
        --lastActive;
}
