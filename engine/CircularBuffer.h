#pragma once

#include "SampleReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The recording loop. Besides the loop it keeps a tail holding the samples that the newest writes
// replaced, so that reads near the write head crossfade from the previous pass of the loop to the
// new material instead of jumping.
class CircularBuffer
{
public:
    CircularBuffer(int capacityInFrames, int tailLengthInFrames, int numChannels);

    // Writes input[ch][sampleIndex] for every channel into the slot after the newest one, adding
    // the slot's old content times the feedback. A sum that is not finite is written as 0.
    void writeFrame(const float* const* input, int sampleIndex, float inputGain, float feedback);

    // Reads the frame at position (wrapped into the loop) into output and returns the number of
    // channels written: min(wantedChannels, channel count).
    int readFrame(float* output, int wantedChannels, int position);

    // For every run, reads its frames exactly as readFrame would have right after the run's
    // framesWritten-th write, at its positions narrowed to 32-bit ints, and writes for each the
    // balance (second - first) * channelMix + first between the first channel and the second
    // (the first again when there is only one). Answers up to historyLength writes back, but not
    // past a clear or a change of length, tail length or framesWritten from outside. Leaves
    // readScratch alone.
    void readBalancedRuns(const tvrn::SampleRun* runs, std::size_t numRuns);

    // Silences loop and tail; framesWritten and lastOverwritten stay.
    void clear();

    // Writes remembered for reads of the past; a power of two.
    static constexpr std::int32_t historyLength = 2 * tvrn::maxReadLag;

    // Per channel: capacity loop slots followed by tailLength slots of replaced samples.
    std::vector<std::vector<float>> channelSamples;
    std::vector<float> readScratch;
    std::vector<float> lastOverwritten;
    std::int32_t tailLength;
    std::uint64_t framesWritten = 0;
    std::int32_t length;
    std::int32_t capacity;

private:
    // The write slot and tail slot of the next write, kept up to date write by write instead of
    // dividing for every frame, with reciprocals that make the remainders of reads cheap. Rebuilt
    // whenever length, tailLength or framesWritten were changed from outside.
    struct Wrap
    {
        std::int32_t length = 0;
        std::int32_t tailLength = 0;
        std::uint64_t framesWritten = 0;
        std::int32_t writeSlot = 0;     // framesWritten mod length
        std::int32_t tailWriteSlot = 0; // framesWritten mod tailLength
        std::uint64_t lengthReciprocal = 0;
        std::uint64_t tailReciprocal = 0;
        // Writes since the last rebuild or clear, up to historyLength: how far back reads reach.
        std::int32_t loggedWrites = 0;
    };

    const Wrap& currentWrap();
    template <bool mono, bool past>
    void readBalancedRunsOf(const tvrn::SampleRun* runs, std::size_t numRuns);

    Wrap wrap;
    // Per channel, what write w replaced, at w mod historyLength: the loop sample and the tail
    // sample it overwrote. A read of the past finds there what later writes changed.
    std::vector<std::vector<float>> replacedLoop;
    std::vector<std::vector<float>> replacedTail;
    // For reads made eight at a time (where the processor can): per sample of a run how many
    // writes its view lies after the run's first one, per such offset how many samples lie at or
    // below it, and per sample the reads before it.
    static constexpr std::int32_t maxReadsInEights = 4096;
    std::vector<std::int32_t> sampleOffsets;
    std::vector<std::int32_t> samplesUpTo;
    std::vector<std::int32_t> readsBefore;
};
