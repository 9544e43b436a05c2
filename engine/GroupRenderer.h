#pragma once

#include "Grain.h"
#include "RefillPlan.h"
#include "SampleReader.h"

#include <cstdint>
#include <vector>

// Renders the queued samples of a group of grains at once, each grain through all its samples in
// turn, into a row of its windowed outputs: the inputs due in every sample taken with the grains'
// accumulators side by side, then each grain's inputs of all its samples in one run of reads, its
// refills planned from the counts alone and made in one resampler call where they can be, and the
// window over the whole row. What it must equal: Grain::getNextSample, sample after sample, each
// reading the buffer as it was at its sample.
class GroupRenderer
{
public:
    static constexpr int maxGrains = RefillPlan::maxGroup;
    static constexpr int maxSamples = tvrn::maxReadLag;

    // A grain of the group, with its samples from `from` to before `to`, counted from the window's
    // first sample.
    struct Member
    {
        Grain* grain;
        // Its resampler's read position, followed through every refill from the 1.0 of its reset.
        double* resamplerPosition;
        float* row; // its windowed outputs, from the window's first sample on
        std::int32_t from;
        std::int32_t to;
    };

    // Renders size members through a window of that many samples, sample k of which reads the
    // buffer as it was after framesWritten[k] writes.
    void render(const Member* members, int size, int window, const std::uint64_t* framesWritten,
                const tvrn::SampleReader& reader);

private:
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
};
