#include "DisplaySnapshot.h"

#include <algorithm>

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
    // A new recording starts its count of writes and clears again: the marks would lie.
    copiedLength = 0;
    if (audio.getNumChannels() == channels && audio.getNumSamples() == capacity)
        return;

    // A size change always reallocates here, and the new block is zeroed as it is allocated.
    audio.setSize(channels, capacity, false, true, false);
}

void DisplaySnapshot::copyLoop(const CircularBuffer& recording)
{
    const auto length = recording.length;
    const auto written = recording.framesWritten;
    const auto loopFrames = static_cast<std::uint64_t>(length);
    // Unsigned: a count that went backwards reads as more writes than the loop holds.
    const auto newWrites = written - copiedFramesWritten;
    const bool whole = copiedLength != length || copiedClearCount != recording.clearCount ||
                       newWrites >= loopFrames;

    // Write number k went to slot k mod length: the new writes fill the slots from the old count's
    // slot onwards, wrapping at most once.
    const auto first = whole ? 0 : static_cast<int>(copiedFramesWritten % loopFrames);
    const auto count = whole ? length : static_cast<int>(newWrites);
    const auto beforeWrap = std::min(count, length - first);
    const auto afterWrap = count - beforeWrap;

    for (size_t c = 0; c < recording.channelSamples.size(); ++c)
    {
        const auto* loop = recording.channelSamples[c].data();
        const auto channel = static_cast<int>(c);
        // Through the buffer's write access even when nothing is new, so that the copy is never
        // flagged as clear (JUCE's level functions read such a buffer as silence).
        auto* copy = audio.getWritePointer(channel);
        std::copy_n(loop + first, beforeWrap, copy + first);
        std::copy_n(loop, afterWrap, copy);
    }

    copiedFramesWritten = written;
    copiedClearCount = recording.clearCount;
    copiedLength = length;
}
