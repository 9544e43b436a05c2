#include "DisplaySnapshot.h"

void DisplaySnapshot::sizeLists(int grainCapacity, int streamCount, int modulatedValueCount)
{
    grainPositions.assign(static_cast<size_t>(grainCapacity), 0.0f);
    grainPans.assign(static_cast<size_t>(grainCapacity), 0.0f);
    grainStreams.assign(static_cast<size_t>(grainCapacity), 0);
    readHeads.assign(static_cast<size_t>(streamCount), 0);
    modulatedValues.assign(static_cast<size_t>(modulatedValueCount), 0.0f);
}

void DisplaySnapshot::sizeAudio(int channels, int capacity)
{
    if (audio.getNumChannels() == channels && audio.getNumSamples() == capacity)
        return;

    // A size change always reallocates here, and the new block is zeroed as it is allocated.
    audio.setSize(channels, capacity, false, true, false);
}
