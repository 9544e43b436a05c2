#include "DisplaySnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
bool isSilent(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* samples = audio.getReadPointer(c);
        if (!std::all_of(samples, samples + audio.getNumSamples(),
                         [](float s) { return s == 0.0f; }))
            return false;
    }
    return true;
}

void fillWith(juce::AudioBuffer<float>& audio, float value)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        std::fill_n(audio.getWritePointer(c), audio.getNumSamples(), value);
}
} // namespace

TEST(DisplaySnapshot, StartsEmpty)
{
    const DisplaySnapshot snapshot;
    EXPECT_EQ(snapshot.audio.getNumChannels(), 0);
    EXPECT_EQ(snapshot.audio.getNumSamples(), 0);
    EXPECT_EQ(snapshot.bufferLength, 0);
    EXPECT_EQ(snapshot.writePosition, 0);
    EXPECT_EQ(snapshot.grainCount, 0);
    EXPECT_EQ(snapshot.grainCountLimit, 0);
    EXPECT_TRUE(snapshot.grainPositions.empty());
    EXPECT_TRUE(snapshot.grainPans.empty());
    EXPECT_TRUE(snapshot.grainStreams.empty());
    EXPECT_TRUE(snapshot.readHeads.empty());
    EXPECT_TRUE(snapshot.modulatedValues.empty());
}

TEST(DisplaySnapshot, ListsAreSizedWithZeros)
{
    DisplaySnapshot snapshot;
    snapshot.sizeLists(600, 4, 1024);

    EXPECT_EQ(snapshot.grainPositions, std::vector<float>(600, 0.0f));
    EXPECT_EQ(snapshot.grainPans, std::vector<float>(600, 0.0f));
    EXPECT_EQ(snapshot.grainStreams, std::vector<int8_t>(600, 0));
    EXPECT_EQ(snapshot.readHeads, std::vector<int64_t>(4, 0));
    EXPECT_EQ(snapshot.modulatedValues, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(snapshot.audio.getNumChannels(), 0) << "the audio copy waits for prepareToPlay";
}

TEST(DisplaySnapshot, AudioCopyKeepsContentOnlyWhenItsSizeIsUnchanged)
{
    struct Case
    {
        const char* what;
        int channels, capacity;       // size before, filled with a marker
        int newChannels, newCapacity; // size asked for
        bool keepsContent;
    };
    const Case cases[] = {
        {"same size", 2, 240000, 2, 240000, true},
        {"new capacity", 2, 240000, 2, 220500, false},
        {"new channel count", 2, 240000, 1, 240000, false},
        {"same sample total, other shape", 2, 1000, 1, 2000, false},
        {"first sizing", 0, 0, 2, 480, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DisplaySnapshot snapshot;
        snapshot.audio.setSize(c.channels, c.capacity);
        fillWith(snapshot.audio, 0.25f);
        const float* before = c.channels > 0 ? snapshot.audio.getReadPointer(0) : nullptr;

        snapshot.sizeAudio(c.newChannels, c.newCapacity);

        ASSERT_EQ(snapshot.audio.getNumChannels(), c.newChannels);
        ASSERT_EQ(snapshot.audio.getNumSamples(), c.newCapacity);
        if (c.keepsContent)
        {
            EXPECT_EQ(snapshot.audio.getReadPointer(0), before) << "no reallocation";
            EXPECT_EQ(snapshot.audio.getSample(1, c.newCapacity - 1), 0.25f);
        }
        else
        {
            EXPECT_TRUE(isSilent(snapshot.audio));
        }
    }
}
