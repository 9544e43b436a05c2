/*
 * Checks that a pool reading a circular buffer makes no heap allocations while it works: each of
 * 6000 samples writes a frame, asks for four grains with varied positions, lengths, speeds and
 * channel mixes, and renders, all inside the counting window.
 */
#include "AllocationCounter.h"
#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "GrainPool.h"

#include <gtest/gtest.h>

TEST(GrainPoolAllocation, SpawningAndRenderingAllocateNothing)
{
    CircularBuffer buffer(48000, 480, 2);
    GrainPool pool(600, [] { return std::make_unique<CatmullRomInterpolator>(); });
    pool.sampleReader = tvrn::SampleReader::fromMember<&CircularBuffer::readBalanced>(buffer);

    const float speeds[] = {1.0f, -0.5f, 16.0f, 0.0f, -16.0f, 3.3f, 0.07f, 20.0f};
    float left = 0.3f;
    float right = -0.2f;
    const float* input[] = {&left, &right};

    AllocationCounter::start();
    for (int n = 0; n < 6000; ++n)
    {
        left = -left;
        buffer.writeFrame(input, 0, 1.0f, 0.5f);
        for (int stream = 0; stream < 4; ++stream)
        {
            GrainSettings settings;
            settings.position = n * 7 - 5000;
            settings.length = 50 + (n * 13 + stream * 101) % 3000;
            // The speeds include 0, a negative and 20, so raised and refused speeds are counted as
            // well.
            settings.speed = speeds[(n + stream) % 8];
            settings.channelMix = 0.25f * static_cast<float>(stream);
            settings.pan = 0.3f;
            pool.spawn(settings, stream, 600);
        }
        pool.render(0.5f);
    }
    const long allocations = AllocationCounter::stop();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pool.lastActive, 599); // the pool ran full
}
