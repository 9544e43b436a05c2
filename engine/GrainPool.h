#pragma once

#include "Grain.h"
#include "GrainSettings.h"
#include "Interpolator.h"
#include "SampleReader.h"

#include <array>
#include <cstdint>
#include <functional>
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
    // framesWritten-th write, and renders queued samples only when it must (a spawn, a grain that
    // finishes, renderQueued). Each grain then works through many samples at a time. At most
    // maxQueued samples between two startQueue calls.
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
    static constexpr std::int32_t groupSize = 32;

    // Moves the finished grains behind the active ones.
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
    void dropFinishedFromEnd();
    void renderGroup(std::int32_t begin, std::int32_t end, int firstSample, int endSample);
    struct RefillPlan;
    static void planRefills(const Grain* group, int size, const double* positions,
                            const std::int32_t* dueUpTo, int count, RefillPlan* plans);
    static void planRefillsInLanes(const Grain* group, int size, const double* positions,
                                   const std::int32_t* dueUpTo, int count, RefillPlan* plans);
    void resampleInOneCall(Grain& grain, const RefillPlan& plan, double& position, float* inputs,
                           std::int32_t numInputs, int count, float* output);
    void resampleByRefills(Grain& grain, double& position, const float* inputs,
                           const std::int32_t* due, int count, float* output);

    // What a group's samples leave from one step to the next.
    struct Scratch
    {
        Scratch();

        std::vector<tvrn::SampleRun> runs;     // per grain, its reads of all samples
        std::vector<std::int32_t> due;         // per grain, the inputs due in each sample
        std::vector<std::int32_t> dueUpTo;     // per grain, the inputs due up to each sample
        std::vector<std::int32_t> dueBySample; // the two, sample after sample
        std::vector<std::int32_t> dueUpToBySample;
        std::vector<float> staged; // per grain, its unconsumed and new inputs
        std::vector<float> output; // one grain's resampled sample of each sample
    };
    Scratch scratch;

    // Per slot, the read position of its resampler, followed through every refill from the 1.0
    // of its reset.
    std::vector<double> resamplerPositions;

    std::vector<float> queuedGains;
    std::vector<std::uint64_t> queuedFramesWritten;
    // Sum by sum, sample by sample.
    std::vector<float> queuedStreamSums;
    int numQueued = 0;
    int numRendered = 0;
    // The least remaining count among the packed grains when the last queued sample was rendered:
    // no grain finishes while fewer samples than this are queued.
    std::int32_t fewestRemaining = 0;
};
