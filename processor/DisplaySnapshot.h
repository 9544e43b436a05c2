#pragma once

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

    // Gives the lists their fixed sizes once, so that filling them never allocates.
    void sizeLists(int grainCapacity, int streamCount, int modulatedValueCount);

    // Makes the audio copy channels x capacity samples of silence, unless it already has exactly
    // that size, in which case it keeps its content.
    void sizeAudio(int channels, int capacity);
};
