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
} // namespace

GrainPool::GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory)
    // Every packed slot at the start, then one history entry for each spawn and each grain a
    // compaction moves; a render starts afresh when they run out.
    : history(numGrains, 2 * numGrains + 4 * maxQueued), queuedGains(maxQueued),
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

    slotsWithSamples.assign(count, 0);
    recordOfSlot.resize(count);
    std::iota(recordOfSlot.begin(), recordOfSlot.end(), 0);
    resamplerPositions.assign(count, 1.0);
    liveFrom.assign(count, -1);
    rows.assign(count * maxQueued, 0.0f);
}

void GrainPool::spawn(const GrainSettings& settings, int streamIndex, int grainCountLimit)
{
    // Grains that finished since the last compaction still count.
    if (lastActive + 1 >= grainCountLimit || lastActive >= static_cast<int>(grains.size()) - 1)
        return;

    if (!history.hasRoomFor(1))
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

void GrainPool::compact()
{
    renderQueued();
    compactAt(numQueued);
}

// Compacts before the queued sample sample, with the grains as they will be by then.
void GrainPool::compactAt(int sample)
{
    // Each grain moved opens an entry.
    if (!history.hasRoomFor(lastActive + 1))
        renderQueued();

    dropFinishedFromEnd(sample);
    for (std::int32_t j = 0; j < lastActive; ++j)
    {
        if (!finishedAt(j, sample))
            continue;

        const auto slot = static_cast<std::size_t>(j);
        const auto last = static_cast<std::size_t>(lastActive);
        history.close(j, sample);
        history.close(lastActive, sample);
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
        history.close(lastActive, sample);
        --lastActive;
    }
}

// The pan law, sample by sample in each sample's slot order: the sums take the queued rows of the
// grains that held the slots, each entry's stretch of samples at once.
void GrainPool::addRowsInSlotOrder()
{
    history.forEachInSlotOrder(
        [this](const SlotHistory::Entry& entry)
        {
            const auto record = static_cast<std::size_t>(entry.record);
            const int from = entry.from;
            const int to = entry.to;
            if (from >= to)
                return;
            float* const left =
                queuedStreamSums.data() + 2 * static_cast<std::size_t>(entry.stream) * maxQueued;
            addPanned(to - from, entry.pan, queuedGains.data() + from,
                      rows.data() + record * maxQueued + from, left + from,
                      left + maxQueued + from);
        });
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

    history.closeAll(numQueued);

    // Nothing a grain does depends on another grain, so each grain works through its queued
    // samples at once, into its rows; the sums then take the rows in each sample's slot order.
    const int numSlots = slotsBySpeed();
    for (int begin = 0; begin < numSlots; begin += groupSize)
        renderGroup(slotsWithSamples.data() + begin, std::min(numSlots - begin, int{groupSize}));
    addRowsInSlotOrder();

    for (int i = 0; i < numSlots; ++i)
        liveFrom[recordIn(slotsWithSamples[static_cast<std::size_t>(i)])] = -1;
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
        slotsWithSamples[static_cast<std::size_t>(start++)] = slot;
    }
    return numSlots;
}

// From the next queued sample on, every packed grain holds its slot.
void GrainPool::openWindow()
{
    history.clear();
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
    history.open(slot, recordOfSlot[s], grainStream[s], grains[s].settings.pan, from);
}

// Renders the queued samples of the grains in size slots, each from its first unrendered sample
// to its last, into its rows.
void GrainPool::renderGroup(const std::int32_t* slots, int size)
{
    GroupRenderer::Member members[groupSize];
    for (int g = 0; g < size; ++g)
    {
        const auto slot = static_cast<std::size_t>(slots[g]);
        auto& grain = grains[slot];
        const auto record = recordIn(slots[g]);
        auto& member = members[g];
        member.grain = &grain;
        member.resamplerPosition = &resamplerPositions[record];
        member.row = rows.data() + record * maxQueued + numRendered;
        member.from = liveFrom[record] - numRendered;
        member.to =
            std::min(liveFrom[record] + std::max(grain.remaining, 0), numQueued) - numRendered;
    }
    renderer.render(members, size, numQueued - numRendered,
                    queuedFramesWritten.data() + numRendered, sampleReader);
}
