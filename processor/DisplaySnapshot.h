#pragma once

#include "CircularBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// What the audio thread hands to the editor's display after a block: a copy of the recording
// buffer, the heads and the grains. The processor keeps two and swaps them under its display lock.
struct DisplaySnapshot
{
    juce::AudioBuffer<float> audio;
    int64_t bufferLength = 0;
    std::vector<float> grainPositions;
    std::vector<float> grainPans;
    std::vector<int8_t> grainStreams;
    std::vector<int64_t> readHeads;
    int64_t writePosition = 0;
    int32_t grainCount = 0;
    int32_t grainCountLimit = 0;
    std::vector<float> modulatedValues;
    // The duration of the block after which this record was filled. The display waits at least
    // that long for the next one before it takes processing for stopped.
    double blockSeconds = 0.0;

    // Gives the lists their fixed sizes once, so that filling them never allocates.
    void sizeLists(int grainCapacity, int streamCount, int modulatedValueCount);

    // For a new recording buffer: makes the audio copy channels x capacity samples of silence,
    // unless it already has exactly that size, in which case it keeps its content; either way the
    // next copyLoop copies the whole loop.
    void sizeAudio(int channels, int capacity);

    // Brings samples 0 .. length - 1 of every channel of `audio` up to date with the recording's
    // loop. Only the slots written since this record's last copy are copied; the whole loop after
    // a clear, a new length, a new recording or more writes than the loop holds. Allocates
    // nothing; `audio` must have room for the recording's channels and length.
    void copyLoop(const CircularBuffer& recording);

private:
    // The recording as the copy last matched it; a length of 0 matches nothing.
    std::uint64_t copiedFramesWritten = 0;
    std::uint64_t copiedClearCount = 0;
    std::int32_t copiedLength = 0;
};
