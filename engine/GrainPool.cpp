#include "GrainPool.h"

#include "VectorClones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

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

// Pans windowed samples and adds them, scaled by each sample's granulator gain, to a stream's
// sums.
TVRN_VECTOR_CLONES
void addPanned(int count, float pan, const float* __restrict gains,
               const float* __restrict windowed, float* __restrict left, float* __restrict right)
{
    for (int k = 0; k < count; ++k)
    {
        const float y = windowed[k];
        left[k] += (y + pan * (0.0f - y)) * gains[k];
        right[k] += (y + (1.0f - pan) * (0.0f - y)) * gains[k];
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
    std::int32_t sum[GrainPool::groupSize] = {};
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

#if TVRN_AVX2_AT_RUN_TIME
// Eight grains' values of eight samples, from rows of samples to rows of grains.
__attribute__((target("avx2"))) void transposeEight(const std::int32_t* bySample, int stride,
                                                    std::int32_t* byGrain, int count)
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bySample + i * stride));
    __m256i t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    const __m256i u[8] = {
        _mm256_unpacklo_epi64(t[0], t[2]), _mm256_unpackhi_epi64(t[0], t[2]),
        _mm256_unpacklo_epi64(t[1], t[3]), _mm256_unpackhi_epi64(t[1], t[3]),
        _mm256_unpacklo_epi64(t[4], t[6]), _mm256_unpackhi_epi64(t[4], t[6]),
        _mm256_unpacklo_epi64(t[5], t[7]), _mm256_unpackhi_epi64(t[5], t[7]),
    };
    for (int j = 0; j < 4; ++j)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byGrain + j * count),
                            _mm256_permute2x128_si256(u[j], u[j + 4], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byGrain + (j + 4) * count),
                            _mm256_permute2x128_si256(u[j], u[j + 4], 0x31));
    }
}
#endif

// A group's values from rows of samples (stride groupSize) to rows of count samples per grain.
void transposeToGrains(const std::int32_t* bySample, std::int32_t* byGrain, int size, int count)
{
    constexpr int stride = GrainPool::groupSize;
    int done = 0;
#if TVRN_AVX2_AT_RUN_TIME
    if (avx2AtRunTime)
    {
        // Whole blocks of eight grains and eight samples; rows of grains beyond size are scratch.
        done = count / 8 * 8;
        for (int g = 0; g < size; g += 8)
            for (int k = 0; k < done; k += 8)
                transposeEight(bySample + k * stride + g, stride, byGrain + g * count + k, count);
    }
#endif
    for (int g = 0; g < size; ++g)
        for (int k = done; k < count; ++k)
            byGrain[g * count + k] = bySample[k * stride + g];
}

// The most inputs one grain takes in the queued samples: the accumulator stays below the top
// speed of 16 plus one, and the first sample of a grain also reads ahead ceil(1 / speed), at most
// 16. Room for the unconsumed inputs of its block goes in front.
constexpr int maxStagedInputs = GrainPool::maxQueued * 17 + 16 + Grain::inputBlockSize;

} // namespace

GrainPool::Scratch::Scratch()
    : runs(groupSize), due(groupSize * maxQueued), dueUpTo(groupSize * maxQueued),
      dueBySample(groupSize * maxQueued), dueUpToBySample(groupSize * maxQueued),
      staged(groupSize * maxStagedInputs), output(maxQueued + Grain::outputBlockSize)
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

    scratch.slots.assign(count, 0);
    recordOfSlot.resize(count);
    std::iota(recordOfSlot.begin(), recordOfSlot.end(), 0);
    resamplerPositions.assign(count, 1.0);
    liveFrom.assign(count, -1);
    rows.assign(count * maxQueued, 0.0f);
    // Every packed slot at the start, then one entry for each spawn and each grain a compaction
    // moves; a render starts afresh when they run out.
    entries.resize(2 * count + 4 * maxQueued);
    firstEntry.assign(count, -1);
    openEntries.assign(count, -1);
}

void GrainPool::spawn(const GrainSettings& settings, int streamIndex, int grainCountLimit)
{
    // Grains that finished since the last compaction still count.
    if (lastActive + 1 >= grainCountLimit || lastActive >= static_cast<int>(grains.size()) - 1)
        return;

    if (numEntries == static_cast<int>(entries.size()))
        renderQueued();
    freeSlotForSpawn(lastActive + 1);
    ++lastActive;
    slotsToRender = std::max(slotsToRender, lastActive + 1);
    const auto slot = static_cast<std::size_t>(lastActive);
    auto& grain = grains[slot];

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
        const auto record = recordIn(lastActive);
        resamplerPositions[record] = 1.0;
        liveFrom[record] = numQueued;
    }

    grainStream[slot] = static_cast<std::int8_t>(streamIndex);
    openEntry(lastActive, numQueued);
    earliestFinish = std::min(earliestFinish, finishOf(lastActive));
}

// The record in a slot past the packed range may still hold a finished grain whose last samples
// are queued. A spawn there takes a record that holds none from further up instead, or renders
// those samples first.
void GrainPool::freeSlotForSpawn(std::int32_t slot)
{
    const auto target = static_cast<std::size_t>(slot);
    if (liveFrom[recordIn(slot)] < 0)
        return;
    for (auto free = target + 1; free < grains.size(); ++free)
    {
        if (liveFrom[recordIn(static_cast<std::int32_t>(free))] >= 0)
            continue;
        std::swap(grains[target], grains[free]);
        std::swap(grainStream[target], grainStream[free]);
        std::swap(recordOfSlot[target], recordOfSlot[free]);
        slotsToRender = std::max(slotsToRender, static_cast<std::int32_t>(free) + 1);
        return;
    }
    renderGroup(&slot, 1);
    liveFrom[recordIn(slot)] = -1;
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
    renderWindow();
    sumsToClear = std::max(sumsToClear, numQueued);
    numQueued = 0;
    numRendered = 0;
    openWindow();
}

void GrainPool::queue(float gain, std::uint64_t framesWritten)
{
    if (numQueued == maxQueued)
        startQueue();
    if (numQueued == 0)
    {
        // The sums stay readable until the next sample is queued.
        for (std::size_t i = 0; i < streamSums.size(); ++i)
            std::fill_n(queuedStreamSums.begin() + static_cast<std::ptrdiff_t>(i * maxQueued),
                        sumsToClear, 0.0f);
        sumsToClear = 0;
    }

    // Compaction before this sample changes the order of the grains only when one finished.
    if (earliestFinish <= numQueued)
        compactAt(numQueued);

    const auto index = static_cast<std::size_t>(numQueued);
    queuedGains[index] = gain;
    queuedFramesWritten[index] = framesWritten;
    ++numQueued;

    // A reader that only knows the buffer as it is must be read at once.
    if (!sampleReader.readsThePast())
        renderQueued();
}

void GrainPool::renderQueued()
{
    renderWindow();
    openWindow();
}

// Renders what is queued since the window opened; the window stays to be opened afresh.
void GrainPool::renderWindow()
{
    if (numRendered == numQueued)
        return;

    for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
        closeEntry(slot, numQueued);

    // Nothing a grain does depends on another grain, so each grain works through its queued
    // samples at once, into its rows; the sums then take the rows in each sample's slot order.
    const int numSlots = slotsBySpeed();
    for (int begin = 0; begin < numSlots; begin += groupSize)
        renderGroup(scratch.slots.data() + begin, std::min(numSlots - begin, int{groupSize}));
    addRowsInSlotOrder();

    for (int i = 0; i < numSlots; ++i)
        liveFrom[recordIn(scratch.slots[static_cast<std::size_t>(i)])] = -1;
    numRendered = numQueued;
}

// The slots of the grains with samples to render, slower grains first. Grains of a group plan
// their refills side by side until the one with the most is done, and grains of about one speed
// refill about as often.
int GrainPool::slotsBySpeed()
{
    constexpr int numBuckets = 96;
    std::array<int, numBuckets + 1> starts{};
    const auto bucketOf = [this](std::int32_t slot)
    {
        // The exponent and the first three bits of the mantissa, from a speed of 1/16 on.
        const auto speed = std::abs(grains[static_cast<std::size_t>(slot)].settings.speed);
        std::uint32_t bits;
        std::memcpy(&bits, &speed, sizeof bits);
        const auto slowest = std::uint32_t{0x3D800000} >> 20;
        return static_cast<int>(
            std::min<std::uint32_t>((bits >> 20) - std::min(bits >> 20, slowest), numBuckets - 1));
    };

    int numSlots = 0;
    for (std::int32_t slot = 0; slot < slotsToRender; ++slot)
    {
        if (liveFrom[recordIn(slot)] < 0)
            continue;
        ++starts[static_cast<std::size_t>(bucketOf(slot)) + 1];
        ++numSlots;
    }
    for (int b = 0; b < numBuckets; ++b)
        starts[static_cast<std::size_t>(b) + 1] += starts[static_cast<std::size_t>(b)];
    for (std::int32_t slot = 0; slot < slotsToRender; ++slot)
    {
        if (liveFrom[recordIn(slot)] < 0)
            continue;
        auto& start = starts[static_cast<std::size_t>(bucketOf(slot))];
        scratch.slots[static_cast<std::size_t>(start++)] = slot;
    }
    return numSlots;
}

// From the next queued sample on, every packed grain holds its slot.
void GrainPool::openWindow()
{
    numEntries = 0;
    for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
    {
        firstEntry[static_cast<std::size_t>(slot)] = -1;
        openEntries[static_cast<std::size_t>(slot)] = -1;
    }
    slotsWithEntries = 0;
    slotsToRender = lastActive + 1;
    for (std::int32_t slot = 0; slot <= lastActive; ++slot)
    {
        const auto s = static_cast<std::size_t>(slot);
        if (grains[s].remaining >= 1)
            liveFrom[recordIn(slot)] = numQueued;
        openEntry(slot, numQueued);
    }
    earliestFinish = std::numeric_limits<int>::max();
    for (std::int32_t slot = 0; slot <= lastActive; ++slot)
        earliestFinish = std::min(earliestFinish, finishOf(slot));
}

void GrainPool::openEntry(std::int32_t slot, std::int32_t from)
{
    const auto s = static_cast<std::size_t>(slot);
    auto& entry = entries[static_cast<std::size_t>(numEntries)];
    entry.record = recordOfSlot[s];
    entry.stream = grainStream[s];
    entry.pan = grains[s].settings.pan;
    entry.from = from;
    entry.to = from;
    entry.next = firstEntry[s];
    firstEntry[s] = numEntries;
    openEntries[s] = numEntries;
    ++numEntries;
    slotsWithEntries = std::max(slotsWithEntries, slot + 1);
}

void GrainPool::closeEntry(std::int32_t slot, std::int32_t at)
{
    auto& open = openEntries[static_cast<std::size_t>(slot)];
    if (open < 0)
        return;
    entries[static_cast<std::size_t>(open)].to = at;
    open = -1;
}

void GrainPool::addRowsInSlotOrder()
{
    for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
        for (auto e = firstEntry[static_cast<std::size_t>(slot)]; e >= 0;
             e = entries[static_cast<std::size_t>(e)].next)
        {
            // An entry spans exactly the samples its record's grain sounded in the slot: it opens
            // with the grain or the window and closes at the compaction right after its last
            // sample, or at the window's end.
            const auto& entry = entries[static_cast<std::size_t>(e)];
            const auto record = static_cast<std::size_t>(entry.record);
            const int from = entry.from;
            const int to = entry.to;
            if (from >= to)
                continue;
            float* const left =
                queuedStreamSums.data() + 2 * static_cast<std::size_t>(entry.stream) * maxQueued;
            addPanned(to - from, entry.pan, queuedGains.data() + from,
                      rows.data() + record * maxQueued + from, left + from,
                      left + maxQueued + from);
        }
}

// Renders the queued samples of the grains in size slots, each from its first unrendered sample
// to its last, into its rows.
void GrainPool::renderGroup(const std::int32_t* slots, int size)
{
    const int window = numQueued - numRendered;
    Grain* group[groupSize];
    std::size_t records[groupSize];
    std::int32_t from[groupSize] = {}; // the grain's samples, from the first unrendered one
    std::int32_t to[groupSize] = {};
    std::int32_t firstDue[groupSize] = {};
    std::int32_t counts[groupSize] = {};
    double positions[groupSize];
    for (int g = 0; g < size; ++g)
    {
        const auto slot = static_cast<std::size_t>(slots[g]);
        group[g] = &grains[slot];
        records[g] = recordIn(slots[g]);
        from[g] = liveFrom[records[g]] - numRendered;
        to[g] = std::min(liveFrom[records[g]] + std::max(group[g]->remaining, 0), numQueued) -
                numRendered;
        to[g] = std::max(to[g], from[g]);
        firstDue[g] = g * window + from[g];
        counts[g] = to[g] - from[g];
        positions[g] = resamplerPositions[records[g]];
    }

    // The inputs of every sample, sample by sample across the group so that the grains'
    // accumulators run side by side; then each grain's inputs of all its samples in one run, each
    // read as the buffer was at its sample.
    float accumulators[groupSize] = {};
    float speeds[groupSize] = {};
    std::int32_t taking[groupSize] = {};
    for (int g = 0; g < size; ++g)
    {
        taking[g] = group[g]->settings.length > 0 ? 1 : 0;
        accumulators[g] = group[g]->inputAccumulator;
        speeds[g] = taking[g] != 0 ? std::abs(group[g]->settings.speed) : 0.0f;
    }
    std::int32_t* const dueBySample = scratch.dueBySample.data();
    std::int32_t* const dueUpToBySample = scratch.dueUpToBySample.data();
    ::takeDueInputs(size, window, from, to, accumulators, speeds, taking, dueBySample,
                    dueUpToBySample, groupSize);
    for (int g = 0; g < size; ++g)
        group[g]->inputAccumulator = accumulators[g];
    std::int32_t* const due = scratch.due.data();
    std::int32_t* const dueUpTo = scratch.dueUpTo.data();
    transposeToGrains(dueBySample, due, size, window);
    transposeToGrains(dueUpToBySample, dueUpTo, size, window);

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
        run.framesWrittenOfSample = queuedFramesWritten.data() + numRendered + from[g];
        settings.position += std::int64_t{run.step} * run.count;
    }
    sampleReader.readRuns(runs, static_cast<std::size_t>(size));

    RefillPlan plans[groupSize];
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
        const int first = numRendered + from[g];
        float* const windowed = rows.data() + records[g] * maxQueued + first;

        if (settings.length <= 0)
        {
            // Silent, but it still finishes so that it cannot hold its slot forever.
            grain.remaining -= count;
            std::fill_n(output, count, 0.0f);
            applyWindow(count, 1.0f, 0.0f, std::numeric_limits<int>::min() / 2, output, windowed);
            continue;
        }

        auto& position = resamplerPositions[records[g]];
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
void GrainPool::resampleInOneCall(Grain& grain, const RefillPlan& plan, double& position,
                                  float* inputs, std::int32_t numInputs, int count, float* output)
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
void GrainPool::resampleByRefills(Grain& grain, double& position, const float* inputs,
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

void GrainPool::compact()
{
    renderQueued();
    compactAt(numQueued);
}

// Compacts before the queued sample sample, with the grains as they will be by then.
void GrainPool::compactAt(int sample)
{
    // Each grain moved opens an entry.
    if (numEntries + lastActive + 1 > static_cast<int>(entries.size()))
        renderQueued();

    dropFinishedFromEnd(sample);
    for (std::int32_t j = 0; j < lastActive; ++j)
    {
        if (!finishedAt(j, sample))
            continue;

        const auto slot = static_cast<std::size_t>(j);
        const auto last = static_cast<std::size_t>(lastActive);
        closeEntry(j, sample);
        closeEntry(lastActive, sample);
        std::swap(grains[slot], grains[last]);
        std::swap(grainStream[slot], grainStream[last]);
        std::swap(recordOfSlot[slot], recordOfSlot[last]);
        openEntry(j, sample);
        dropFinishedFromEnd(sample);
    }

    earliestFinish = std::numeric_limits<int>::max();
    for (std::int32_t slot = 0; slot <= lastActive; ++slot)
        earliestFinish = std::min(earliestFinish, finishOf(slot));
}

void GrainPool::dropFinishedFromEnd(int sample)
{
    while (lastActive >= 0 && finishedAt(lastActive, sample))
    {
        closeEntry(lastActive, sample);
        --lastActive;
    }
}
