#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "GrainPool.h"
#include "StreamState.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int numStreams = 4;

// The signal core driven the way the processor's sample loop drives it, without parameters, gain
// ramps or fades: record the input, let every stream advance and start its due grain, render.
class Engine
{
public:
    Engine(int capacity, int tailLength)
        : buffer(capacity, tailLength, 2),
          pool(600, [] { return std::make_unique<CatmullRomInterpolator>(); })
    {
        pool.sampleReader = tvrn::SampleReader::fromMember<&CircularBuffer::readBalanced>(buffer);
        for (auto& stream : streams)
            stream.enabled = false;
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void process(float left, float right)
    {
        const float frame[2] = {left, right};
        const float* channels[2] = {&frame[0], &frame[1]};
        buffer.writeFrame(channels, 0, 1.0f, 0.0f);

        // The processor starts from a random stream each sample; rotating is enough here to keep
        // refusals at the limit from always hitting the same stream.
        for (int k = 0; k < numStreams; ++k)
        {
            const int s = (firstStream + k) % numStreams;
            if (streams[static_cast<std::size_t>(s)].advance())
                pool.spawn(streams[static_cast<std::size_t>(s)].grainTemplate, s, grainCountLimit);
        }
        firstStream = (firstStream + 1) % numStreams;

        pool.render(1.0f);
    }

    // Active grains of one stream, or of all streams for -1.
    int activeGrains(int stream = -1) const
    {
        int count = 0;
        for (std::int32_t j = 0; j <= pool.lastActive; ++j)
        {
            const auto slot = static_cast<std::size_t>(j);
            if (pool.grains[slot].remaining >= 1 &&
                (stream < 0 || pool.grainStream[slot] == stream))
                ++count;
        }
        return count;
    }

    float left(int stream) const { return pool.streamSums[static_cast<std::size_t>(2 * stream)]; }
    float right(int stream) const
    {
        return pool.streamSums[static_cast<std::size_t>(2 * stream + 1)];
    }

    CircularBuffer buffer;
    std::array<StreamState, numStreams> streams;
    GrainPool pool;
    int grainCountLimit = 600;

private:
    int firstStream = 0;
};

void setUpStream(StreamState& stream, std::int32_t interval, std::int32_t length, float speed,
                 float pan)
{
    stream.enabled = true;
    stream.interval = interval;
    stream.length = length;
    stream.signedRate = speed;
    stream.pan = pan;
    stream.gain = 1.0f;
}
} // namespace

TEST(EngineIntegration, EachStreamStartsGrainsAtItsOwnIntervalIntoItsOwnSums)
{
    Engine engine(4800, 10);
    const std::array<std::int32_t, numStreams> intervals = {50, 70, 110, 130};
    const std::array<float, numStreams> pans = {0.0f, 1.0f, 0.5f, 0.5f};
    for (int s = 0; s < numStreams; ++s)
        setUpStream(engine.streams[static_cast<std::size_t>(s)], intervals[s], 10, 1.0f, pans[s]);
    engine.streams[3].enabled = false; // keeps counting, starts nothing

    std::array<std::vector<int>, numStreams> starts;
    std::array<int, numStreams> previous{};
    for (int n = 0; n < 400; ++n)
    {
        engine.process(1.0f, 1.0f);
        for (int s = 0; s < numStreams; ++s)
        {
            // Grains last 13 samples here, shorter than any interval: at most one per stream.
            const int active = engine.activeGrains(s);
            ASSERT_LE(active, 1);
            if (active == 1 && previous[s] == 0)
                starts[s].push_back(n);
            // A grain still sounds on the sample that finishes it.
            if (active == 0 && previous[s] == 0)
            {
                EXPECT_EQ(engine.left(s), 0.0f) << "stream " << s << " sample " << n;
                EXPECT_EQ(engine.right(s), 0.0f) << "stream " << s << " sample " << n;
            }
            previous[s] = active;
        }
        EXPECT_EQ(engine.right(0), 0.0f); // panned left
        EXPECT_EQ(engine.left(1), 0.0f);  // panned right
        EXPECT_EQ(engine.left(2), engine.right(2));
    }

    // A grain starts on the interval-th advance, i.e. at sample index interval - 1.
    EXPECT_EQ(starts[0], (std::vector<int>{49, 99, 149, 199, 249, 299, 349, 399}));
    EXPECT_EQ(starts[1], (std::vector<int>{69, 139, 209, 279, 349}));
    EXPECT_EQ(starts[2], (std::vector<int>{109, 219, 329}));
    EXPECT_EQ(starts[3], std::vector<int>{});
    EXPECT_EQ(engine.streams[3].counter, 400 % 130);
}

TEST(EngineIntegration, GrainsReadTheRecordedMaterialAtTheirSpeed)
{
    // Two engines run side by side: one records a ramp, the other a constant 1. The same grain in
    // both has the same window, so their ratio is the resampled material alone.
    constexpr float rampStep = 1.0f / 1024.0f;
    constexpr int spawnSample = 1999;
    constexpr int length = 200;

    for (float speed : {2.0f, 1.0f, 0.5f, 1.5f, -1.0f, -2.0f})
    {
        SCOPED_TRACE(speed);
        Engine ramp(4800, 10);
        Engine constant(4800, 10);
        for (Engine* engine : {&ramp, &constant})
        {
            setUpStream(engine->streams[0], 2000, length, speed, 0.0f);
            engine->streams[0].increment = 0.5f; // the head trails the write position
        }

        // The head is at 0.5 * 1999 when the grain is due, so the grain starts at frame 999, long
        // written by then; even at speed 2 it stays behind the newest frames.
        const std::int64_t start = 999;
        const float direction = speed < 0.0f ? -1.0f : 1.0f;
        const float magnitude = std::abs(speed);
        int compared = 0;
        for (int n = 0; n < spawnSample + length + 20; ++n)
        {
            const float x = static_cast<float>(n) * rampStep;
            ramp.process(x, x);
            constant.process(1.0f, 1.0f);

            const int k = n - spawnSample; // output samples since the grain started
            const float window = constant.left(0);
            // Skip the closed window and the outputs made before four inputs filled the resampler.
            if (k < 0 || window < 1.0e-3f || k * magnitude < 3.0f)
                continue;

            // Output k lies two input samples (the resampler's latency) behind k * |speed| frames
            // from the start, in the grain's direction: the grain's slope is speed times the
            // ramp's.
            const double position = static_cast<double>(start) + direction * (k * magnitude - 2.0);
            EXPECT_NEAR(ramp.left(0) / window, position * rampStep, 2.0e-5) << "k " << k;
            ++compared;
        }
        EXPECT_GT(compared, length - 10);
        EXPECT_EQ(ramp.activeGrains(), 0);
    }
}

TEST(EngineIntegration, TheGrainCountLimitCapsOverlappingGrains)
{
    struct Case
    {
        int limit;
        std::int32_t interval;
        std::int32_t length;
        int expectedPeak;
    };
    const Case cases[] = {
        {1, 5, 100, 1},
        {20, 5, 100, 20},
        {600, 5, 100, 84},    // unlimited: four streams with 21 overlapping grains each
        {1000, 1, 1000, 600}, // the pool itself holds 600
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        Engine engine(4800, 10);
        engine.grainCountLimit = c.limit;
        for (auto& stream : engine.streams)
        {
            setUpStream(stream, c.interval, c.length, 1.0f, 0.5f);
            stream.increment = 1.0f;
        }

        int peak = 0;
        std::array<bool, numStreams> heard{};
        for (int n = 0; n < 3000; ++n)
        {
            engine.process(std::sin(0.05f * static_cast<float>(n)), 0.0f);
            const int active = engine.activeGrains();
            ASSERT_LE(active, c.limit);
            peak = std::max(peak, active);
            for (int s = 0; s < numStreams; ++s)
                heard[s] = heard[s] || engine.activeGrains(s) > 0;
        }
        EXPECT_EQ(peak, c.expectedPeak);
        EXPECT_EQ(heard, (std::array<bool, numStreams>{true, true, true, true}));
    }
}
