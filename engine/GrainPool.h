#pragma once

#include "Grain.h"
#include "GrainSettings.h"
#include "GroupRenderer.h"
#include "Interpolator.h"
#include "SampleReader.h"
#include "SlotHistory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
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

    // The same as render, deferred: queues one output sample whose reads see the buffer after its
    // framesWritten-th write. Spawns and compactions between queued samples take effect from the
    // next one; renderQueued renders them all, each grain working through its samples at once.
    // At most maxQueued samples between two startQueue calls.
    void queue(float gain, std::uint64_t framesWritten);
    void renderQueued();
    // Forgets the sums of the samples queued so far; renders what is still queued first.
    void startQueue();
    // Stream sum sumIndex (as in streamSums) of the index-th sample queued since startQueue, once
    // rendered.
    float queuedSum(int index, std::size_t sumIndex) const noexcept
    {
        return queuedStreamSums[sumIndex * maxQueued + static_cast<std::size_t>(index)];
    }
    static constexpr int maxQueued = tvrn::maxReadLag;
    // Grains whose input accumulators run side by side, so that the chains of one grain's
    // samples overlap with those of the others.
    static constexpr std::int32_t groupSize = GroupRenderer::maxGrains;

    // Moves the finished grains behind the active ones; renders what is queued first.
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
    void openWindow();
    void renderWindow();
    int slotsBySpeed();
    void openEntry(std::int32_t slot, std::int32_t from);
    std::size_t recordIn(std::int32_t slot) const noexcept
    {
        return static_cast<std::size_t>(recordOfSlot[static_cast<std::size_t>(slot)]);
    }
    // The queued sample before which the grain in slot has no output sample left.
    int finishOf(std::int32_t slot) const noexcept
    {
        const auto record = recordIn(slot);
        const std::int32_t remaining = grains[static_cast<std::size_t>(slot)].remaining;
        if (liveFrom[record] < 0)
            return remaining >= 1 ? std::numeric_limits<int>::max() : numQueued;
        return liveFrom[record] + remaining;
    }
    bool finishedAt(std::int32_t slot, int sample) const noexcept
    {
        return finishOf(slot) <= sample;
    }
    void compactAt(int sample);
    void dropFinishedFromEnd(int sample);
    void freeSlotForSpawn(std::int32_t slot);
    void renderGroup(const std::int32_t* slots, int size);
    void addRowsInSlotOrder();

    // Grain records move between slots when the pool compacts; what the pool keeps per grain
    // beyond the record is kept per record, numbered by the slot each started in.
    std::vector<std::int32_t> recordOfSlot;
    // Per record, the read position of its resampler, followed through every refill from the
    // 1.0 of its reset.
    std::vector<double> resamplerPositions;
    // Per record, the first queued sample its grain has not rendered yet; -1 when none.
    std::vector<std::int32_t> liveFrom;
    // The slots whose records may have samples to render lie below this.
    std::int32_t slotsToRender = 0;
    // The slots of the grains with queued samples, slower grains first.
    std::vector<std::int32_t> slotsWithSamples;
    // Per record, its grain's windowed output of each queued sample.
    std::vector<float> rows;
    GroupRenderer renderer;
    // Since the last render: who held each slot when.
    SlotHistory history;

    std::vector<float> queuedGains;
    std::vector<std::uint64_t> queuedFramesWritten;
    // Sum by sum, sample by sample.
    std::vector<float> queuedStreamSums;
    int numQueued = 0;
    int numRendered = 0;
    // Samples whose sums the next queue clears.
    int sumsToClear = 0;
    // The first queued sample before which a packed grain has finished and the pool compacts.
    int earliestFinish = 0;
};
