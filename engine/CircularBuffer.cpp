#include "CircularBuffer.h"

#include <algorithm>
#include <climits>

namespace
{
// Remainder in 0 .. divisor - 1 whatever the sign of the dividend.
std::int64_t positiveRemainder(std::int64_t dividend, std::int64_t divisor)
{
    const auto r = dividend % divisor;
    return r < 0 ? r + divisor : r;
}

// Exact remainders of 32-bit dividends by a fixed divisor through one precomputed reciprocal
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
std::uint64_t reciprocalOf(std::uint32_t divisor)
{
    return ~std::uint64_t{0} / divisor + 1;
}

std::uint32_t remainder(std::uint32_t dividend, std::uint64_t reciprocal, std::uint32_t divisor)
{
    const std::uint64_t fraction = reciprocal * dividend;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
}

// ((position % length) + length) % length, as readFrame wraps positions.
std::int32_t wrapPosition(std::int32_t position, std::uint64_t reciprocal, std::int32_t length)
{
    const auto magnitude = position < 0 ? 0u - static_cast<std::uint32_t>(position)
                                        : static_cast<std::uint32_t>(position);
    const auto r = static_cast<std::int32_t>(
        remainder(magnitude, reciprocal, static_cast<std::uint32_t>(length)));
    return position < 0 && r != 0 ? length - r : r;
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

const CircularBuffer::Wrap& CircularBuffer::currentWrap()
{
    if (wrap.length != length || wrap.tailLength != tailLength ||
        wrap.framesWritten != framesWritten)
    {
        wrap.length = length;
        wrap.tailLength = tailLength;
        wrap.framesWritten = framesWritten;
        wrap.writeSlot =
            static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(length));
        wrap.tailWriteSlot =
            static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(tailLength));
        wrap.lengthReciprocal = reciprocalOf(static_cast<std::uint32_t>(length));
        wrap.tailReciprocal = reciprocalOf(static_cast<std::uint32_t>(tailLength));
    }
    return wrap;
}

void CircularBuffer::writeFrame(const float* const* input, int sampleIndex, float inputGain,
                                float feedback)
{
    currentWrap();
    const auto tailSlot =
        static_cast<std::size_t>(capacity) + static_cast<std::size_t>(wrap.tailWriteSlot);
    const auto slot = static_cast<std::size_t>(wrap.writeSlot);

    for (std::size_t ch = 0; ch < readScratch.size(); ++ch)
    {
        auto& samples = channelSamples[ch];
        const float old = samples[slot];
        lastOverwritten[ch] = old;
        samples[tailSlot] = old;
        samples[slot] = inputGain * input[ch][sampleIndex] + feedback * old;
    }

    ++framesWritten;
    wrap.framesWritten = framesWritten;
    if (++wrap.writeSlot == length)
        wrap.writeSlot = 0;
    if (++wrap.tailWriteSlot == tailLength)
        wrap.tailWriteSlot = 0;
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

void CircularBuffer::readBalancedRuns(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    if (readScratch.size() == 1)
        readBalancedRunsOf<true>(runs, numRuns);
    else
        readBalancedRunsOf<false>(runs, numRuns);
}

template <bool mono>
void CircularBuffer::readBalancedRunsOf(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    const auto& w = currentWrap();
    const std::int32_t loopLength = w.length;
    const std::int32_t tail = w.tailLength;
    const std::int32_t writeSlot = w.writeSlot;
    const float* const first = channelSamples[0].data();
    const float* const second = channelSamples[mono ? 0 : 1].data();
    const float* const tailFirst = first + capacity;
    const float* const tailSecond = second + capacity;

    // The tail slot holding what the last write to a slot replaced is (framesWritten - age) mod
    // tailLength. The write that last wrote a slot at or before the write slot is
    // passStart + slot, with passStart = framesWritten - writeSlot, and passStart - length + slot
    // for the slots after it; so only the slot's own remainder changes from read to read.
    const auto passStart = static_cast<std::int64_t>(w.framesWritten) - writeSlot;
    const auto atOrBeforeHead = static_cast<std::int32_t>(positiveRemainder(passStart, tail));
    const auto afterHead =
        static_cast<std::int32_t>(positiveRemainder(passStart - loopLength, tail));
    const std::int32_t lastSlotRemainder = (loopLength - 1) % tail;

    const auto remainderOfSlot = [&](std::int32_t slot)
    {
        return static_cast<std::int32_t>(remainder(
            static_cast<std::uint32_t>(slot), w.tailReciprocal, static_cast<std::uint32_t>(tail)));
    };

    const auto read = [&](std::int32_t slot, std::int32_t slotRemainder, float balance)
    {
        // Writes since the slot was last written: 1 is the newest frame, 0 the oldest one.
        std::int32_t age = writeSlot - slot;
        age += age < 0 ? loopLength : 0;
        std::int32_t replacedSlot =
            (slot <= writeSlot ? atOrBeforeHead : afterHead) + slotRemainder;
        replacedSlot -= replacedSlot >= tail ? tail : 0;

        // min(tail, age) / tail is exactly 1 from age tail on.
        const float newWeight =
            age == 0 || age >= tail ? 1.0f : static_cast<float>(age) / static_cast<float>(tail);

        const float replacedFirst = tailFirst[replacedSlot];
        const float a = (first[slot] - replacedFirst) * newWeight + replacedFirst;
        if constexpr (mono)
        {
            return (a - a) * balance + a;
        }
        else
        {
            const float replacedSecond = tailSecond[replacedSlot];
            const float b = (second[slot] - replacedSecond) * newWeight + replacedSecond;
            return (b - a) * balance + a;
        }
    };

    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const std::int32_t count = run.count;
        const float balance = run.channelMix;
        float* const destination = run.destination;
        const auto start = static_cast<std::int32_t>(run.position);
        const std::int64_t end = std::int64_t{start} + std::int64_t{run.step} * (count - 1);

        std::int32_t slot = wrapPosition(start, w.lengthReciprocal, loopLength);
        std::int32_t slotRemainder = remainderOfSlot(slot);

        if (end < INT32_MIN || end > INT32_MAX)
        {
            // The narrowed positions wrap around the 32-bit range inside the run: every slot is
            // found on its own.
            for (std::int32_t n = 0; n < count; ++n)
            {
                const auto position = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(start) +
                    static_cast<std::uint32_t>(run.step) * static_cast<std::uint32_t>(n));
                slot = wrapPosition(position, w.lengthReciprocal, loopLength);
                destination[n] = read(slot, remainderOfSlot(slot), balance);
            }
        }
        else
        {
            // Either direction without a branch on it: half the grains read backwards.
            const std::int32_t step = run.step;
            destination[0] = read(slot, slotRemainder, balance);
            for (std::int32_t n = 1; n < count; ++n)
            {
                slot += step;
                slotRemainder += step;
                slotRemainder = slotRemainder == tail ? 0 : slotRemainder;
                slotRemainder = slotRemainder < 0 ? tail - 1 : slotRemainder;
                slotRemainder = slot == loopLength ? 0 : slotRemainder;
                slot = slot == loopLength ? 0 : slot;
                slotRemainder = slot < 0 ? lastSlotRemainder : slotRemainder;
                slot = slot < 0 ? loopLength - 1 : slot;
                destination[n] = read(slot, slotRemainder, balance);
            }
        }
    }
}

void CircularBuffer::clear()
{
    for (auto& samples : channelSamples)
        std::fill(samples.begin(), samples.end(), 0.0f);
    std::fill(readScratch.begin(), readScratch.end(), 0.0f);
}
