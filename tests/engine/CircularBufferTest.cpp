#include "CircularBuffer.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
// Writes one frame with the same value on every channel.
void write(CircularBuffer& buffer, float value, float inputGain = 1.0f, float feedback = 0.0f)
{
    const std::vector<float> frame(buffer.readScratch.size(), value);
    std::vector<const float*> channels;
    for (const float& sample : frame)
        channels.push_back(&sample);
    buffer.writeFrame(channels.data(), 0, inputGain, feedback);
}

float read(CircularBuffer& buffer, int position)
{
    float out[8] = {};
    buffer.readFrame(out, 1, position);
    return out[0];
}

// Writes the next frame of a fixed pattern after value, with feedback.
void writeNextFrame(CircularBuffer& buffer, float& value)
{
    value = value * 1.7f - static_cast<float>(static_cast<int>(value * 1.7f)) - 0.4f;
    const float left = value;
    const float right = -0.5f * value + 0.1f;
    const float* frame[] = {&left, &right};
    buffer.writeFrame(frame, 0, 0.9f, 0.6f);
}

// A buffer whose loop slot i holds 10 * (i + 1). A tail of one slot makes every read but the
// oldest slot's a plain read of the stored sample.
CircularBuffer makeNumberedLoop(int length)
{
    CircularBuffer buffer(length + 3, 1, 1);
    buffer.length = length;
    for (int i = 0; i < length; ++i)
        write(buffer, 10.0f * static_cast<float>(i + 1));
    return buffer;
}
} // namespace

TEST(CircularBuffer, StartsSilentAndCrossfadesFromSilenceIntoTheFirstWrite)
{
    CircularBuffer buffer(8, 2, 2);
    EXPECT_EQ(buffer.length, 8);
    for (int position = -9; position < 17; ++position)
        EXPECT_EQ(read(buffer, position), 0.0f) << position;

    const float left = 3.0f;
    const float right = -1.0f;
    const float* channels[] = {&left, &right};
    buffer.writeFrame(channels, 0, 0.5f, 1.0f);

    EXPECT_EQ(buffer.channelSamples[0][0], 1.5f);
    EXPECT_EQ(buffer.channelSamples[1][0], -0.5f);
    EXPECT_EQ(buffer.lastOverwritten, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(buffer.framesWritten, 1u);

    // Age 1 with a tail of 2: half of the new sample, half of the silence it replaced.
    float out[2] = {};
    buffer.readFrame(out, 2, 0);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], -0.25f);
    for (int position = 1; position < 8; ++position)
        EXPECT_EQ(read(buffer, position), 0.0f) << position;
}

TEST(CircularBuffer, ReadsNearTheWriteHeadBlendFromThePreviousPass)
{
    // Loop of 4 inside a larger allocation, tail of 2; frames 1..10 written without feedback, so
    // slot s last received frame W - age and before that frame W - age - 4.
    CircularBuffer buffer(6, 2, 1);
    buffer.length = 4;
    for (int frame = 1; frame <= 10; ++frame)
        write(buffer, static_cast<float>(frame));

    struct Case
    {
        int position;
        float expected;
    };
    const Case cases[] = {
        {1, 8.0f}, // age 1: halfway between the replaced 6 and the new 10
        {0, 9.0f}, // age 2: the stored sample
        {3, 8.0f}, // age 3: the stored sample
        {2, 7.0f}, // age 0, the slot the next write replaces: the stored sample
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(buffer, c.position), c.expected) << c.position;

    // One more write moves the blend along.
    write(buffer, 11.0f);
    EXPECT_EQ(read(buffer, 2), 9.0f); // age 1: (11 - 7) / 2 + 7
    EXPECT_EQ(read(buffer, 1), 10.0f);
}

TEST(CircularBuffer, WrapsAnyPositionIntoTheLoop)
{
    auto buffer = makeNumberedLoop(7);
    struct Case
    {
        int position;
        int slot;
    };
    const Case cases[] = {
        {0, 0},
        {6, 6},
        {-1, 6},
        {-7, 0},
        {-8, 6},
        {7 + 3, 3},
        {7 * 1000 + 2, 2},
        {-7 * 1000 + 2, 2},
        {2147483647, 2147483647 % 7},
        {-2147483647 - 1, 7 - 2147483648LL % 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(buffer, c.position), 10.0f * static_cast<float>(c.slot + 1)) << c.position;
}

TEST(CircularBuffer, NewContentIsGainedInputPlusFedBackOldContent)
{
    struct Case
    {
        float inputGain;
        float feedback;
        float expected; // second pass over a slot holding 4, with input 1
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f},
        {2.0f, 0.5f, 4.0f},
        {0.0f, 1.0f, 4.0f},
        {0.5f, -1.0f, -3.5f},
    };
    for (const auto& c : cases)
    {
        CircularBuffer buffer(3, 1, 1);
        for (int i = 0; i < 3; ++i)
            write(buffer, 4.0f);
        write(buffer, 1.0f, c.inputGain, c.feedback);
        EXPECT_EQ(buffer.channelSamples[0][0], c.expected);
        EXPECT_EQ(buffer.lastOverwritten[0], 4.0f);
        // The replaced sample also went to the tail.
        EXPECT_EQ(buffer.channelSamples[0][3], 4.0f);
    }
}

// A NaN or infinity that entered the loop would come round with the feedback for as long as the
// loop lives. A bad input sample counts as silence, so the fed-back content survives it; a finite
// sum that overflows is written as silence. What the slot held is handed out as before, and finite
// sums keep their bits, however large or small.
TEST(CircularBuffer, InputThatIsNotFiniteCountsAsSilenceAndOverflowingSumsAreWrittenAsSilence)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();
    const auto denormal = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        const char* what;
        float old; // the slot's content before the write
        float input;
        float inputGain;
        float feedback;
        float expected;
    };
    const Case cases[] = {
        {"NaN input", 4.0f, nan, 1.0f, 0.5f, 2.0f},
        {"infinite input", 4.0f, inf, 1.0f, 0.5f, 2.0f},
        {"negative infinite input", 4.0f, -inf, 0.5f, 0.0f, 0.0f},
        {"infinite input at no gain", 4.0f, inf, 0.0f, 1.0f, 4.0f},
        {"finite input times the gain overflows", 4.0f, largest, 4.0f, 0.5f, 0.0f},
        {"gained input plus feedback overflows", largest, largest, 1.0f, 1.0f, 0.0f},
        {"opposite overflows", -largest, largest, 4.0f, 4.0f, 0.0f},
        {"largest finite sum", 0.0f, largest, 1.0f, 1.0f, largest},
        {"denormal sum", 0.0f, denormal, 1.0f, 0.0f, denormal},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CircularBuffer buffer(3, 1, 2);
        buffer.channelSamples[0][0] = c.old;
        buffer.channelSamples[1][0] = 4.0f;
        const float left = c.input;
        const float right = 1.0f;
        const float* channels[] = {&left, &right};
        buffer.writeFrame(channels, 0, c.inputGain, c.feedback);

        EXPECT_EQ(std::memcmp(&buffer.channelSamples[0][0], &c.expected, sizeof(float)), 0)
            << buffer.channelSamples[0][0];
        EXPECT_EQ(buffer.lastOverwritten[0], c.old);
        EXPECT_EQ(buffer.channelSamples[0][3], c.old) << "the replaced sample went to the tail";
        EXPECT_EQ(buffer.channelSamples[1][0], c.inputGain + c.feedback * 4.0f)
            << "the other channel is written as ever";
    }
}

// Frozen (no input gain, feedback 1), a glitch on either channel must not punch a hole into the
// material: the loop comes round unchanged, pass after pass.
TEST(CircularBuffer, FrozenContentSurvivesInputThatIsNotFinite)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    for (const float glitch : {nan, inf, -inf})
        for (const std::size_t glitched : {std::size_t{0}, std::size_t{1}})
        {
            SCOPED_TRACE(testing::Message() << glitch << " on channel " << glitched);
            CircularBuffer buffer(8, 3, 2);
            buffer.length = 5;
            float value = 0.3f;
            for (int i = 0; i < 5; ++i)
                writeNextFrame(buffer, value);
            const auto loop = buffer.channelSamples;

            for (int pass = 0; pass < 3; ++pass)
                for (int i = 0; i < 5; ++i)
                {
                    float frame[] = {0.25f, -0.25f};
                    frame[glitched] = glitch;
                    const float* channels[] = {&frame[0], &frame[1]};
                    buffer.writeFrame(channels, 0, 0.0f, 1.0f);
                }

            for (std::size_t ch = 0; ch < 2; ++ch)
                for (std::size_t slot = 0; slot < 5; ++slot)
                    EXPECT_EQ(buffer.channelSamples[ch][slot], loop[ch][slot])
                        << "channel " << ch << ", slot " << slot;
        }
}

TEST(CircularBuffer, FreezeRepeatsTheLoopAndHandsOutItsContentFrameByFrame)
{
    CircularBuffer buffer(8, 3, 1);
    buffer.length = 5;
    for (int i = 0; i < 5; ++i)
        write(buffer, 10.0f * static_cast<float>(i + 1));
    const auto loop = buffer.channelSamples[0];

    std::vector<float> delayed;
    for (int i = 0; i < 12; ++i)
    {
        write(buffer, 123.0f, 0.0f, 1.0f);
        delayed.push_back(buffer.lastOverwritten[0]);
    }

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(delayed[static_cast<std::size_t>(i)], 10.0f * static_cast<float>(i % 5 + 1)) << i;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(buffer.channelSamples[0][i], loop[i]) << i;
    // While frozen the tail holds the same content as the loop, so reads stay plain everywhere.
    for (int position = 0; position < 5; ++position)
        EXPECT_EQ(read(buffer, position), 10.0f * static_cast<float>(position + 1));
}

TEST(CircularBuffer, ClearSilencesLoopAndTailButKeepsTheCounters)
{
    CircularBuffer buffer(6, 3, 2);
    for (int i = 1; i <= 8; ++i)
        write(buffer, static_cast<float>(i), 1.0f, 0.5f);
    buffer.readFrame(buffer.readScratch.data(), 2, 3);
    ASSERT_NE(buffer.readScratch[0], 0.0f);
    const auto lastOverwritten = buffer.lastOverwritten;

    buffer.clear();

    for (const auto& samples : buffer.channelSamples)
        for (float sample : samples)
            EXPECT_EQ(sample, 0.0f);
    EXPECT_EQ(buffer.readScratch, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(buffer.lastOverwritten, lastOverwritten);
    EXPECT_EQ(buffer.framesWritten, 8u);
    for (int position = 0; position < 6; ++position)
        EXPECT_EQ(read(buffer, position), 0.0f) << position;
}

TEST(CircularBuffer, ShrinkingKeepsTheWriteCountSoTheNextWriteLandsAtItsRemainder)
{
    CircularBuffer buffer(1000, 1, 1);
    for (int i = 0; i < 1234; ++i)
        write(buffer, 1.0f);

    buffer.length = 10;
    buffer.clear();
    write(buffer, 5.0f);

    EXPECT_EQ(buffer.channelSamples[0][1234 % 10], 5.0f);
    for (int position = 0; position < 10; ++position)
        EXPECT_EQ(read(buffer, position), position == 1234 % 10 ? 5.0f : 0.0f) << position;
}

// A clear silences only what the loop can read at its length. Whatever lies beyond must never
// come back: a new length always comes with a clear of its own.
TEST(CircularBuffer, NoStaleSampleComesBackAfterClearsAtAnyLength)
{
    CircularBuffer buffer(1000, 4, 2);
    // Two passes, so that the tail holds loud samples too.
    const auto loudPasses = [&buffer]
    {
        for (int i = 0; i < 2 * buffer.length; ++i)
            write(buffer, 1.0f, 1.0f, 0.5f);
    };
    // Every slot the loop reads is silent, and a frozen pass hands out only silence.
    const auto expectSilentUntilWritten = [&buffer](const char* when)
    {
        SCOPED_TRACE(when);
        for (int position = 0; position < buffer.length; ++position)
            ASSERT_EQ(read(buffer, position), 0.0f) << position;
        for (int i = 0; i < buffer.length; ++i)
        {
            write(buffer, 0.0f, 0.0f, 1.0f);
            ASSERT_EQ(buffer.lastOverwritten[0], 0.0f) << i;
            ASSERT_EQ(buffer.lastOverwritten[1], 0.0f) << i;
        }
    };

    loudPasses();
    buffer.clear();
    expectSilentUntilWritten("cleared at the whole capacity");

    loudPasses();
    buffer.length = 10;
    buffer.clear();
    expectSilentUntilWritten("shrunk");

    loudPasses();
    buffer.length = 997;
    buffer.clear();
    expectSilentUntilWritten("grown back");

    // Written again, the grown loop holds the new material and nothing else.
    write(buffer, 2.0f);
    const auto newest = static_cast<int>((buffer.framesWritten - 1) % 997);
    for (int position = 0; position < buffer.length; ++position)
        ASSERT_EQ(buffer.channelSamples[0][(size_t)position], position == newest ? 2.0f : 0.0f);
}

TEST(CircularBuffer, ReadsAtMostItsOwnChannels)
{
    CircularBuffer buffer(4, 1, 2);
    const float left = 1.0f;
    const float right = 2.0f;
    const float* channels[] = {&left, &right};
    buffer.writeFrame(channels, 0, 1.0f, 0.0f);

    struct Case
    {
        int wanted;
        int written;
    };
    for (const auto& c : {Case{1, 1}, Case{2, 2}, Case{5, 2}})
    {
        float out[5] = {-9.0f, -9.0f, -9.0f, -9.0f, -9.0f};
        EXPECT_EQ(buffer.readFrame(out, c.wanted, 0), c.written);
        const float expected[] = {1.0f, 2.0f};
        for (int ch = 0; ch < 5; ++ch)
            EXPECT_EQ(out[ch], ch < c.written ? expected[ch] : -9.0f) << c.wanted << " " << ch;
    }
}

TEST(CircularBuffer, WritesTakeTheSampleAtTheGivenIndexOfEachChannel)
{
    CircularBuffer buffer(4, 1, 2);
    const float left[] = {1.0f, 2.0f, 3.0f};
    const float right[] = {-1.0f, -2.0f, -3.0f};
    const float* channels[] = {left, right};
    buffer.writeFrame(channels, 2, 1.0f, 0.0f);

    float out[2] = {};
    buffer.readFrame(out, 2, 0);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], -3.0f);
}

// Run reads at every instruction set: the vector kernels must read exactly what the plain code
// reads.
class CircularBufferRuns : public testing_support::AtInstructionSet
{
};

// Every run read after later writes, at the framesWritten of an earlier moment, must give exactly
// what readFrame gave at that moment; loops shorter than the tail and than the reach are the
// hard cases.
TEST_P(CircularBufferRuns, ReadTheBufferAsItWasAfterTheirWrite)
{
    struct Case
    {
        int capacity, length, tail, channels;
    };
    const int lags[] = {1, 2, 3, 5, 17, 63, 127, 128};
    // Loops and tails longer than the log take the eight-at-a-time path for the spread runs.
    for (const auto& c :
         {Case{64, 64, 20, 2}, Case{64, 37, 20, 1}, Case{16, 7, 12, 2}, Case{4, 1, 1, 2},
          Case{300, 300, 256, 2}, Case{9, 9, 3, 2}, Case{300, 300, 260, 2}, Case{320, 290, 270, 1}})
    {
        CircularBuffer buffer(c.capacity, c.tail, c.channels);
        buffer.length = c.length;

        struct Moment
        {
            std::uint64_t framesWritten;
            std::vector<float> reads; // per position and direction, three reads each
        };
        std::vector<Moment> moments;
        const int positions = c.length + 6;
        float value = 0.3f;

        const auto readRuns = [&](std::uint64_t framesWritten)
        {
            std::vector<float> reads(static_cast<std::size_t>(positions) * 6, -99.0f);
            std::vector<tvrn::SampleRun> runs;
            for (int p = 0; p < positions; ++p)
                for (int direction = 0; direction < 2; ++direction)
                {
                    tvrn::SampleRun run;
                    run.position = p - 3;
                    run.destination = reads.data() + (p * 2 + direction) * 3;
                    run.count = 3;
                    run.step = direction == 0 ? 1 : -1;
                    run.channelMix = 0.25f;
                    run.framesWritten = framesWritten;
                    runs.push_back(run);
                }
            buffer.readBalancedRuns(runs.data(), runs.size());
            return reads;
        };

        for (int step = 0; step < 700; ++step)
        {
            writeNextFrame(buffer, value);

            auto now = readRuns(tvrn::SampleRun::now);
            for (int p = 0; p < positions; ++p)
                for (int direction = 0; direction < 2; ++direction)
                    for (int n = 0; n < 3; ++n)
                    {
                        float frameOut[2] = {};
                        const int position = p - 3 + (direction == 0 ? n : -n);
                        buffer.readFrame(frameOut, 2, position);
                        const float first = frameOut[0];
                        const float second = frameOut[c.channels - 1];
                        ASSERT_EQ(now[static_cast<std::size_t>((p * 2 + direction) * 3 + n)],
                                  (second - first) * 0.25f + first)
                            << c.length << " " << step << " " << position;
                    }
            moments.push_back({buffer.framesWritten, std::move(now)});

            for (const int lag : lags)
            {
                if (lag >= static_cast<int>(moments.size()))
                    continue;
                const auto& then = moments[moments.size() - 1 - static_cast<std::size_t>(lag)];
                const auto reads = readRuns(then.framesWritten);
                for (std::size_t i = 0; i < reads.size(); ++i)
                    ASSERT_EQ(reads[i], then.reads[i])
                        << "length " << c.length << " tail " << c.tail << " step " << step
                        << " lag " << lag << " read " << i;
            }

            // One run spread over the last moments, as a grain reads through queued samples:
            // at moment m it takes the three reads of one position and direction then.
            const int spread = std::min<int>(static_cast<int>(moments.size()), 40);
            for (int direction = 0; direction < 2; ++direction)
            {
                const int p = step % positions;
                std::vector<std::int32_t> counts;
                std::vector<std::uint64_t> stamps;
                std::int32_t total = 0;
                for (int m = static_cast<int>(moments.size()) - spread;
                     m < static_cast<int>(moments.size()); ++m)
                {
                    // Alternating counts of 0 to 3 reads; the run goes on where it left off.
                    const int reads = (m % 4);
                    counts.push_back(reads);
                    stamps.push_back(moments[static_cast<std::size_t>(m)].framesWritten);
                    total += reads;
                }
                tvrn::SampleRun run;
                run.position = p - 3;
                run.step = direction == 0 ? 1 : -1;
                run.channelMix = 0.25f;
                run.count = total;
                run.numSamples = static_cast<std::int32_t>(counts.size());
                run.countOfSample = counts.data();
                run.framesWrittenOfSample = stamps.data();
                std::vector<float> spreadReads(static_cast<std::size_t>(total), -99.0f);
                run.destination = spreadReads.data();
                buffer.readBalancedRuns(&run, 1);

                // Each read must match a run of that one read at its own moment.
                std::size_t n = 0;
                for (std::size_t m = 0; m < counts.size(); ++m)
                    for (int r = 0; r < counts[m]; ++r, ++n)
                    {
                        tvrn::SampleRun single;
                        single.position = run.position + run.step * static_cast<std::int64_t>(n);
                        single.step = run.step;
                        single.channelMix = 0.25f;
                        single.count = 1;
                        single.framesWritten = stamps[m];
                        float value = -77.0f;
                        single.destination = &value;
                        buffer.readBalancedRuns(&single, 1);
                        ASSERT_EQ(spreadReads[n], value)
                            << "length " << c.length << " step " << step << " read " << n;
                    }
            }
        }
    }
}

// Grain-sized runs (a queue of samples, a few reads each, either direction, anywhere in the loop,
// views from beyond the log to past the newest write) read exactly what their reads read one by
// one, which take the plain loop.
TEST_P(CircularBufferRuns, LongRunsReadAsTheirReadsOneByOne)
{
    struct Case
    {
        int capacity, length, tail, channels;
    };
    for (const auto& c :
         {Case{2000, 2000, 480, 2}, Case{2000, 2000, 480, 1}, Case{2100, 1999, 300, 2},
          Case{600, 600, 480, 2}, Case{1000, 300, 700, 2}, Case{700, 300, 257, 1}})
    {
        CircularBuffer buffer(c.capacity, c.tail, c.channels);
        buffer.length = c.length;
        float value = 0.3f;
        std::uint32_t seed = 7;
        const auto next = [&seed](std::uint32_t range)
        {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % range);
        };

        const auto check = [&](std::int64_t position, int step, std::uint64_t firstStamp,
                               int numSamples, std::uint64_t stampStep)
        {
            std::vector<std::int32_t> counts;
            std::vector<std::uint64_t> stamps;
            std::int32_t total = 0;
            for (int i = 0; i < numSamples; ++i)
            {
                // Mostly a few reads, now and then none or many.
                const int roll = next(40);
                const int reads = roll == 0 ? 0 : roll == 1 ? 11 + next(20) : 1 + next(3);
                counts.push_back(reads);
                stamps.push_back(firstStamp + stampStep * static_cast<std::uint64_t>(i) / 2);
                total += reads;
            }
            tvrn::SampleRun run;
            run.position = position;
            run.step = step;
            run.channelMix = 0.375f;
            run.count = total;
            run.numSamples = numSamples;
            run.countOfSample = counts.data();
            run.framesWrittenOfSample = stamps.data();
            std::vector<float> reads(static_cast<std::size_t>(total), -99.0f);
            run.destination = reads.data();
            // In the same batch, first a run over the first samples only, as grains that end
            // within the queue make: runs share their samples' write counts.
            tvrn::SampleRun firstSamples = run;
            firstSamples.numSamples = numSamples / 3;
            firstSamples.count =
                std::accumulate(counts.begin(), counts.begin() + firstSamples.numSamples, 0);
            std::vector<float> firstReads(static_cast<std::size_t>(firstSamples.count), -99.0f);
            firstSamples.destination = firstReads.data();
            const tvrn::SampleRun batch[] = {firstSamples, run};
            buffer.readBalancedRuns(batch, 2);
            for (std::size_t k = 0; k < firstReads.size(); ++k)
                ASSERT_EQ(firstReads[k], reads[k]) << "read " << k;

            std::size_t n = 0;
            for (int i = 0; i < numSamples; ++i)
                for (int r = 0; r < counts[static_cast<std::size_t>(i)]; ++r, ++n)
                {
                    tvrn::SampleRun single = run;
                    single.position = position + step * static_cast<std::int64_t>(n);
                    single.count = 1;
                    single.numSamples = 0;
                    single.framesWritten = stamps[static_cast<std::size_t>(i)];
                    float expected = -77.0f;
                    single.destination = &expected;
                    buffer.readBalancedRuns(&single, 1);
                    ASSERT_EQ(reads[n], expected)
                        << "length " << c.length << " tail " << c.tail << " written "
                        << buffer.framesWritten << " position " << position << " step " << step
                        << " read " << n;
                }
        };

        const int writes = 3 * c.length + 700;
        for (int w = 0; w < writes; ++w)
        {
            writeNextFrame(buffer, value);
            if (w == 2 * c.length + 100)
                buffer.clear(); // views from before it are the buffer after it
            if (w % 23 != 0)
                continue;

            const auto written = static_cast<std::int64_t>(buffer.framesWritten);
            const std::int64_t writeSlot = written % c.length;
            for (int step : {1, -1})
            {
                // Across the write head and the slots it is about to write, and anywhere.
                check(writeSlot - 40 * step + next(20), step,
                      buffer.framesWritten - static_cast<std::uint64_t>(std::min<int>(w, 127)), 128,
                      2);
                check(writeSlot + c.length - 100 + next(200), step,
                      buffer.framesWritten - static_cast<std::uint64_t>(std::min<int>(w, 100)), 128,
                      1);
                check(next(4 * c.length) - 2 * c.length, step,
                      buffer.framesWritten - static_cast<std::uint64_t>(std::min<int>(w, 300)), 64,
                      3);
                check(next(c.length), step, buffer.framesWritten + 5, 16, 2);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, CircularBufferRuns,
                         ::testing::ValuesIn(testing_support::everyInstructionSet),
                         testing_support::nameOfSet);
