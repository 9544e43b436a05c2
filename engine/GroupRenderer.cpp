#include "GroupRenderer.h"

#include "Transpose.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Window and gain of one grain's samples, independent of each other, so the compiler can do
// several samples at once; each sample's arithmetic is the same as on its own. Sample k has
// progress max(progressBase + k, 0).
TVRN_VECTOR_CLONES
void applyWindow(int count, float length, float grainGain, std::int32_t progressBase,
                 const float* __restrict output, float* __restrict windowed)
{
    for (int k = 0; k < count; ++k)
    {
        const auto progress = static_cast<float>(std::max(progressBase + k, 0));
        windowed[k] = Grain::window(progress, length) * output[k] * grainGain;
    }
}

// Most copies here are of a few samples, which cost less inline than as a library call.
void copySamples(const float* from, std::int64_t count, float* to) noexcept
{
    if (count > 16)
    {
        std::copy_n(from, count, to);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        to[i] = from[i];
}

// Grain::takeDue for size grains at once, sample after sample, each in its samples from from[g]
// to before to[g]; the inputs due in sample k go to due[k * stride + g], and those due up to it
// to dueUpTo[k * stride + g].
TVRN_VECTOR_CLONES
void takeDueInputs(int size, int count, const std::int32_t* __restrict from,
                   const std::int32_t* __restrict to, float* __restrict accumulator,
                   const float* __restrict speed, const std::int32_t* __restrict taking,
                   std::int32_t* __restrict due, std::int32_t* __restrict dueUpTo, int stride)
{
    std::int32_t sum[RefillPlan::maxGroup] = {};
    for (int k = 0; k < count; ++k)
        for (int g = 0; g < size; ++g)
        {
            // Outside its samples a grain moves on by nothing: its accumulator stays.
            const bool live = from[g] <= k && k < to[g];
            const std::int32_t inputs =
                Grain::takeDue(accumulator[g], live ? speed[g] : 0.0f, live ? taking[g] : 0);
            sum[g] += inputs;
            due[k * stride + g] = inputs;
            dueUpTo[k * stride + g] = sum[g];
        }
}

// The most inputs one grain takes in the queued samples: the accumulator stays below the top
// speed of 16 plus one, and the first sample of a grain also reads ahead ceil(1 / speed), at most
// 16. Room for the unconsumed inputs of its block goes in front.
constexpr int maxStagedInputs = GroupRenderer::maxSamples * 17 + 16 + Grain::inputBlockSize;

} // namespace

GroupRenderer::Scratch::Scratch()
    : runs(maxGrains), due(maxGrains * maxSamples), dueUpTo(maxGrains * maxSamples),
      dueBySample(maxGrains * maxSamples), dueUpToBySample(maxGrains * maxSamples),
      staged(maxGrains * maxStagedInputs), output(maxSamples + Grain::outputBlockSize)
{
}

void GroupRenderer::render(const Member* members, int size, int window,
                           const std::uint64_t* framesWritten, const tvrn::SampleReader& reader)
{
    Grain* group[maxGrains];
    std::int32_t from[maxGrains] = {}; // the grain's samples, from the first unrendered one
    std::int32_t to[maxGrains] = {};
    std::int32_t firstDue[maxGrains] = {};
    std::int32_t counts[maxGrains] = {};
    double positions[maxGrains];
    for (int g = 0; g < size; ++g)
    {
        group[g] = members[g].grain;
        from[g] = members[g].from;
        to[g] = std::max(members[g].to, from[g]);
        firstDue[g] = g * window + from[g];
        counts[g] = to[g] - from[g];
        positions[g] = *members[g].resamplerPosition;
    }

    // The inputs of every sample, sample by sample across the group so that the grains'
    // accumulators run side by side; then each grain's inputs of all its samples in one run, each
    // read as the buffer was at its sample.
    float accumulators[maxGrains] = {};
    float speeds[maxGrains] = {};
    std::int32_t taking[maxGrains] = {};
    for (int g = 0; g < size; ++g)
    {
        taking[g] = group[g]->settings.length > 0 ? 1 : 0;
        accumulators[g] = group[g]->inputAccumulator;
        speeds[g] = taking[g] != 0 ? std::abs(group[g]->settings.speed) : 0.0f;
    }
    std::int32_t* const dueBySample = scratch.dueBySample.data();
    std::int32_t* const dueUpToBySample = scratch.dueUpToBySample.data();
    takeDueInputs(size, window, from, to, accumulators, speeds, taking, dueBySample,
                  dueUpToBySample, maxGrains);
    for (int g = 0; g < size; ++g)
        group[g]->inputAccumulator = accumulators[g];
    std::int32_t* const due = scratch.due.data();
    std::int32_t* const dueUpTo = scratch.dueUpTo.data();
    tvrn::transposeToGrains<maxGrains>(dueBySample, due, size, window);
    tvrn::transposeToGrains<maxGrains>(dueUpToBySample, dueUpTo, size, window);

    tvrn::SampleRun* const runs = scratch.runs.data();
    for (int g = 0; g < size; ++g)
    {
        auto& settings = group[g]->settings;
        auto& run = runs[g];
        run.position = settings.position;
        run.destination = scratch.staged.data() + g * maxStagedInputs + Grain::inputBlockSize;
        run.count = counts[g] > 0 ? dueUpTo[firstDue[g] + counts[g] - 1] : 0;
        run.step = settings.speed >= 0.0f ? 1 : -1;
        run.channelMix = settings.channelMix;
        run.numSamples = counts[g];
        run.countOfSample = due + firstDue[g];
        run.framesWrittenOfSample = framesWritten + from[g];
        settings.position += std::int64_t{run.step} * run.count;
    }
    reader.readRuns(runs, static_cast<std::size_t>(size));

    RefillPlan plans[maxGrains];
    RefillPlan::planGroup(group, size, positions, dueUpTo, firstDue, counts, plans);

    float* const output = scratch.output.data();
    for (int g = 0; g < size; ++g)
    {
        // Each grain's blocks and resampler live apart from the others'; fetch the next grain's
        // while this one works.
        if (g + 1 < size)
        {
            const auto& next = *group[g + 1];
            __builtin_prefetch(next.outputBlock.data() + next.outputIndex);
            __builtin_prefetch(next.inputBlock.data());
            __builtin_prefetch(next.interpolator);
        }

        auto& grain = *group[g];
        const auto& settings = grain.settings;
        const int count = counts[g];
        float* const windowed = members[g].row + from[g];

        if (settings.length <= 0)
        {
            // Silent, but it still finishes so that it cannot hold its slot forever.
            grain.remaining -= count;
            std::fill_n(output, count, 0.0f);
            applyWindow(count, 1.0f, 0.0f, std::numeric_limits<int>::min() / 2, output, windowed);
            continue;
        }

        auto& position = *members[g].resamplerPosition;
        if (plans[g].regular)
            resampleInOneCall(grain, plans[g], position, runs[g].destination, runs[g].count, count,
                              output);
        else
            resampleByRefills(grain, position, runs[g].destination, due + firstDue[g], count,
                              output);

        const std::int32_t progressBase = settings.length - grain.remaining;
        grain.remaining -= count;
        applyWindow(count, static_cast<float>(settings.length), settings.gain, progressBase, output,
                    windowed);
    }
}

// A grain refills its output block when that is used up, with the inputs due by then, and each
// sample takes one output. When every refill makes outputs from inputs the grain has, the
// refills' outputs are one run of the resampler over one run of inputs, so a single call makes
// them all, and the samples take them in order after what the block still held.
void GroupRenderer::resampleInOneCall(Grain& grain, const RefillPlan& plan, double& position,
                                      float* inputs, std::int32_t numInputs, int count,
                                      float* output)
{
    const auto held = std::clamp<std::int64_t>(grain.outputCount - grain.outputIndex, 0, count);
    copySamples(grain.outputBlock.data() + grain.outputIndex, held, output);
    const std::int64_t available = grain.inputCount + numInputs;
    if (plan.produced == 0)
    {
        copySamples(inputs, numInputs, grain.inputBlock.data() + grain.inputCount);
        grain.inputCount = available;
        grain.outputIndex += count;
        return;
    }

    // The unconsumed inputs go in front of the new ones, where the reads left room.
    float* const stream = inputs - grain.inputCount;
    copySamples(grain.inputBlock.data(), grain.inputCount, stream);
    const int consumed =
        grain.interpolator->process(static_cast<double>(std::abs(grain.settings.speed)), stream,
                                    output + held, static_cast<int>(plan.produced));
    position = plan.position;

    // Leave the grain as the last refill and the samples after it would: what the block holds
    // from the next output to play on, and its first output, which a refill that makes none
    // leaves for the next sample.
    const auto unconsumed = std::max<std::int64_t>(available - consumed, 0);
    copySamples(stream + consumed, unconsumed, grain.inputBlock.data());
    grain.inputCount = unconsumed;
    const float* const last = output + held + plan.lastStart;
    grain.outputCount = plan.lastWanted;
    grain.outputIndex = count - plan.lastSample;
    grain.outputBlock[0] = last[0];
    copySamples(last + grain.outputIndex, grain.outputCount - grain.outputIndex,
                grain.outputBlock.data() + grain.outputIndex);
}

// The same refill by refill, for the rare samples that take a stale output or a repeated input.
// Between refills the inputs only wait and the outputs follow each other, so both move in runs.
void GroupRenderer::resampleByRefills(Grain& grain, double& position, const float* inputs,
                                      const std::int32_t* due, int count, float* output)
{
    const auto speedRatio = static_cast<double>(std::abs(grain.settings.speed));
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
        taken += due[k];
        if (grain.needsRefill())
        {
            append();
            const int consumed = grain.refill();
            position = position + static_cast<double>(grain.outputCount) * speedRatio -
                       static_cast<double>(consumed);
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
            taken += due[k + i];
        k += run;
    }
    append();
}
