/*
 * Tests the grain pool alone and on a recording buffer. Grains are spawned into slots up to
 * lastActive, each render advances them one sample into per-stream sums, and compaction packs
 * finished slots away; the helpers here repeat that order by hand. The tests cover lifetime and
 * window, speed raising and refusal, the spawn limit, compaction, panning, read order and
 * wrap-around, and block bounds at extreme speeds. The queued tests drive a direct pool and a
 * queued pool with the same input and demand bit-identical sums and grain state.
 */
#include "GrainPool.h"
#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Passed to every pool, which calls it once per slot at construction, so each slot owns its own
// resampler.
std::unique_ptr<tvrn::Interpolator> makeCatmullRom()
{
    return std::make_unique<CatmullRomInterpolator>();
}

// Answers the same value for any position and mix; at 1 a grain's output is its window times its
// gains, which the window and pan tests rely on.
struct ConstantSource
{
    float value = 1.0f;
    float operator()(std::int64_t, float) const { return value; }
};

// Logs each position and channel mix a grain asks for and answers silence, so read order and read
// count can be checked.
struct RecordingSource
{
    std::vector<std::int64_t> positions;
    std::vector<float> mixes;
    float operator()(std::int64_t position, float channelMix)
    {
        positions.push_back(position);
        mixes.push_back(channelMix);
        return 0.0f;
    }
};

// A pool and the recording buffer it reads, written by the test: at once sample by sample, or
// queued, each read seeing the buffer as it was at its sample.
struct PoolOnBuffer
{
    // The queued variant also gets readBalancedRuns, so queued renders can fetch their inputs in
    // runs while the direct one reads position by position; the loop length set below bounds the
    // range reads wrap over.
    PoolOnBuffer(bool queued, int numGrains, int loopLength)
        : pool(numGrains, makeCatmullRom), buffer(700, 30, 2)
    {
        buffer.length = loopLength;
        if (queued)
            pool.sampleReader =
                tvrn::SampleReader::fromMembers<&CircularBuffer::readBalanced,
                                                &CircularBuffer::readBalancedRuns>(buffer);
        else
            pool.sampleReader =
                tvrn::SampleReader::fromMember<&CircularBuffer::readBalanced>(buffer);
    }

    GrainPool pool;
    CircularBuffer buffer;
};

// Writes the next frame of a fixed pattern after value into both buffers alike.
void writeNextFrame(float& value, float feedback, PoolOnBuffer& direct, PoolOnBuffer& queued)
{
    // The same recurrence feeds both sides, so the two buffers stay identical and any difference
    // in sums comes from rendering alone; the right channel differs from the left so channel mixes
    // matter.
    value = std::fmod(value * 3.7f + 0.31f, 2.0f) - 1.0f;
    const float left = value;
    const float right = 0.5f - value;
    const float* frame[] = {&left, &right};
    for (auto* side : {&direct, &queued})
        side->buffer.writeFrame(frame, 0, 0.8f, feedback);
}

// Position, mix, pan and gain keep their defaults.
GrainSettings makeSettings(float speed, int length)
{
    GrainSettings settings;
    settings.speed = speed;
    settings.length = length;
    return settings;
}

// The pool's render as the grains define it: compaction, then grain by grain in slot order, each
// panned linearly into its stream's sums.
void renderGrainByGrain(GrainPool& pool, float gain, std::array<float, 32>& sums)
{
    // Compacting first, as render does, keeps lastActive and slot order equal to the pool's, which
    // the queued tests compare after every sample.
    pool.compact();
    sums.fill(0.0f);
    for (int j = 0; j <= pool.lastActive; ++j)
    {
        auto& grain = pool.grains[static_cast<std::size_t>(j)];
        const auto s = static_cast<std::size_t>(pool.grainStream[static_cast<std::size_t>(j)]);
        const float y = grain.getNextSample(pool);
        const float p = grain.settings.pan;
        // Pan is applied in this exact form because the sums are compared bit for bit: pan 0 puts
        // y fully left, pan 1 fully right, 0.25 gives 0.75y left and 0.25y right.
        sums[2 * s] += (y + p * (0.0f - y)) * gain;
        sums[2 * s + 1] += (y + (1.0f - p) * (0.0f - y)) * gain;
    }
}

// Renders until the pool is empty, calling afterEachSample after every render, and returns the
// number of samples rendered; -1 when the pool is still busy after a million samples.
template <typename Callback> int renderToEnd(GrainPool& pool, Callback&& afterEachSample)
{
    // Compacting before the check counts a grain that finished on the previous render as gone, so
    // a speed-1, length-10 grain returns 13.
    for (int samples = 0; samples < 1000000; ++samples)
    {
        pool.compact();
        if (pool.lastActive < 0)
            return samples;
        // The callback sees each sample's sums before the next compaction.
        pool.render(1.0f);
        afterEachSample();
    }
    return -1;
}

int renderToEnd(GrainPool& pool)
{
    return renderToEnd(pool, [] {});
}

class GrainPoolTest : public ::testing::Test
{
protected:
    void SetUp() override { pool.sampleReader = tvrn::SampleReader::fromCallable(source); }

    int renderToEnd() { return ::renderToEnd(pool); }

    // Each fixture test starts with 600 slots reading the constant source of 1.
    GrainPool pool{600, makeCatmullRom};
    ConstantSource source;
};
} // namespace

TEST_F(GrainPoolTest, StartsEmptyWithOneResamplerPerSlot)
{
    // The counter proves the factory runs once per slot at construction, not on spawn.
    int made = 0;
    GrainPool fresh(5,
                    [&made]
                    {
                        ++made;
                        return makeCatmullRom();
                    });
    EXPECT_EQ(made, 5);
    EXPECT_FALSE(fresh.sampleReader);
    // -1 means no slot is in use.
    EXPECT_EQ(fresh.lastActive, -1);
    ASSERT_EQ(fresh.grains.size(), 5u);
    ASSERT_EQ(fresh.interpolators.size(), 5u);
    EXPECT_EQ(fresh.grainStream, std::vector<std::int8_t>(5, 0));
    for (std::size_t j = 0; j < 5; ++j)
    {
        const auto& grain = fresh.grains[j];
        // Each grain points at the resampler its own slot owns in interpolators; compaction later
        // moves these pointers while ownership stays put.
        EXPECT_EQ(grain.interpolator, fresh.interpolators[j].get());
        EXPECT_EQ(grain.remaining, 0);
        EXPECT_EQ(grain.settings.pan, 0.5f);
        EXPECT_EQ(grain.settings.speed, 1.0f);
        EXPECT_EQ(grain.settings.gain, 1.0f);
        // The input and output blocks are sized at construction, 128 and 2048 floats.
        EXPECT_EQ(grain.inputBlock, std::vector<float>(128, 0.0f));
        EXPECT_EQ(grain.outputBlock, std::vector<float>(2048, 0.0f));
    }
    for (float sum : fresh.streamSums)
        EXPECT_EQ(sum, 0.0f);
}

TEST_F(GrainPoolTest, AGrainLastsItsLengthPlusTheResamplerLatency)
{
    struct Case
    {
        float speed;
        int length;
        int samples; // int(2 / |speed|) + 1 + length, with |speed| at least 1/16
    };
    // Worked cases: speed 0.5, length 10 gives int(4) + 1 + 10 = 15; speed 0 and -0.01 count as
    // 1/16, giving int(32) + 1 + 3 = 36.
    const Case cases[] = {
        {1.0f, 10, 13},  {0.5f, 10, 15}, {3.0f, 10, 11},     {-2.0f, 5, 7},
        {16.0f, 1, 2},   {-16.0f, 1, 2}, {0.0625f, 1, 34},   {0.0f, 3, 36},
        {-0.01f, 3, 36}, {0.3f, 4, 11},  {1.0f, 1000, 1003},
    };
    for (const auto& c : cases)
    {
        // renderToEnd empties the pool, so each case starts from a free slot 0.
        pool.spawn(makeSettings(c.speed, c.length), 0, 600);
        EXPECT_EQ(renderToEnd(), c.samples) << c.speed << " " << c.length;
    }
}

TEST_F(GrainPoolTest, TheWindowStaysClosedWhileTheResamplerFillsThenRisesAndFalls)
{
    auto settings = makeSettings(1.0f, 10);
    settings.gain = 0.5f;
    settings.pan = 0.0f;
    // Pan 0 sends all to the left sum; grain gain 0.5 and render gain 2 cancel, so with the source
    // at 1 the left sum is the window itself.
    pool.spawn(settings, 0, 600);

    std::vector<float> left;
    for (int n = 0; n < 14; ++n)
    {
        pool.render(2.0f);
        left.push_back(pool.streamSums[0]);
        EXPECT_EQ(pool.streamSums[1], 0.0f);
    }

    // Renders 0 to 2 are the three samples of latency; render 3 is where the window starts, at
    // sin(0) = 0.
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(left[static_cast<std::size_t>(n)], 0.0f) << n;
    // The window of a length-10 grain at step k is sin(pi * k / 10): k = 5 peaks at 1, k = 1 gives
    // about 0.309.
    for (int k = 1; k <= 9; ++k)
        EXPECT_NEAR(left[static_cast<std::size_t>(3 + k)], std::sin(3.14159265 * k / 10.0), 2e-4)
            << k;
    // The grain lasts 13 samples, so render 13 finds it finished and compacts it away.
    EXPECT_EQ(left[13], 0.0f);
    EXPECT_EQ(pool.lastActive, -1);
}

TEST_F(GrainPoolTest, SpeedsAreRaisedToTheSlowestMagnitudeAndTooFastOnesRejected)
{
    struct Case
    {
        float requested;
        float started;
    };
    // Magnitudes below 1/16 are raised to 1/16; 0 and -0 both become positive while -0.01 keeps
    // its sign.
    const Case accepted[] = {
        {0.0f, 0.0625f}, {-0.0f, 0.0625f}, {0.01f, 0.0625f}, {-0.01f, -0.0625f}, {0.0625f, 0.0625f},
        {0.5f, 0.5f},    {-3.0f, -3.0f},   {16.0f, 16.0f},   {-16.0f, -16.0f},
    };
    for (const auto& c : accepted)
    {
        // Stream 2 is recorded in grainStream; slot 0 is reused each time because renderToEnd
        // empties the pool.
        pool.spawn(makeSettings(c.requested, 20), 2, 600);
        ASSERT_EQ(pool.lastActive, 0);
        EXPECT_EQ(pool.grains[0].settings.speed, c.started) << c.requested;
        EXPECT_EQ(pool.grainStream[0], 2);
        renderToEnd();
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Magnitudes above 16, infinities and NaN do not start: they add nothing to any sum, and one
    // render leaves the pool empty.
    for (float requested : {16.001f, -17.0f, 1000.0f, infinity, -infinity, nan})
    {
        pool.spawn(makeSettings(requested, 20), 1, 600);
        EXPECT_EQ(pool.lastActive, 0) << requested; // reserved until the next compaction
        pool.render(1.0f);
        EXPECT_EQ(pool.lastActive, -1) << requested;
        for (float sum : pool.streamSums)
            EXPECT_EQ(sum, 0.0f);
    }
}

TEST_F(GrainPoolTest, SpawnsStopAtTheLimitOrWhenThePoolIsFull)
{
    struct Case
    {
        int limit;
        int spawns;
        int lastActive;
    };
    // Each row gives limit, spawns and expected lastActive: limit 10 with 20 spawns fills slots 0
    // to 9; a limit of 0 or below refuses all; limits above 600 are stopped by the pool's own size
    // at 599.
    const Case cases[] = {
        {600, 601, 599}, {601, 601, 599}, {100000, 700, 599}, {10, 20, 9},
        {1, 5, 0},       {0, 5, -1},      {-3, 1, -1},
    };
    for (const auto& c : cases)
    {
        GrainPool fresh(600, makeCatmullRom);
        fresh.sampleReader = tvrn::SampleReader::fromCallable(source);
        for (int i = 0; i < c.spawns; ++i)
            fresh.spawn(makeSettings(1.0f, 100), i % 4, c.limit);
        EXPECT_EQ(fresh.lastActive, c.lastActive) << c.limit << " " << c.spawns;
        fresh.render(1.0f);
        // Length-100 grains outlive one render, so compaction removes none.
        EXPECT_EQ(fresh.lastActive, c.lastActive) << "all of them active";
    }
}

TEST_F(GrainPoolTest, AFinishedGrainKeepsItsSlotUntilCompaction)
{
    // With limit 1 the second spawn is refused, leaving stream 0's grain alone in slot 0.
    pool.spawn(makeSettings(1.0f, 10), 0, 1);
    pool.spawn(makeSettings(1.0f, 10), 1, 1);
    EXPECT_EQ(pool.lastActive, 0);

    // 13 renders are its length 10 plus 3 of latency, so it ends on the last one and no compaction
    // has run since.
    for (int n = 0; n < 13; ++n)
        pool.render(1.0f);
    ASSERT_EQ(pool.grains[0].remaining, 0);

    // Finished but not yet compacted: the slot still counts against the limit.
    pool.spawn(makeSettings(1.0f, 10), 1, 1);
    // The spawn was refused: slot 0 still belongs to stream 0.
    EXPECT_EQ(pool.grainStream[0], 0);
    pool.render(1.0f);
    // This render's compaction frees the finished grain.
    EXPECT_EQ(pool.lastActive, -1);

    pool.spawn(makeSettings(1.0f, 10), 1, 1);
    EXPECT_EQ(pool.lastActive, 0);
    EXPECT_EQ(pool.grainStream[0], 1);
    // A fresh spawn sets remaining to length plus latency, 10 + 3.
    EXPECT_EQ(pool.grains[0].remaining, 13);
}

TEST_F(GrainPoolTest, CompactionMovesTheLastGrainWithItsStreamAndStorage)
{
    // Slot 0 finishes first; slots 1..4 keep playing.
    const int lengths[] = {1, 50, 50, 50, 50};
    // Slot 4 shares stream 2 with slot 2 and is the grain expected to move into slot 0.
    const int streams[] = {0, 1, 2, 3, 2};
    for (int j = 0; j < 5; ++j)
    {
        auto settings = makeSettings(1.0f, lengths[j]);
        // Gains 0.1 to 0.5 identify each grain after it moves; slot 4's is 0.5.
        settings.gain = 0.1f * static_cast<float>(j + 1);
        pool.spawn(settings, streams[j], 600);
    }
    // Four renders finish the length-1 grain (1 + 3 samples) while the others keep playing; render
    // compacts before it plays, so slot 0 is still occupied.
    for (int n = 0; n < 4; ++n)
        pool.render(1.0f);
    ASSERT_EQ(pool.grains[0].remaining, 0);
    ASSERT_EQ(pool.lastActive, 4);

    const auto* movedInput = pool.grains[4].inputBlock.data();
    const auto* movedOutput = pool.grains[4].outputBlock.data();
    const auto* movedInterpolator = pool.grains[4].interpolator;
    const auto* finishedInput = pool.grains[0].inputBlock.data();
    const int movedRemaining = pool.grains[4].remaining;

    // The last active grain fills the hole with its settings, remaining count, stream, blocks and
    // resampler, while slot 4 takes the finished grain's block storage.
    pool.compact();

    EXPECT_EQ(pool.lastActive, 3);
    EXPECT_EQ(pool.grains[0].settings.gain, 0.5f);
    EXPECT_EQ(pool.grains[0].remaining, movedRemaining);
    EXPECT_EQ(pool.grainStream[0], 2);
    // The freed slot takes the finished grain's stream, 0.
    EXPECT_EQ(pool.grainStream[4], 0);
    EXPECT_EQ(pool.grains[0].interpolator, movedInterpolator);
    EXPECT_EQ(pool.grains[0].inputBlock.data(), movedInput);
    EXPECT_EQ(pool.grains[0].outputBlock.data(), movedOutput);
    EXPECT_EQ(pool.grains[4].inputBlock.data(), finishedInput);
    // Ownership stays in slot order.
    EXPECT_EQ(pool.interpolators[4].get(), movedInterpolator);
}

TEST_F(GrainPoolTest, CompactionPacksTheActiveGrainsAtTheFront)
{
    // One character per slot of the packed range: 'x' finished, '.' active.
    const std::string patterns[] = {"x",     ".",         "x....", "....x", "x.x..x",  "xxxx.",
                                    ".xxxx", "x.x.x.x.x", "xxxxx", ".....", "..xx..xx"};
    // Each slot is set up by hand, with gain j and stream j % 3 marking the grain; a multiset of
    // the active ones is compared because compaction may reorder them.
    for (const auto& pattern : patterns)
    {
        GrainPool fresh(12, makeCatmullRom);
        std::multiset<std::pair<float, int>> active;
        for (std::size_t j = 0; j < pattern.size(); ++j)
        {
            auto& grain = fresh.grains[j];
            grain.remaining = pattern[j] == 'x' ? 0 : 5;
            grain.settings.gain = static_cast<float>(j);
            fresh.grainStream[j] = static_cast<std::int8_t>(j % 3);
            if (pattern[j] == '.')
                active.insert({grain.settings.gain, fresh.grainStream[j]});
        }
        // lastActive covers the whole pattern so compaction scans all of it.
        fresh.lastActive = static_cast<int>(pattern.size()) - 1;

        fresh.compact();

        EXPECT_EQ(fresh.lastActive, static_cast<int>(active.size()) - 1) << pattern;
        std::multiset<std::pair<float, int>> packed;
        for (int j = 0; j <= fresh.lastActive; ++j)
        {
            const auto slot = static_cast<std::size_t>(j);
            EXPECT_GE(fresh.grains[slot].remaining, 1) << pattern << " " << j;
            packed.insert({fresh.grains[slot].settings.gain, fresh.grainStream[slot]});
        }
        EXPECT_EQ(packed, active) << pattern;

        std::set<const tvrn::Interpolator*> interpolators;
        for (const auto& grain : fresh.grains)
            interpolators.insert(grain.interpolator);
        // All slots still point at distinct resamplers, so the swaps neither duplicate nor lose
        // one.
        EXPECT_EQ(interpolators.size(), fresh.grains.size()) << pattern;
    }
}

TEST_F(GrainPoolTest, PanSplitsAGrainLinearlyBetweenItsStreamsSums)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 1.0f}, {0.25f, 0.75f, 0.25f}};
    for (const auto& c : cases)
    {
        for (int stream : {1, 3, 15})
        {
            // A reference grain fully left on stream 0 and the grain under test, identical
            // otherwise, so both produce the same sample.
            auto reference = makeSettings(1.0f, 10);
            reference.pan = 0.0f;
            reference.gain = 0.8f;
            auto panned = reference;
            panned.pan = c.pan;
            // The reference on stream 0, fully left, puts y in sum 0; the panned copy must only
            // touch its own stream's two entries.
            pool.spawn(reference, 0, 600);
            pool.spawn(panned, stream, 600);

            // Eight renders pass the three-sample latency, so y lies inside the window, which the
            // ASSERT_GT checks.
            for (int n = 0; n < 8; ++n)
                pool.render(0.5f);

            const float y = pool.streamSums[0];
            ASSERT_GT(y, 0.1f);
            // All 32 entries, two per stream for streams 0 to 15, are checked so that no other sum
            // picks up a share.
            for (int entry = 0; entry < 32; ++entry)
            {
                float expected = 0.0f;
                if (entry == 0)
                    expected = y;
                else if (entry == 2 * stream)
                    expected = c.left * y;
                else if (entry == 2 * stream + 1)
                    expected = c.right * y;
                EXPECT_FLOAT_EQ(pool.streamSums[static_cast<std::size_t>(entry)], expected)
                    << c.pan << " stream " << stream << " entry " << entry;
            }
            // Emptying the pool gives the next case fresh slots 0 and 1.
            renderToEnd();
        }
    }
}

TEST(GrainPool, GrainsReadOneInputPositionAfterAnotherInTheirDirection)
{
    for (float speed : {1.0f, -1.0f, 0.5f, -0.5f, 3.7f, -16.0f, 0.0625f})
    {
        RecordingSource recorder;
        GrainPool pool(1, makeCatmullRom);
        pool.sampleReader = tvrn::SampleReader::fromCallable(recorder);

        auto settings = makeSettings(speed, 200);
        // The reads must start at position 3 and pass mix 0.3 through unchanged.
        settings.position = 3;
        settings.channelMix = 0.3f;
        pool.spawn(settings, 0, 1);
        for (int n = 0; n < 100; ++n)
            pool.render(1.0f);

        // Reads step by exactly one frame, in the sign of the speed, whatever its size; the rate
        // is the resampler's business.
        const std::int64_t step = speed >= 0.0f ? 1 : -1;
        ASSERT_FALSE(recorder.positions.empty());
        for (std::size_t i = 0; i < recorder.positions.size(); ++i)
            ASSERT_EQ(recorder.positions[i], 3 + step * static_cast<std::int64_t>(i)) << speed;
        for (float mix : recorder.mixes)
            ASSERT_EQ(mix, 0.3f);

        // Reads run ahead of the output by the read-ahead of ceil(1 / |speed|) inputs.
        const double magnitude = std::max(0.0625, std::abs(static_cast<double>(speed)));
        // For speed 0.5: ceil(2) + 50 = 52 reads; for 0.0625: ceil(16) + 6.25, about 22.
        const double expectedReads = std::ceil(1.0 / magnitude) + 100.0 * magnitude;
        EXPECT_NEAR(static_cast<double>(recorder.positions.size()), expectedReads, 1.0) << speed;
        // The position ends one step past the last read, at the next frame to fetch.
        EXPECT_EQ(pool.grains[0].settings.position,
                  3 + step * static_cast<std::int64_t>(recorder.positions.size()));
    }
}

TEST(GrainPool, AReversedGrainWrapsBelowTheStartOfTheLoop)
{
    struct Case
    {
        int channels;
        float channelMix;
        float secondChannelFactor; // second channel holds this times the first
        float heard;               // what the grain hears of a slot holding v: heard * v
    };
    const Case cases[] = {
        {1, 0.7f, 0.0f, 1.0f},   // a single channel is heard whatever the mix
        {2, 0.0f, -1.0f, 1.0f},  // first channel only
        {2, 1.0f, -1.0f, -1.0f}, // second channel only
        {2, 0.25f, 3.0f, 1.5f},  // v + 0.25 * (3v - v)
    };
    for (const auto& c : cases)
    {
        // Eight frames of room but a loop of 6, so the six frames written fill slots 0 to 5
        // holding 10 to 60, and reads wrap within them.
        CircularBuffer buffer(8, 1, c.channels);
        buffer.length = 6;
        for (int slot = 0; slot < 6; ++slot)
        {
            const float first = 10.0f * static_cast<float>(slot + 1);
            const float second = c.secondChannelFactor * first;
            const float* channels[] = {&first, &second};
            buffer.writeFrame(channels, 0, 1.0f, 0.0f);
        }

        std::vector<float> heard;
        auto listener = [&](std::int64_t position, float channelMix)
        {
            // Reading through readBalanced shows what the buffer returns for each requested
            // position, including the negative ones a reversed grain asks for.
            heard.push_back(buffer.readBalanced(position, channelMix));
            return 0.0f;
        };
        GrainPool pool(1, makeCatmullRom);
        pool.sampleReader = tvrn::SampleReader::fromCallable(listener);

        // Speed -1 from position 2 reads 2, 1, 0 and then wraps to the top of the loop.
        auto settings = makeSettings(-1.0f, 20);
        settings.position = 2;
        settings.channelMix = c.channelMix;
        pool.spawn(settings, 0, 1);
        for (int n = 0; n < 8; ++n)
            pool.render(1.0f);

        // Nine reads span a wrap and a half: after slot 0 comes slot 5.
        const int slots[] = {2, 1, 0, 5, 4, 3, 2, 1, 0};
        ASSERT_GE(heard.size(), std::size(slots));
        for (std::size_t i = 0; i < std::size(slots); ++i)
            EXPECT_EQ(heard[i], c.heard * 10.0f * static_cast<float>(slots[i] + 1))
                << c.channels << " channels, mix " << c.channelMix << ", read " << i;
    }
}

TEST(GrainPool, GrainBlocksHoldEnoughAtTheExtremeSpeeds)
{
    // The ends of the speed range, values just inside them, and speeds whose reciprocals are
    // inexact.
    for (float speed : {16.0f, -16.0f, 15.999f, 0.0625f, -0.0625f, 0.06251f, 1.0f / 3.0f, 7.3f})
    {
        ConstantSource source;
        GrainPool pool(1, makeCatmullRom);
        pool.sampleReader = tvrn::SampleReader::fromCallable(source);
        pool.spawn(makeSettings(speed, 20000), 0, 1);

        auto& grain = pool.grains[0];
        std::int64_t mostInputs = 0;
        // Stepping the grain directly instead of through render lets the block counters be checked
        // after every sample.
        while (grain.remaining > 0)
        {
            const float y = grain.getNextSample(pool);
            ASSERT_GE(grain.inputCount, 0) << speed;
            ASSERT_LT(grain.inputCount, Grain::inputBlockSize) << speed;
            ASSERT_LE(grain.outputCount, Grain::outputBlockSize) << speed;
            ASSERT_LE(grain.outputIndex, grain.outputCount) << speed;
            // With the source at 1 the output is bounded by the window; the margin allows for
            // rounding.
            ASSERT_LE(std::abs(y), 1.001f) << speed;
            mostInputs = std::max(mostInputs, grain.inputCount);
        }
        EXPECT_GT(mostInputs, 0);
    }
}

TEST(GrainPool, ALongGrainSurvivesAnOutputCountThatRoundsUp)
{
    // At a speed of 1/3 in float, 4 inputs divided by the speed round up to 12 outputs, one
    // more than the inputs strictly cover. After about 2^25 samples the sub-sample position is
    // late enough for the resampler to want a fifth input there.
    ConstantSource source;
    GrainPool pool(1, makeCatmullRom);
    pool.sampleReader = tvrn::SampleReader::fromCallable(source);
    // 33.6 million samples is past 2^25, about 33.55 million, so the late position is reached.
    pool.spawn(makeSettings(1.0f / 3.0f, 33600000), 0, 1);

    auto& grain = pool.grains[0];
    while (grain.remaining > 0)
    {
        const float y = grain.getNextSample(pool);
        // The negated comparison also fails on NaN, which a plain greater-than test would let
        // through.
        if (grain.inputCount < 0 || grain.inputCount >= Grain::inputBlockSize ||
            !(std::abs(y) <= 1.001f))
            FAIL() << "input count " << grain.inputCount << ", sample " << y << ", "
                   << grain.remaining << " samples left";
    }
}

TEST(GrainPool, AGrainWithoutLengthIsSilentAndStillFinishes)
{
    struct Case
    {
        int length;
        float speed;
        int samples;
    };
    // A length of 0 still lasts the latency: int(2) + 1 = 3 at speed 1 and int(32) + 1 = 33 at
    // 1/16; negative lengths shorten that, -2 giving 1 and -10 giving none.
    const Case cases[] = {{0, 1.0f, 3}, {0, 0.0625f, 33}, {-2, 1.0f, 1}, {-10, 1.0f, 0}};
    for (const auto& c : cases)
    {
        RecordingSource recorder;
        GrainPool pool(2, makeCatmullRom);
        pool.sampleReader = tvrn::SampleReader::fromCallable(recorder);
        pool.spawn(makeSettings(c.speed, c.length), 0, 2);

        const int samples = renderToEnd(pool,
                                        [&pool]
                                        {
                                            for (float sum : pool.streamSums)
                                                ASSERT_EQ(sum, 0.0f);
                                        });
        EXPECT_EQ(samples, c.samples) << c.length;
        // These grains read no input at all.
        EXPECT_TRUE(recorder.positions.empty());
    }
}

TEST(GrainPool, AReusedSlotForgetsThePreviousGrain)
{
    ConstantSource source{5.0f};
    GrainPool pool(1, makeCatmullRom);
    pool.sampleReader = tvrn::SampleReader::fromCallable(source);

    // Leave the slot with full blocks, a busy resampler and unread inputs.
    pool.spawn(makeSettings(0.37f, 300), 0, 1);
    // 310 renders exceed 300 + int(5.4) + 1 = 306, so the grain finishes and is compacted.
    for (int n = 0; n < 310; ++n)
        pool.render(1.0f);
    ASSERT_EQ(pool.lastActive, -1);

    // From here the source is silent, so any non-zero sum can only come from state the earlier
    // grain left behind.
    source.value = 0.0f;
    for (float speed : {0.37f, 1.0f, 0.0625f, -5.0f})
    {
        pool.spawn(makeSettings(speed, 300), 0, 1);
        const int samples = renderToEnd(pool,
                                        [&]
                                        {
                                            ASSERT_EQ(pool.streamSums[0], 0.0f) << speed;
                                            ASSERT_EQ(pool.streamSums[1], 0.0f) << speed;
                                        });
        // More than 300 samples shows the new grain ran its full length.
        EXPECT_GT(samples, 300);
        // The slot is refilled with stale fives before the next speed is tried.
        source.value = 5.0f;
        pool.spawn(makeSettings(0.37f, 300), 0, 1);
        for (int n = 0; n < 310; ++n)
            pool.render(1.0f);
        source.value = 0.0f;
    }
}

// Queued samples, with spawns and compactions between them and rendered only when the caller asks,
// must give the same sums and leave the same grains as compacting and rendering grain by grain,
// sample by sample, while the buffer the grains read keeps being written.
TEST(GrainPool, QueuedSamplesRenderExactlyAsSampleBySample)
{
    // A full pool makes spawns reuse the slots of grains whose last samples are still queued.
    const auto renderBothWays = [&](int numGrains)
    {
        // Both sides use the same loop length, so their reads wrap at the same frames.
        PoolOnBuffer direct(false, numGrains, 500);
        PoolOnBuffer queued(true, numGrains, 500);

        float value = 0.1f;
        int queuedSamples = 0;
        std::vector<std::array<float, 32>> expected;
        // Every sample queued since the last comparison must give the same 32 sums as the direct
        // render, bit for bit; both records then restart.
        const auto compareQueued = [&]
        {
            queued.pool.startQueue();
            for (int k = 0; k < queuedSamples; ++k)
                for (std::size_t i = 0; i < 32; ++i)
                    ASSERT_EQ(queued.pool.queuedSum(k, i), expected[static_cast<std::size_t>(k)][i])
                        << "sample " << k << " sum " << i;
            queuedSamples = 0;
            expected.clear();
        };

        for (int n = 0; n < 6000; ++n)
        {
            // Feedback switches between 0.5 and 0 every 500 samples, so the recorded material
            // keeps changing while grains read it.
            writeNextFrame(value, n % 1000 < 500 ? 0.5f : 0.0f, direct, queued);

            // Bursts of spawns with short and long grains, both directions, some refused by the
            // limit.
            if (n % 7 == 0 || (n % 300) < 20)
            {
                GrainSettings settings;
                settings.position = n * 3 - 40;
                settings.length = 5 + (n * 37) % 900;
                // Magnitudes run from 0.2 to 7.4, with signs alternating.
                settings.speed =
                    (n % 2 == 0 ? 1.0f : -1.0f) * (0.2f + static_cast<float>(n % 13) * 0.6f);
                settings.channelMix = static_cast<float>(n % 5) * 0.25f;
                settings.pan = static_cast<float>(n % 3) * 0.5f;
                settings.gain = 0.5f;
                // Limits of 20 to 79 change every 100 samples; with 24 slots most of them are
                // above the pool's size.
                const int limit = 20 + (n / 100) % 60;
                for (auto* side : {&direct, &queued})
                    side->pool.spawn(settings, n % 2, limit);
            }

            const float gain = 0.9f - static_cast<float>(n % 50) * 0.01f;
            expected.emplace_back();
            renderGrainByGrain(direct.pool, gain, expected.back());
            // framesWritten tells the queued pool how far the buffer had been written at this
            // sample, so its later reads see the buffer as it was then.
            queued.pool.queue(gain, queued.buffer.framesWritten);
            ++queuedSamples;
            // lastActive must agree after every sample, so queuing compacts and spawns land in the
            // same slots on both sides.
            ASSERT_EQ(queued.pool.lastActive, direct.pool.lastActive) << n;
            if (queuedSamples == GrainPool::maxQueued || n % 333 == 0)
                compareQueued();
            // An ASSERT inside compareQueued only leaves that lambda, so the failure is checked
            // here to stop the session.
            if (::testing::Test::HasFatalFailure())
                return;
        }
        compareQueued();

        ASSERT_EQ(queued.pool.lastActive, direct.pool.lastActive);
        // The grains still playing must also match in remaining count, read position and
        // accumulator.
        for (int j = 0; j <= direct.pool.lastActive; ++j)
        {
            const auto& a = direct.pool.grains[static_cast<std::size_t>(j)];
            const auto& b = queued.pool.grains[static_cast<std::size_t>(j)];
            EXPECT_EQ(a.remaining, b.remaining) << j;
            EXPECT_EQ(a.settings.position, b.settings.position) << j;
            EXPECT_EQ(a.inputAccumulator, b.inputAccumulator) << j;
        }
    };
    // Once with room to spare, once with a pool the bursts fill.
    for (const int numGrains : {600, 24})
    {
        SCOPED_TRACE(numGrains);
        renderBothWays(numGrains);
    }
}

// A refill that comes up short, one that makes no output or the rare one whose output count
// rounds up past its inputs, works refill by refill; queued samples must still render exactly as
// the grain does sample by sample.
TEST(GrainPool, QueuedSamplesMatchWhenARefillComesUpShort)
{
    struct Pattern
    {
        float readNow(std::int64_t position, float)
        {
            // Values vary with position, so a read from the wrong position changes the sums.
            return static_cast<float>((position * 7919) % 201) / 100.0f - 1.0f;
        }
        void readRuns(const tvrn::SampleRun* runs, std::size_t numRuns)
        {
            // Each run is filled from readNow, stepping by run.step, so run reads give exactly the
            // values of single reads.
            for (const auto& run : std::vector<tvrn::SampleRun>(runs, runs + numRuns))
                for (std::int32_t n = 0; n < run.count; ++n)
                    run.destination[n] = readNow(run.position + n * run.step, run.channelMix);
        }
    };
    struct Case
    {
        const char* name;
        float speed;
        int length;
        float starve; // added to the input accumulator right after the spawn
    };
    const Case cases[] = {
        {"no inputs for the first refills", 1.0f, 400, -3.5f},
        {"no inputs, slow", 0.0625f, 400, -16.5f},
        // The float accumulator drifts until a refill wants one input more, after 2^24 samples.
        {"output count rounded up", 2.0f / 3.0f, 16800000, 0.0f},
    };
    for (const auto& c : cases)
    {
        Pattern pattern;
        GrainPool direct(1, makeCatmullRom);
        GrainPool queued(1, makeCatmullRom);
        direct.sampleReader = tvrn::SampleReader::fromMember<&Pattern::readNow>(pattern);
        queued.sampleReader =
            tvrn::SampleReader::fromMembers<&Pattern::readNow, &Pattern::readRuns>(pattern);
        for (auto* pool : {&direct, &queued})
        {
            // An earlier grain leaves its outputs in the slot's block.
            pool->spawn(makeSettings(0.7f, 50), 0, 1);
            // The first grain plays through render until it ends, then compaction frees its slot
            // for the grain under test.
            while (pool->grains[0].remaining > 0)
                pool->render(1.0f);
            pool->compact();
            pool->spawn(makeSettings(c.speed, c.length), 0, 1);
            // Applied to the grain under test only, after the earlier grain left its outputs in
            // the slot.
            pool->grains[0].inputAccumulator += c.starve;
        }

        // The direct grain is stepped sample by sample while the queued pool renders batches of at
        // most maxQueued.
        auto& grain = direct.grains[0];
        std::vector<float> expected;
        while (grain.remaining > 0)
        {
            queued.startQueue();
            expected.clear();
            for (int k = 0; k < GrainPool::maxQueued && grain.remaining > 0; ++k)
            {
                expected.push_back(grain.getNextSample(direct));
                queued.queue(1.0f, 0);
            }
            queued.renderQueued();
            for (std::size_t k = 0; k < expected.size(); ++k)
            {
                const float y = expected[k];
                const int index = static_cast<int>(k);
                // The default pan of 0.5 splits y evenly, computed in the pool's form so the
                // comparison can be exact.
                if (queued.queuedSum(index, 0) != (y + 0.5f * (0.0f - y)) ||
                    queued.queuedSum(index, 1) != (y + 0.5f * (0.0f - y)))
                    FAIL() << c.name << ": " << grain.remaining << " samples left";
            }
        }
        // The last batch must not be empty, so the loop rendered something.
        EXPECT_GT(expected.size(), 0u) << c.name;
        EXPECT_EQ(queued.grains[0].remaining, 0) << c.name;
    }
}

// Random sessions, at every instruction set: up to four spawns a sample into pools of 1 to 600
// grains, grains without length, speeds out of range, limits below and above the pool, and renders
// of what is queued at random moments, also between queued samples. The queued sums must match
// grain by grain.
class GrainPoolQueue : public testing_support::AtInstructionSet
{
};

TEST_P(GrainPoolQueue, MatchesSampleBySampleInRandomSessions)
{

    // seed % 6 picks the pool size, so each size gets two of the twelve seeds.
    const int poolSizes[] = {1, 2, 5, 24, 64, 600};
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 random(seed);
        const auto uniform = [&](float low, float high)
        { return std::uniform_real_distribution<float>(low, high)(random); };
        const auto integer = [&](int low, int high)
        { return std::uniform_int_distribution<int>(low, high)(random); };
        const int numGrains = poolSizes[seed % std::size(poolSizes)];
        // The loop length is 300 plus the pool size mod 200, from 300 to 364.
        PoolOnBuffer direct(false, numGrains, 300 + numGrains % 200);
        PoolOnBuffer queued(true, numGrains, 300 + numGrains % 200);
        const float spawnChance = uniform(0.01f, 0.9f);

        std::vector<std::array<float, 32>> expected;
        float value = 0.1f;
        for (int n = 0; n < 15000; ++n)
        {
            writeNextFrame(value, 0.3f, direct, queued);

            for (int stream = 0; stream < 4; ++stream)
            {
                if (uniform(0.0f, 1.0f) > spawnChance)
                    continue;
                GrainSettings settings;
                settings.position = integer(-1000, 1000);
                // Two draws in ten give lengths of -2 to 3, covering grains without length.
                settings.length = integer(0, 9) < 2 ? integer(-2, 3) : integer(1, 3000);
                const float magnitude =
                    integer(0, 20) == 0 ? uniform(16.0f, 20.0f) : std::exp2(uniform(-5.0f, 4.0f));
                settings.speed = integer(0, 1) == 0 ? magnitude : -magnitude;
                settings.channelMix = uniform(0.0f, 1.0f);
                settings.pan = uniform(0.0f, 1.0f);
                settings.gain = uniform(0.0f, 1.0f);
                // Limits range from 0, refusing every spawn, to two above the pool size.
                const int limit = integer(0, numGrains + 2);
                for (auto* side : {&direct, &queued})
                    side->pool.spawn(settings, stream, limit);
            }

            const float gain = uniform(0.0f, 1.0f);
            expected.emplace_back();
            renderGrainByGrain(direct.pool, gain, expected.back());
            queued.pool.queue(gain, queued.buffer.framesWritten);
            ASSERT_EQ(queued.pool.lastActive, direct.pool.lastActive) << seed << " " << n;
            // Rendering part of the queue early, about one sample in 51, must not change the sums
            // read back later.
            if (integer(0, 50) == 0)
                queued.pool.renderQueued();

            if (static_cast<int>(expected.size()) == GrainPool::maxQueued || integer(0, 200) == 0)
            {
                queued.pool.startQueue();
                for (std::size_t k = 0; k < expected.size(); ++k)
                    for (std::size_t i = 0; i < 32; ++i)
                        ASSERT_EQ(queued.pool.queuedSum(static_cast<int>(k), i), expected[k][i])
                            << "seed " << seed << ", sample " << n << ", queued " << k;
                expected.clear();
            }
        }
    }
}

// The whole random session runs once for each instruction set the testing support lists.
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, GrainPoolQueue,
                         ::testing::ValuesIn(testing_support::everyInstructionSet),
                         testing_support::nameOfSet);
