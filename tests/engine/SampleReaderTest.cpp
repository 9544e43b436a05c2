/*
 * Checks tvrn::SampleReader, which forwards a (position, channelMix) read to a bound member
 * function or callable. Empty and null readers test false and read 0, while bound ones see later
 * changes to their object because they call it by reference.
 */
#include "SampleReader.h"

#include <gtest/gtest.h>

namespace
{
// read scales the position, adds the mix and counts its calls. peek is const and ignores the mix.
struct Track
{
    float scale = 2.0f;
    int reads = 0;

    float read(std::int64_t position, float channelMix)
    {
        ++reads;
        return static_cast<float>(position) * scale + channelMix;
    }

    float peek(std::int64_t position, float) const { return static_cast<float>(position) * scale; }
};
} // namespace

TEST(SampleReader, AnEmptyReaderReadsSilence)
{
    const tvrn::SampleReader empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty(12, 0.5f), 0.0f);

    const tvrn::SampleReader fromNull(nullptr, nullptr);
    EXPECT_FALSE(fromNull);
    EXPECT_EQ(fromNull(3, 1.0f), 0.0f);
}

TEST(SampleReader, CallsTheBoundObjectByReference)
{
    Track track;
    const auto reader = tvrn::SampleReader::fromMember<&Track::read>(track);
    EXPECT_TRUE(reader);
    // 3 * 2 + 0.25 = 6.25. After scale becomes -1, the same call gives 3 * -1 + 0.25 = -2.75.
    EXPECT_EQ(reader(3, 0.25f), 6.25f);
    track.scale = -1.0f;
    EXPECT_EQ(reader(3, 0.25f), -2.75f);
    EXPECT_EQ(track.reads, 2);

    const Track& constTrack = track;
    const auto peeking = tvrn::SampleReader::fromMember<&Track::peek>(constTrack);
    // scale is still -1 here, so the result is -4 * -1 = 4, and the 0.9 mix is dropped.
    EXPECT_EQ(peeking(-4, 0.9f), 4.0f);

    float offset = 1.0f;
    auto callable = [&offset](std::int64_t position, float channelMix)
    { return static_cast<float>(position) + channelMix + offset; };
    const auto calling = tvrn::SampleReader::fromCallable(callable);
    EXPECT_EQ(calling(10, 0.5f), 11.5f);
    offset = 100.0f;
    // The lambda captures offset by reference, so the change shows: 10 + 0.5 + 100 = 110.5.
    EXPECT_EQ(calling(10, 0.5f), 110.5f);
}
