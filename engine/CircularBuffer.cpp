#include "CircularBuffer.h"

#include <algorithm>

namespace
{
// Remainder in 0 .. divisor - 1 whatever the sign of the dividend.
std::int64_t positiveRemainder(std::int64_t dividend, std::int64_t divisor)
{
    const auto r = dividend % divisor;
    return r < 0 ? r + divisor : r;
}
} // namespace

CircularBuffer::CircularBuffer(int capacityInFrames, int tailLengthInFrames, int numChannels)
    : channelSamples(static_cast<std::size_t>(numChannels),
                     std::vector<float>(static_cast<std::size_t>(capacityInFrames) +
                                            static_cast<std::size_t>(tailLengthInFrames),
                                        0.0f)),
      readScratch(static_cast<std::size_t>(numChannels), 0.0f),
      lastOverwritten(static_cast<std::size_t>(numChannels), 0.0f), tailLength(tailLengthInFrames),
      length(capacityInFrames), capacity(capacityInFrames)
{
}

void CircularBuffer::writeFrame(const float* const* input, int sampleIndex, float inputGain,
                                float feedback)
{
    const auto tailSlot =
        static_cast<std::size_t>(capacity) +
        static_cast<std::size_t>(framesWritten % static_cast<std::uint64_t>(tailLength));
    const auto slot = static_cast<std::size_t>(framesWritten % static_cast<std::uint64_t>(length));

    for (std::size_t ch = 0; ch < readScratch.size(); ++ch)
    {
        auto& samples = channelSamples[ch];
        const float old = samples[slot];
        lastOverwritten[ch] = old;
        samples[tailSlot] = old;
        samples[slot] = inputGain * input[ch][sampleIndex] + feedback * old;
    }

    ++framesWritten;
}

int CircularBuffer::readFrame(float* output, int wantedChannels, int position)
{
    const std::int32_t slot = ((position % length) + length) % length;

    // Writes since the slot was last written: 1 is the newest frame, 0 the oldest one.
    const auto written = static_cast<std::int64_t>(framesWritten);
    const auto age = positiveRemainder(written - slot, length);

    const float newWeight = age == 0 ? 1.0f
                                     : static_cast<float>(std::min<std::int64_t>(tailLength, age)) /
                                           static_cast<float>(tailLength);

    // The tail slot holding what the last write to this slot replaced.
    const auto replacedSlot =
        static_cast<std::size_t>(capacity + positiveRemainder(written - age, tailLength));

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

void CircularBuffer::clear()
{
    for (auto& samples : channelSamples)
        std::fill(samples.begin(), samples.end(), 0.0f);
    std::fill(readScratch.begin(), readScratch.end(), 0.0f);
}
