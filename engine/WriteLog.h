#pragma once

#include "SampleReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the recording buffer's newest writes replaced, so that reads made after later writes can
// still see the buffer as it was at their own sample, up to historyLength writes back. It also
// follows the write slots write by write instead of dividing for every frame.
class WriteLog
{
public:
    // Writes remembered for reads of the past; a power of two.
    static constexpr std::int32_t historyLength = 2 * tvrn::maxReadLag;

    // The buffer's write slot and tail slot of the next write, with reciprocals that make the
    // remainders of reads cheap.
    struct Head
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

    explicit WriteLog(int numChannels);

    // The head of a buffer with this length, tail length and write count. Rebuilt, with nothing
    // logged, whenever one of them was changed other than by the writes.
    const Head& headFor(std::int32_t length, std::int32_t tailLength, std::uint64_t framesWritten)
    {
        if (head.length != length || head.tailLength != tailLength ||
            head.framesWritten != framesWritten)
            rebuild(length, tailLength, framesWritten);
        return head;
    }

    // Keeps what the write at the head replaced in a channel: its loop sample and tail sample.
    void remember(std::size_t channel, float loopSample, float tailSample) noexcept
    {
        const auto logged = static_cast<std::size_t>(head.framesWritten & (historyLength - 1));
        replacedLoop[channel][logged] = loopSample;
        replacedTail[channel][logged] = tailSample;
    }

    // Moves the head past the write it is at.
    void advance() noexcept
    {
        head.loggedWrites = std::min(head.loggedWrites + 1, historyLength);
        ++head.framesWritten;
        if (++head.writeSlot == head.length)
            head.writeSlot = 0;
        if (++head.tailWriteSlot == head.tailLength)
            head.tailWriteSlot = 0;
    }

    // Reads of the past cannot reach behind a clear.
    void forget() noexcept { head.loggedWrites = 0; }

    // Per channel, what write w replaced, at w mod historyLength.
    const float* replacedLoopOf(std::size_t channel) const noexcept
    {
        return replacedLoop[channel].data();
    }
    const float* replacedTailOf(std::size_t channel) const noexcept
    {
        return replacedTail[channel].data();
    }

private:
    void rebuild(std::int32_t length, std::int32_t tailLength, std::uint64_t framesWritten);

    Head head;
    std::vector<std::vector<float>> replacedLoop;
    std::vector<std::vector<float>> replacedTail;
};
