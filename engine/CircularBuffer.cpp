#include "CircularBuffer.h"

#include "Remainders.h"

#include <algorithm>
#include <cmath>

namespace
{
// A NaN or infinity written into the loop would come round on every pass with the feedback, and
// every grain reading it would carry it into the output. A bad input sample is recorded as
// silence, so that what the loop held is fed back as ever (a frozen loop keeps it); the sum is
// checked again for finite samples whose sum overflows.
float finiteOrZero(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}
} // namespace

CircularBuffer::CircularBuffer(int capacityInFrames, int tailLengthInFrames, int numChannels)
    : channelSamples(static_cast<std::size_t>(numChannels),
                     std::vector<float>(static_cast<std::size_t>(capacityInFrames) +
                                            static_cast<std::size_t>(tailLengthInFrames),
                                        0.0f)),
      readScratch(static_cast<std::size_t>(numChannels), 0.0f),
      lastOverwritten(static_cast<std::size_t>(numChannels), 0.0f), tailLength(tailLengthInFrames),
      length(capacityInFrames), capacity(capacityInFrames), writeLog(numChannels)
{
}

void CircularBuffer::writeFrame(const float* const* input, int sampleIndex, float inputGain,
                                float feedback)
{
    // The slot framesWritten mod length, and its tail slot framesWritten mod tailLength.
    const auto& head = writeLog.headFor(length, tailLength, framesWritten);
    const auto slot = static_cast<std::size_t>(head.writeSlot);
    const auto tailSlot =
        static_cast<std::size_t>(capacity) + static_cast<std::size_t>(head.tailWriteSlot);

    for (std::size_t ch = 0; ch < readScratch.size(); ++ch)
    {
        auto& samples = channelSamples[ch];
        const float old = samples[slot];
        lastOverwritten[ch] = old;
        writeLog.remember(ch, old, samples[tailSlot]);
        samples[tailSlot] = old;
        const float in = finiteOrZero(input[ch][sampleIndex]);
        samples[slot] = finiteOrZero(inputGain * in + feedback * old);
    }

    writeLog.advance();
    ++framesWritten;
}

int CircularBuffer::readFrame(float* output, int wantedChannels, int position)
{
    const std::int32_t slot = ((position % length) + length) % length;

    // Writes since the slot was last written: 1 is the newest frame, 0 the oldest one.
    const auto written = static_cast<std::int64_t>(framesWritten);
    const auto age = tvrn::positiveRemainder(written - slot, length);

    const float newWeight = age == 0 ? 1.0f
                                     : static_cast<float>(std::min<std::int64_t>(tailLength, age)) /
                                           static_cast<float>(tailLength);

    // The tail slot holding what the last write to this slot replaced.
    const auto replacedSlot =
        static_cast<std::size_t>(capacity + tvrn::positiveRemainder(written - age, tailLength));

    const int count = std::min(wantedChannels, static_cast<int>(readScratch.size()));
    for (int ch = 0; ch < count; ++ch)
    {
        const auto& samples = channelSamples[static_cast<std::size_t>(ch)];
        const float stored = samples[static_cast<std::size_t>(slot)];
        const float replaced = samples[replacedSlot];
        output[ch] = (stored - replaced) * newWeight + replaced;
    }
    return count;
}

float CircularBuffer::readBalanced(std::int64_t position, float channelMix)
{
    const auto channels = static_cast<int>(readScratch.size());
    readFrame(readScratch.data(), channels, static_cast<std::int32_t>(position));
    const float* const s = readScratch.data();
    return (s[1 % channels] - s[0]) * channelMix + s[0];
}

void CircularBuffer::clear()
{
    // Reads wrap into the loop's length and the tail, so only those need silence; slots beyond
    // the length are cleared by the clear that comes with any change of length. A short loop
    // thus clears in proportion to itself, not to the five seconds allocated.
    const auto loop = static_cast<std::size_t>(length);
    const auto tailStart = static_cast<std::size_t>(capacity);
    for (auto& samples : channelSamples)
    {
        std::fill_n(samples.begin(), loop, 0.0f);
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(tailStart), samples.end(), 0.0f);
    }
    std::fill(readScratch.begin(), readScratch.end(), 0.0f);
    writeLog.forget();
    ++clearCount;
}

void CircularBuffer::readBalancedRuns(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    if (numRuns == 0)
        return;
    runReader.read(channelSamples, capacity, writeLog,
                   writeLog.headFor(length, tailLength, framesWritten), runs, numRuns);
}
