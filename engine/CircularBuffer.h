#pragma once

#include "RunReader.h"
#include "SampleReader.h"
#include "WriteLog.h"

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
    // the slot's old content times the feedback. An input sample that is not finite counts as
    // silence, and a sum that is not finite is written as 0.
    void writeFrame(const float* const* input, int sampleIndex, float inputGain, float feedback);

    // Reads the frame at position (wrapped into the loop) into output and returns the number of
    // channels written: min(wantedChannels, channel count).
    int readFrame(float* output, int wantedChannels, int position);

    // Reads the frame at position, narrowed to a 32-bit int, into readScratch and returns the
    // balance (second - first) * channelMix + first between the first channel and the second
    // (the first again when there is only one): one sample as a grain reads it.
    float readBalanced(std::int64_t position, float channelMix);

    // Silences the loop's current length and the tail, and counts the clear; framesWritten and
    // lastOverwritten stay. Slots beyond the length keep what they held: set a new length before
    // clearing, never after.
    void clear();

    // For every run, reads each of its positions exactly as readBalanced would have right after
    // the run's framesWritten-th write. Answers up to WriteLog::historyLength writes back, but not
    // past a clear or a change of length, tail length or framesWritten from outside. Leaves
    // readScratch alone.
    void readBalancedRuns(const tvrn::SampleRun* runs, std::size_t numRuns);

    // Per channel: capacity loop slots followed by tailLength slots of replaced samples.
    std::vector<std::vector<float>> channelSamples;
    std::vector<float> readScratch;
    std::vector<float> lastOverwritten;
    std::int32_t tailLength;
    std::uint64_t framesWritten = 0;
    // Clears since construction. A write changes only its own loop slot (and a tail slot), so a
    // copy of the loop made at a known framesWritten stays current but for the slots written
    // since, until the next clear or change of length.
    std::uint64_t clearCount = 0;
    std::int32_t length;
    std::int32_t capacity;

private:
    WriteLog writeLog;
    RunReader runReader;
};
