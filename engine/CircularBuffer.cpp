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
      length(capacityInFrames), capacity(capacityInFrames),
      replacedLoop(static_cast<std::size_t>(numChannels),
                   std::vector<float>(static_cast<std::size_t>(historyLength), 0.0f)),
      replacedTail(replacedLoop)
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
        wrap.loggedWrites = 0;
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
    const auto logged = static_cast<std::size_t>(framesWritten & (historyLength - 1));

    for (std::size_t ch = 0; ch < readScratch.size(); ++ch)
    {
        auto& samples = channelSamples[ch];
        const float old = samples[slot];
        lastOverwritten[ch] = old;
        replacedLoop[ch][logged] = old;
        replacedTail[ch][logged] = samples[tailSlot];
        samples[tailSlot] = old;
        samples[slot] = inputGain * input[ch][sampleIndex] + feedback * old;
    }

    wrap.loggedWrites = std::min(wrap.loggedWrites + 1, historyLength);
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
    if (numRuns == 0)
        return;
    bool past = false;
    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        past = past || (run.numSamples == 0 && run.framesWritten < framesWritten);
        for (std::int32_t i = 0; i < run.numSamples; ++i)
            past = past || run.framesWrittenOfSample[i] < framesWritten;
    }
    if (readScratch.size() == 1)
        past ? readBalancedRunsOf<true, true>(runs, numRuns)
             : readBalancedRunsOf<true, false>(runs, numRuns);
    else
        past ? readBalancedRunsOf<false, true>(runs, numRuns)
             : readBalancedRunsOf<false, false>(runs, numRuns);
}

template <bool mono, bool past>
void CircularBuffer::readBalancedRunsOf(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    const auto& w = currentWrap();
    const std::int32_t loopLength = w.length;
    const std::int32_t tail = w.tailLength;
    const float* const first = channelSamples[0].data();
    const float* const second = channelSamples[mono ? 0 : 1].data();
    const float* const tailFirst = first + capacity;
    const float* const tailSecond = second + capacity;
    const float* const replacedLoopFirst = replacedLoop[0].data();
    const float* const replacedLoopSecond = replacedLoop[mono ? 0 : 1].data();
    const float* const replacedTailFirst = replacedTail[0].data();
    const float* const replacedTailSecond = replacedTail[mono ? 0 : 1].data();
    const std::int32_t lastSlotRemainder = (loopLength - 1) % tail;

    // The buffer as it was lag writes ago: its write slots then, and where the tail slots of its
    // reads start. The tail slot holding what the last write to a slot replaced is
    // (written - age) mod tailLength. The write that last wrote a slot at or before the write
    // slot is passStart + slot, with passStart = written - writeSlot, and
    // passStart - length + slot for the slots after it; so only the slot's own remainder changes
    // from read to read.
    std::uint64_t viewedFramesWritten = ~runs[0].framesWritten;
    std::int32_t lag = 0;
    std::int32_t writeSlot = 0;
    std::int32_t tailWriteSlot = 0;
    std::int32_t atOrBeforeHead = 0;
    std::int32_t afterHead = 0;
    std::uint32_t historyBase = 0;
    const auto view = [&](std::uint64_t wanted)
    {
        viewedFramesWritten = wanted;
        lag = 0;
        if constexpr (past)
            if (wanted < w.framesWritten)
            {
                lag = static_cast<std::int32_t>(std::min<std::uint64_t>(
                    w.framesWritten - wanted, static_cast<std::uint64_t>(w.loggedWrites)));
                viewedFramesWritten = w.framesWritten - static_cast<std::uint64_t>(lag);
            }
        const auto written = static_cast<std::int64_t>(w.framesWritten) - lag;
        writeSlot = static_cast<std::int32_t>(positiveRemainder(w.writeSlot - lag, loopLength));
        tailWriteSlot = static_cast<std::int32_t>(positiveRemainder(w.tailWriteSlot - lag, tail));
        const auto passStart = written - writeSlot;
        atOrBeforeHead = static_cast<std::int32_t>(positiveRemainder(passStart, tail));
        afterHead = static_cast<std::int32_t>(positiveRemainder(passStart - loopLength, tail));
        historyBase = static_cast<std::uint32_t>(written);
    };

    // Runs of one grain's consecutive samples see the buffer one write later each: the view moves
    // on by one write. passStart only moves, by a whole loop, when the write slot wraps.
    const std::int32_t lengthRemainder = loopLength % tail;
    const auto viewOneWriteLater = [&]
    {
        ++viewedFramesWritten;
        --lag;
        ++historyBase;
        if (++tailWriteSlot == tail)
            tailWriteSlot = 0;
        if (++writeSlot == loopLength)
        {
            writeSlot = 0;
            afterHead = atOrBeforeHead;
            atOrBeforeHead += lengthRemainder;
            atOrBeforeHead -= atOrBeforeHead >= tail ? tail : 0;
        }
    };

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

        // min(tail, age) / tail is exactly 1 from age tail on: only reads near the write head
        // blend.
        float newWeight = 1.0f;
        if (__builtin_expect(age != 0 && age < tail, 0))
            newWeight = static_cast<float>(age) / static_cast<float>(tail);

        const float* storedFirst = first + slot;
        const float* storedSecond = second + slot;
        const float* replacedFirst = tailFirst + replacedSlot;
        const float* replacedSecond = tailSecond + replacedSlot;
        if constexpr (past)
        {
            // A write made since then to the slot or to its tail slot replaced what the read
            // would have seen; the first of them kept it. Chosen without a branch: which reads
            // that hits follows the write head, not a pattern.
            const std::int32_t ahead = age == 0 ? 0 : loopLength - age;
            std::int32_t tailAhead = replacedSlot - tailWriteSlot;
            tailAhead += tailAhead < 0 ? tail : 0;
            const auto loopLogged = (historyBase + static_cast<std::uint32_t>(ahead)) &
                                    static_cast<std::uint32_t>(historyLength - 1);
            const auto tailLogged = (historyBase + static_cast<std::uint32_t>(tailAhead)) &
                                    static_cast<std::uint32_t>(historyLength - 1);
            const bool storedReplaced = ahead < lag;
            const bool tailReplaced = tailAhead < lag;
            storedFirst = storedReplaced ? replacedLoopFirst + loopLogged : storedFirst;
            storedSecond = storedReplaced ? replacedLoopSecond + loopLogged : storedSecond;
            replacedFirst = tailReplaced ? replacedTailFirst + tailLogged : replacedFirst;
            replacedSecond = tailReplaced ? replacedTailSecond + tailLogged : replacedSecond;
        }

        const float a = (*storedFirst - *replacedFirst) * newWeight + *replacedFirst;
        if constexpr (mono)
        {
            return (a - a) * balance + a;
        }
        else
        {
            const float b = (*storedSecond - *replacedSecond) * newWeight + *replacedSecond;
            return (b - a) * balance + a;
        }
    };

    // Moves to the slot of the next position in the direction of step.
    const auto stepSlot = [&](std::int32_t& slot, std::int32_t& slotRemainder, std::int32_t step)
    {
        slot += step;
        slotRemainder += step;
        slotRemainder = slotRemainder == tail ? 0 : slotRemainder;
        slotRemainder = slotRemainder < 0 ? tail - 1 : slotRemainder;
        slotRemainder = slot == loopLength ? 0 : slotRemainder;
        slot = slot == loopLength ? 0 : slot;
        slotRemainder = slot < 0 ? lastSlotRemainder : slotRemainder;
        slot = slot < 0 ? loopLength - 1 : slot;
    };

    const auto seeBufferAfter = [&](std::uint64_t wanted)
    {
        if (wanted == viewedFramesWritten)
            return;
        if (past && lag > 0 && wanted == viewedFramesWritten + 1)
            viewOneWriteLater();
        else
            view(wanted);
    };

    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const std::int32_t count = run.count;
        if (count <= 0)
            continue;
        const float balance = run.channelMix;
        float* const destination = run.destination;
        const auto start = static_cast<std::int32_t>(run.position);
        const std::int32_t step = run.step;
        const std::int64_t end = std::int64_t{start} + std::int64_t{step} * (count - 1);
        // The narrowed positions may wrap around the 32-bit range inside the run; then every
        // slot is found on its own.
        const bool narrowedWrap = end < INT32_MIN || end > INT32_MAX;

        std::int32_t slot = wrapPosition(start, w.lengthReciprocal, loopLength);
        std::int32_t slotRemainder = remainderOfSlot(slot);
        std::int32_t n = 0;
        const auto readSome = [&](std::int32_t reads)
        {
            if (narrowedWrap)
            {
                for (const std::int32_t last = n + reads; n < last; ++n)
                {
                    const auto position = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(start) +
                        static_cast<std::uint32_t>(step) * static_cast<std::uint32_t>(n));
                    slot = wrapPosition(position, w.lengthReciprocal, loopLength);
                    destination[n] = read(slot, remainderOfSlot(slot), balance);
                }
                return;
            }
            // Either direction without a branch on it: half the grains read backwards.
            for (const std::int32_t last = n + reads; n < last; ++n)
            {
                destination[n] = read(slot, slotRemainder, balance);
                stepSlot(slot, slotRemainder, step);
            }
        };

        if (run.numSamples == 0)
        {
            seeBufferAfter(run.framesWritten);
            readSome(count);
            continue;
        }
        for (std::int32_t i = 0; i < run.numSamples; ++i)
        {
            seeBufferAfter(run.framesWrittenOfSample[i]);
            readSome(run.countOfSample[i]);
        }
    }
}

void CircularBuffer::clear()
{
    for (auto& samples : channelSamples)
        std::fill(samples.begin(), samples.end(), 0.0f);
    std::fill(readScratch.begin(), readScratch.end(), 0.0f);
    // Reads of the past cannot reach behind a clear.
    wrap.loggedWrites = 0;
}
