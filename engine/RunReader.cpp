/*
 * Reads batches of sample runs from the recording buffer, each read seeing the buffer as it was
 * after its sample's write. read scans the runs once to learn whether any of them starts before
 * the newest write, then picks a readRuns instance by channel count and that flag. readRuns
 * gathers the channel and log pointers into a Sources, turns each run's start into a loop slot and
 * a tail remainder, and hands the run to the AVX2 kernel, to readRun, or, when its positions
 * overflow 32 bits, to readRun one read at a time. The view readRun builds carries over from run
 * to run.
 */
#include "RunReader.h"

#include "BufferView.h"
#include "InstructionSet.h"
#include "Remainders.h"
#include "RunReaderAvx2.h"

#include <algorithm>
#include <climits>

using namespace tvrn::view;

namespace
{
// Reads a run's consecutive positions from the cursor on, sample by sample, each sample at its
// view of the buffer. Runs spread over a grain's consecutive samples see the buffer one write
// later from sample to sample.
template <bool mono, bool past, int step>
void readRun(const Sources& s, const WriteLog::Head& head, View& view, Cursor cursor,
             const tvrn::SampleRun& run, std::uint32_t historyMask)
{
    View v = view;
    float* destination = run.destination;
    // With numSamples 0 the whole run reads at run.framesWritten in one pass of count reads;
    // otherwise each sample has its own state and its own read count.
    const bool spread = run.numSamples > 0;
    const std::int32_t numSamples = spread ? run.numSamples : 1;
    for (std::int32_t i = 0; i < numSamples; ++i)
    {
        // A state at or after the newest write is the buffer as it is.
        const auto wanted =
            std::min(spread ? run.framesWrittenOfSample[i] : run.framesWritten, head.framesWritten);
        // The view is rebuilt only when the state changes, so consecutive samples at one state
        // share it.
        if (wanted != v.framesWritten)
        {
            // Stepping one write later is the cheap path and needs a view that lags the head,
            // which only the past instances produce; any other change, including moving back,
            // rebuilds the view with viewAfter.
            if (past && v.lag > 0 && wanted == v.framesWritten + 1)
                moveOneWriteLater(s, v);
            else
                v = viewAfter(s, head, wanted);
        }
        const std::int32_t reads = spread ? run.countOfSample[i] : run.count;
        for (std::int32_t n = 0; n < reads; ++n)
        {
            *destination++ = readBalanced<mono, past>(s, v, cursor, run.channelMix, historyMask);
            moveOn<step>(s, cursor);
        }
    }
    // Written back so the next run starting at the same state skips the rebuild.
    view = v;
}

} // namespace

// readsBefore and samplesUpTo get eight extra entries for the kernel's eight-wide stores and for
// offsets up to the first lag plus seven.
RunReader::RunReader()
    : sampleOffsets(maxReadsInEights, 0), samplesUpTo(WriteLog::historyLength + 8, 0),
      readsBefore(maxReadsInEights + 8, 0)
{
}

void RunReader::read(const std::vector<std::vector<float>>& channelSamples, std::int32_t capacity,
                     const WriteLog& log, const WriteLog::Head& head, const tvrn::SampleRun* runs,
                     std::size_t numRuns)
{
    // When every run's first sample is at the head, the cheaper non-past instances are used.
    bool past = false;
    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const auto firstFramesWritten =
            run.numSamples > 0 ? run.framesWrittenOfSample[0] : run.framesWritten;
        past = past || firstFramesWritten < head.framesWritten;
    }
    const auto& c = channelSamples;
    if (c.size() == 1)
        past ? readRuns<true, true>(c, capacity, log, head, runs, numRuns)
             : readRuns<true, false>(c, capacity, log, head, runs, numRuns);
    else
        past ? readRuns<false, true>(c, capacity, log, head, runs, numRuns)
             : readRuns<false, false>(c, capacity, log, head, runs, numRuns);
}

template <bool mono, bool past>
void RunReader::readRuns(const std::vector<std::vector<float>>& channelSamples,
                         std::int32_t capacity, const WriteLog& log, const WriteLog::Head& w,
                         const tvrn::SampleRun* runs, std::size_t numRuns)
{
    const std::int32_t loopLength = w.length;
    const std::int32_t tail = w.tailLength;
    const float* const first = channelSamples[0].data();
    // With one channel, second points at channel 0 too, so the same Sources serves both cases.
    const float* const second = channelSamples[mono ? 0 : 1].data();
    // Each channel's tail sits right after its capacity loop slots. The last field is the tail
    // remainder of the loop's last slot, so tail must be nonzero.
    const Sources sources{first,
                          second,
                          first + capacity,
                          second + capacity,
                          log.replacedLoopOf(0),
                          log.replacedLoopOf(mono ? 0 : 1),
                          log.replacedTailOf(0),
                          log.replacedTailOf(mono ? 0 : 1),
                          loopLength,
                          tail,
                          (loopLength - 1) % tail};
    const WriteLog::Head head = w;
    constexpr auto historyMask = static_cast<std::uint32_t>(WriteLog::historyLength - 1);

    // Maps any 32-bit position to its loop slot, wrapped into 0 .. loopLength - 1 even when the
    // position is negative, together with that slot's remainder modulo the tail. E.g. loopLength
    // 10, tail 4, position -3: slot 7, remainder 3.
    const auto cursorAt = [&](std::int32_t position)
    {
        const std::int32_t slot = tvrn::wrapPosition(position, w.lengthReciprocal, loopLength);
        return Cursor{slot, static_cast<std::int32_t>(tvrn::remainderBy(
                                static_cast<std::uint32_t>(slot), w.tailReciprocal,
                                static_cast<std::uint32_t>(tail)))};
    };

    // Starts at the head's state; readRun moves it as the runs ask.
    View view = viewAfter(sources, head, w.framesWritten);
#if TVRN_VECTOR_KERNELS
    SharedSamples shared;
    // Any instruction set above plain sends the runs that qualify to the AVX2 kernel.
    const bool inEights = tvrn::instructionSet() != tvrn::InstructionSet::plain;
#endif
    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const std::int32_t count = run.count;
        if (count <= 0)
            continue;
        // end is worked out in 64 bits so a run that crosses the 32-bit range is caught: start
        // INT32_MAX - 1, step 1 and count 4 give INT32_MAX + 2, which falls back to reading one
        // slot at a time.
        const auto start = static_cast<std::int32_t>(run.position);
        const std::int64_t end = std::int64_t{start} + std::int64_t{run.step} * (count - 1);
        if (end >= INT32_MIN && end <= INT32_MAX)
        {
#if TVRN_VECTOR_KERNELS
            // Runs of more than one read, in a loop and tail longer than the log reaches, go eight
            // reads at a time.
            if (inEights && count >= 2 && count <= loopLength && count <= maxReadsInEights &&
                run.numSamples <= maxReadsInEights && loopLength > WriteLog::historyLength &&
                tail > WriteLog::historyLength && loopLength < (1 << 24))
            {
                // A loopLength below 2^24 keeps every slot exact as a float, which the kernel's
                // float quotient by the tail needs. The kernel leaves view untouched, so the next
                // scalar run starts from the last view readRun held.
                readRunInEights<mono, past>(
                    sources, head, cursorAt(start), run, shared,
                    {sampleOffsets.data(), samplesUpTo.data(), readsBefore.data()});
                continue;
            }
#endif
            // Either direction, each with its own loop: half the grains read backwards.
            if (run.step > 0)
                readRun<mono, past, 1>(sources, head, view, cursorAt(start), run, historyMask);
            else
                readRun<mono, past, -1>(sources, head, view, cursorAt(start), run, historyMask);
            continue;
        }

        // The narrowed positions wrap around the 32-bit range inside the run: every slot is
        // found on its own, read as a run of one.
        std::int32_t n = 0;
        // n counts the reads across all samples, so destination and position follow the run's read
        // order.
        const bool spread = run.numSamples > 0;
        for (std::int32_t i = 0; i < (spread ? run.numSamples : 1); ++i)
        {
            // Each read becomes a run of one at its sample's state, so readRun neither spreads it
            // over samples nor moves the cursor past it.
            tvrn::SampleRun single = run;
            single.numSamples = 0;
            single.count = 1;
            single.framesWritten = spread ? run.framesWrittenOfSample[i] : run.framesWritten;
            const std::int32_t reads = spread ? run.countOfSample[i] : count;
            for (std::int32_t k = 0; k < reads; ++k, ++n)
            {
                // Unsigned arithmetic wraps modulo 2^32 without signed overflow, giving the
                // position the 32-bit cursor would have reached.
                const auto position = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(start) +
                    static_cast<std::uint32_t>(run.step) * static_cast<std::uint32_t>(n));
                single.destination = run.destination + n;
                // Direction no longer matters for a single read, so step 1 serves both signs.
                readRun<mono, past, 1>(sources, head, view, cursorAt(position), single,
                                       historyMask);
            }
        }
    }
}
