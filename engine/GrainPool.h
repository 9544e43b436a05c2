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
    // finishes, renderQueued). Grains then work through many samples at a time while their state
    // stays in the cache. At most maxQueued samples between two startQueue calls.
    void queue(float gain, std::uint64_t framesWritten);
    void renderQueued();
    // Forgets the sums of the samples queued so far; renders what is still queued first.
    void startQueue();
    // The 32 stream sums of the index-th sample queued since startQueue, once rendered.
    const float* queuedSums(int index) const noexcept
    {
        return queuedStreamSums.data() + static_cast<std::size_t>(index) * streamSums.size();
    }
    static constexpr int maxQueued = tvrn::maxReadLag;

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

    // Per output sample, render works through the grains in passes: inputs, reads, refills, then
    // windows and pan for all grains at once, then the sums in slot order. What one pass leaves
    // for the next lives here, one entry per slot.
    struct Scratch
    {
        explicit Scratch(std::size_t numGrains);

        std::vector<tvrn::SampleRun> runs; // the reads of this sample, of all grains at once
        std::vector<std::int32_t> refills; // slots whose output block is used up
        std::vector<float> output;         // the resampled sample each grain takes
        std::vector<float> progress;       // window position, 0 for a grain without length
        std::vector<float> length;         // window length, 1 for a grain without length
        std::vector<float> gain;           // grain gain, 0 for a grain without length
        std::vector<float> pan;
        std::vector<float> left; // each grain's share of its stream's sums
        std::vector<float> right;
    };

    void takeInputsAndOutputs(std::int32_t begin, std::int32_t end, std::uint64_t framesWritten);
    Scratch scratch;
    std::size_t numRuns = 0;
    std::size_t numRefills = 0;

    std::vector<float> queuedGains;
    std::vector<std::uint64_t> queuedFramesWritten;
    std::vector<float> queuedStreamSums;
    int numQueued = 0;
    int numRendered = 0;
    // The least remaining count among the packed grains when the last queued sample was rendered:
    // no grain finishes while fewer samples than this are queued.
    std::int32_t fewestRemaining = 0;
};
