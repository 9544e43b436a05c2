#include "GrainPool.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace
{
// Window, gain, pan and the granulator gain of one grain's samples, independent of each other, so
// the compiler can do several samples at once; each sample's arithmetic is the same as on its
// own. Sample k has progress max(progressBase + k, 0). Adds the shares to the grain's stream sums.
TVRN_VECTOR_CLONES
void addWindowedAndPanned(int count, float length, float grainGain, float pan,
                          std::int32_t progressBase, const float* __restrict gains,
                          const float* __restrict output, float* __restrict left,
                          float* __restrict right)
{
    for (int k = 0; k < count; ++k)
    {
        const auto progress = static_cast<float>(std::max(progressBase + k, 0));
        const float y = Grain::window(progress, length) * output[k] * grainGain;
        left[k] += (y + pan * (0.0f - y)) * gains[k];
        right[k] += (y + (1.0f - pan) * (0.0f - y)) * gains[k];
    }
}

// Grain::takeDue for size grains at once, sample after sample; due inputs go to
// due[k * stride + g].
TVRN_VECTOR_CLONES
void takeDueInputs(int size, int count, float* __restrict accumulator,
                   const float* __restrict speed, const std::int32_t* __restrict taking,
                   std::int32_t* __restrict due, int stride)
{
    for (int k = 0; k < count; ++k)
        for (int g = 0; g < size; ++g)
            due[k * stride + g] = Grain::takeDue(accumulator[g], speed[g], taking[g]);
}

// The most inputs one grain takes in the queued samples: the accumulator stays below the top
// speed of 16 plus one, and the first sample of a grain also reads ahead ceil(1 / speed), at most
// 16.
constexpr int maxStagedInputs = GrainPool::maxQueued * 17 + 16;
} // namespace

GrainPool::Scratch::Scratch()
    : runs(groupSize), due(groupSize * maxQueued), dueBySample(groupSize * maxQueued),
      staged(groupSize * maxStagedInputs), output(maxQueued)
{
}

GrainPool::GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory)
    : queuedGains(maxQueued), queuedFramesWritten(maxQueued),
      queuedStreamSums(maxQueued * streamSums.size())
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
    for (std::size_t i = 0; i < streamSums.size(); ++i)
        streamSums[i] = queuedSum(0, i);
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
            fewestRemaining =
                std::min(fewestRemaining, grains[static_cast<std::size_t>(j)].remaining);
    }

    const auto index = static_cast<std::size_t>(numQueued);
    queuedGains[index] = gain;
    queuedFramesWritten[index] = framesWritten;
    for (std::size_t i = 0; i < streamSums.size(); ++i)
        queuedStreamSums[i * maxQueued + index] = 0.0f;
    ++numQueued;

    // A reader that only knows the buffer as it is must be read at once.
    if (!sampleReader.readsThePast())
        renderQueued();
}

void GrainPool::renderQueued()
{
    if (numRendered == numQueued)
        return;

    // Nothing a grain does depends on another grain, so each grain works through all queued
    // samples at once. Grain after grain in slot order, every sum still takes its terms in the
    // same order as grain by grain, sample by sample.
    const std::int32_t numActive = lastActive + 1;
    for (std::int32_t begin = 0; begin < numActive; begin += groupSize)
        renderGroup(begin, std::min(begin + groupSize, numActive), numRendered, numQueued);

    fewestRemaining -= numQueued - numRendered;
    numRendered = numQueued;
}

void GrainPool::renderGroup(std::int32_t begin, std::int32_t end, int firstSample, int endSample)
{
    const int count = endSample - firstSample;
    const int size = end - begin;
    Grain* const group = grains.data() + begin;

    // The inputs of every sample, sample by sample across the group so that the grains'
    // accumulators run side by side; then each grain's inputs of all samples in one run, each
    // read as the buffer was at its sample.
    float accumulators[groupSize];
    float speeds[groupSize];
    std::int32_t taking[groupSize];
    for (int g = 0; g < size; ++g)
    {
        taking[g] = group[g].settings.length > 0 ? 1 : 0;
        accumulators[g] = group[g].inputAccumulator;
        speeds[g] = taking[g] != 0 ? std::abs(group[g].settings.speed) : 0.0f;
    }
    std::int32_t* const dueBySample = scratch.dueBySample.data();
    ::takeDueInputs(size, count, accumulators, speeds, taking, dueBySample, groupSize);
    std::int32_t* const due = scratch.due.data();
    for (int g = 0; g < size; ++g)
    {
        group[g].inputAccumulator = accumulators[g];
        for (int k = 0; k < count; ++k)
            due[g * count + k] = dueBySample[k * groupSize + g];
    }

    tvrn::SampleRun* const runs = scratch.runs.data();
    float* destination = scratch.staged.data();
    for (int g = 0; g < size; ++g)
    {
        auto& settings = group[g].settings;
        auto& run = runs[g];
        run.position = settings.position;
        run.destination = destination;
        run.count = std::accumulate(due + g * count, due + (g + 1) * count, 0);
        destination += run.count;
        run.step = settings.speed >= 0.0f ? 1 : -1;
        run.channelMix = settings.channelMix;
        run.numSamples = count;
        run.countOfSample = due + g * count;
        run.framesWrittenOfSample = queuedFramesWritten.data() + firstSample;
        settings.position += std::int64_t{run.step} * run.count;
    }
    sampleReader.readRuns(runs, static_cast<std::size_t>(size));

    // Then each grain as on its own, sample by sample: it refills its output block when that is
    // used up, with the inputs of every sample so far, and takes one output per sample. Between
    // refills the inputs only wait and the outputs follow each other, so both move in runs.
    float* const output = scratch.output.data();
    const float* const gains = queuedGains.data() + firstSample;
    for (int g = 0; g < size; ++g)
    {
        auto& grain = group[g];
        const auto& settings = grain.settings;
        const auto stream =
            static_cast<std::size_t>(grainStream[static_cast<std::size_t>(begin + g)]);
        float* const left = queuedStreamSums.data() + 2 * stream * maxQueued + firstSample;
        float* const right = left + maxQueued;

        if (settings.length <= 0)
        {
            // Silent, but it still finishes so that it cannot hold its slot forever.
            grain.remaining -= count;
            std::fill_n(output, count, 0.0f);
            addWindowedAndPanned(count, 1.0f, 0.0f, settings.pan,
                                 std::numeric_limits<int>::min() / 2, gains, output, left, right);
            continue;
        }

        const float* const inputs = runs[g].destination;
        const std::int32_t* const dueOf = due + g * count;
        std::int32_t taken = 0;    // inputs due up to the current sample
        std::int32_t appended = 0; // of those, the ones moved into the input block
        const auto append = [&]
        {
            float* const block = grain.inputBlock.data() + grain.inputCount;
            for (std::int32_t i = appended; i < taken; ++i)
                block[i - appended] = inputs[i];
            grain.inputCount += taken - appended;
            appended = taken;
        };

        for (int k = 0; k < count;)
        {
            taken += dueOf[k];
            if (grain.needsRefill())
            {
                append();
                grain.refill();
            }
            const auto available = grain.outputCount - grain.outputIndex;
            if (available <= 0)
            {
                // An empty refill: the sample takes what the block held before.
                output[k++] = grain.takeOutput();
                continue;
            }
            const auto run = static_cast<int>(std::min<std::int64_t>(available, count - k));
            const float* const block = grain.outputBlock.data() + grain.outputIndex;
            for (int i = 0; i < run; ++i)
                output[k + i] = block[i];
            grain.outputIndex += run;
            for (int i = 1; i < run; ++i)
                taken += dueOf[k + i];
            k += run;
        }
        append();

        const std::int32_t progressBase = settings.length - grain.remaining;
        grain.remaining -= count;
        addWindowedAndPanned(count, static_cast<float>(settings.length), settings.gain,
                             settings.pan, progressBase, gains, output, left, right);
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
