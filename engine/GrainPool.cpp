#include "GrainPool.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Window, gain, pan and the granulator gain of every grain, independent of each other, so the
// compiler can do several grains at once; each grain's arithmetic is the same as on its own.
TVRN_VECTOR_CLONES
void windowAndPan(std::int32_t begin, std::int32_t end, float gain, const float* __restrict output,
                  const float* __restrict progress, const float* __restrict length,
                  const float* __restrict grainGain, const float* __restrict pan,
                  float* __restrict left, float* __restrict right)
{
    for (std::int32_t j = begin; j < end; ++j)
    {
        const float y = Grain::window(progress[j], length[j]) * output[j] * grainGain[j];
        const float p = pan[j];
        left[j] = (y + p * (0.0f - y)) * gain;
        right[j] = (y + (1.0f - p) * (0.0f - y)) * gain;
    }
}
} // namespace

GrainPool::Scratch::Scratch(std::size_t numGrains)
    : runs(numGrains), refills(numGrains), output(numGrains), progress(numGrains),
      length(numGrains), gain(numGrains), pan(numGrains), left(numGrains), right(numGrains)
{
}

GrainPool::GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory)
    : scratch(static_cast<std::size_t>(std::max(numGrains, 0))), queuedGains(maxQueued),
      queuedFramesWritten(maxQueued), queuedStreamSums(maxQueued * streamSums.size())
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

    // The slot may hold a finished grain whose last samples are still queued.
    renderQueued();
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
    fewestRemaining = std::min(fewestRemaining, grain.remaining);
}

void GrainPool::render(float gain)
{
    startQueue();
    queue(gain, tvrn::SampleRun::now);
    renderQueued();
    std::copy_n(queuedSums(0), streamSums.size(), streamSums.begin());
}

void GrainPool::startQueue()
{
    renderQueued();
    numQueued = 0;
    numRendered = 0;
}

void GrainPool::queue(float gain, std::uint64_t framesWritten)
{
    if (numQueued == maxQueued)
        startQueue();

    // Compaction before this sample changes the order of the grains only when one finished.
    if (fewestRemaining - (numQueued - numRendered) < 1)
    {
        renderQueued();
        compact();
        fewestRemaining = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t j = 0; j <= lastActive; ++j)
            fewestRemaining = std::min(fewestRemaining, grains[static_cast<std::size_t>(j)].remaining);
    }

    const auto index = static_cast<std::size_t>(numQueued);
    queuedGains[index] = gain;
    queuedFramesWritten[index] = framesWritten;
    std::fill_n(queuedStreamSums.begin() + static_cast<std::ptrdiff_t>(index * streamSums.size()),
                streamSums.size(), 0.0f);
    ++numQueued;

    // A reader that only knows the buffer as it is must be read at once.
    if (!sampleReader.readsThePast())
        renderQueued();
}

void GrainPool::renderQueued()
{
    if (numRendered == numQueued)
        return;

    // Nothing a grain reads depends on another grain, so the reads of a group of grains go to
    // the reader at once. The groups are small enough for their grains to stay in the cache
    // through all the queued samples. For each sample the groups add to the sums in slot order,
    // so every sum takes its terms in the same order as grain after grain, sample after sample.
    constexpr std::int32_t groupSize = 32;
    const std::int32_t numActive = lastActive + 1;
    for (std::int32_t begin = 0; begin < numActive; begin += groupSize)
        renderGroup(begin, std::min(begin + groupSize, numActive), numRendered, numQueued);

    fewestRemaining -= numQueued - numRendered;
    numRendered = numQueued;
}

void GrainPool::renderGroup(std::int32_t begin, std::int32_t end, int firstSample, int endSample)
{
    for (int k = firstSample; k < endSample; ++k)
    {
        const auto sample = static_cast<std::size_t>(k);
        takeInputsAndOutputs(begin, end, queuedFramesWritten[sample]);
        sampleReader.readRuns(scratch.runs.data(), numRuns);

        for (std::size_t r = 0; r < numRefills; ++r)
        {
            const auto slot = static_cast<std::size_t>(scratch.refills[r]);
            auto& grain = grains[slot];
            grain.refill();
            scratch.output[slot] = grain.takeOutput();
        }

        windowAndPan(begin, end, queuedGains[sample], scratch.output.data(),
                     scratch.progress.data(), scratch.length.data(), scratch.gain.data(),
                     scratch.pan.data(), scratch.left.data(), scratch.right.data());

        float* const sums = queuedStreamSums.data() + sample * streamSums.size();
        for (std::int32_t j = begin; j < end; ++j)
        {
            const auto slot = static_cast<std::size_t>(j);
            const auto s = static_cast<std::size_t>(grainStream[slot]);
            sums[2 * s] += scratch.left[slot];
            sums[2 * s + 1] += scratch.right[slot];
        }
    }
}

void GrainPool::takeInputsAndOutputs(std::int32_t begin, std::int32_t end,
                                     std::uint64_t framesWritten)
{
    // Takes each grain's inputs and, unless its output block is used up, its output; the grains
    // whose block is used up get theirs after the reads and the refill. Every grain has a run,
    // empty when it reads nothing: where a run goes must not wait for the previous grain's
    // arithmetic.
    std::size_t refills = 0;
    auto* const __restrict runList = scratch.runs.data();
    auto* const __restrict refillList = scratch.refills.data();
    float* const __restrict outputs = scratch.output.data();
    float* const __restrict progresses = scratch.progress.data();
    float* const __restrict lengths = scratch.length.data();
    float* const __restrict gains = scratch.gain.data();
    float* const __restrict pans = scratch.pan.data();
    for (std::int32_t j = begin; j < end; ++j)
    {
        const auto slot = static_cast<std::size_t>(j);
        auto& grain = grains[slot];
        auto& run = runList[j - begin];
        run.framesWritten = framesWritten;
        pans[slot] = grain.settings.pan;

        if (grain.settings.length <= 0)
        {
            // Silent, but it still finishes so that it cannot hold its slot forever.
            run.count = 0;
            --grain.remaining;
            outputs[slot] = 0.0f;
            progresses[slot] = 0.0f;
            lengths[slot] = 1.0f;
            gains[slot] = 0.0f;
            continue;
        }

        grain.takeInputs(run);

        refillList[refills] = j;
        refills += grain.needsRefill() ? 1 : 0;

        outputs[slot] = grain.outputBlock[static_cast<std::size_t>(grain.outputIndex) &
                                          (Grain::outputBlockSize - 1)];
        ++grain.outputIndex;
        progresses[slot] = static_cast<float>(grain.countDown());
        lengths[slot] = static_cast<float>(grain.settings.length);
        gains[slot] = grain.settings.gain;
    }
    numRuns = static_cast<std::size_t>(end - begin);
    numRefills = refills;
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
