#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "GrainPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts the allocations of the whole test program while counting is switched on.
namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
struct BufferReader
{
    CircularBuffer& buffer;
    float read(std::int64_t position, float channelMix)
    {
        auto& s = buffer.readScratch;
        const int channels =
            buffer.readFrame(s.data(), static_cast<int>(s.size()), static_cast<int>(position));
        return (s[static_cast<std::size_t>(1 % channels)] - s[0]) * channelMix + s[0];
    }
};
} // namespace

TEST(GrainPoolAllocation, SpawningAndRenderingAllocateNothing)
{
    CircularBuffer buffer(48000, 480, 2);
    BufferReader reader{buffer};
    GrainPool pool(600, [] { return std::make_unique<CatmullRomInterpolator>(); });
    pool.sampleReader = tvrn::SampleReader::fromMember<&BufferReader::read>(reader);

    const float speeds[] = {1.0f, -0.5f, 16.0f, 0.0f, -16.0f, 3.3f, 0.07f, 20.0f};
    float left = 0.3f;
    float right = -0.2f;
    const float* input[] = {&left, &right};

    allocations = 0;
    counting = true;
    for (int n = 0; n < 6000; ++n)
    {
        left = -left;
        buffer.writeFrame(input, 0, 1.0f, 0.5f);
        for (int stream = 0; stream < 4; ++stream)
        {
            GrainSettings settings;
            settings.position = n * 7 - 5000;
            settings.length = 50 + (n * 13 + stream * 101) % 3000;
            settings.speed = speeds[(n + stream) % 8];
            settings.channelMix = 0.25f * static_cast<float>(stream);
            settings.pan = 0.3f;
            pool.spawn(settings, stream, 600);
        }
        pool.render(0.5f);
    }
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(pool.lastActive, 599); // the pool ran full
}
