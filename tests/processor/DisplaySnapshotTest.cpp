#include "DisplaySnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>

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

// Samples 0 .. length - 1 of every channel as the recording holds them.
bool holdsTheLoop(const DisplaySnapshot& snapshot, const CircularBuffer& recording)
{
    for (size_t c = 0; c < recording.channelSamples.size(); ++c)
    {
        const float* loop = recording.channelSamples[c].data();
        if (!std::equal(loop, loop + recording.length, snapshot.audio.getReadPointer((int)c)))
            return false;
    }
    return !snapshot.audio.hasBeenCleared();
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

// Two records filled by turns, as the hand-over fills them, each copying only what was written
// since its own last copy: after any mix of writes (with feedback, more than a loop's worth at
// times), clears, new lengths, fills that were not followed by a swap and new recordings, the
// record just filled holds the whole current loop.
TEST(DisplaySnapshot, CopyingOnlyNewWritesKeepsEveryFillEqualToTheLoop)
{
    constexpr int capacity = 300;
    std::mt19937 random(11);
    const auto draw = [&random](int n) { return (int)(random() % (unsigned)n); };
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);

    auto recording = std::make_unique<CircularBuffer>(capacity, 7, 2);
    std::array<DisplaySnapshot, 2> records;
    for (auto& record : records)
        record.sizeAudio(2, capacity);
    size_t back = 0;

    std::array<std::vector<float>, 2> input{std::vector<float>(1), std::vector<float>(1)};
    const float* channels[] = {input[0].data(), input[1].data()};
    for (int step = 0; step < 20000; ++step)
    {
        switch (draw(40))
        {
        case 0:
            recording->clear();
            break;
        case 1:
            // As the processor resizes: a new length, then a clear.
            recording->length = 1 + draw(capacity);
            recording->clear();
            break;
        case 2:
            // A new length on its own leaves the samples where they were.
            recording->length = 1 + draw(capacity);
            break;
        case 3:
            // A new set-up: a new recording, the copies keep their content.
            recording = std::make_unique<CircularBuffer>(capacity, 7, 2);
            for (auto& record : records)
                record.sizeAudio(2, capacity);
            break;
        default:
            break;
        }

        // Now and then more than the loop holds; mostly a block's worth.
        const int writes = draw(10) == 0 ? draw(2 * capacity) : draw(40);
        const float feedback = draw(4) == 0 ? 1.0f : 0.5f;
        for (int n = 0; n < writes; ++n)
        {
            input[0][0] = sample(random);
            input[1][0] = sample(random);
            recording->writeFrame(channels, 0, draw(4) == 0 ? 0.0f : 1.0f, feedback);
        }

        const auto before = recording->framesWritten;
        records[back].copyLoop(*recording);
        ASSERT_TRUE(holdsTheLoop(records[back], *recording)) << "step " << step;
        ASSERT_EQ(recording->framesWritten, before);

        // A busy reader skips the swap: the same record is filled again next time.
        if (draw(3) != 0)
            back = 1 - back;
    }
}

// What a fill copies, seen through a marker left in a slot of the copy that no write since the
// last fill has touched: only the new writes' slots, unless the loop may have changed anywhere.
TEST(DisplaySnapshot, AFillCopiesTheWholeLoopOnlyWhenItMayHaveChangedEverywhere)
{
    constexpr int capacity = 100;
    // The first 30 writes fill slots 0 .. 29 before the first fill; later ones start at 30.
    constexpr int markedSlot = 20;
    struct Case
    {
        const char* what;
        std::function<void(CircularBuffer&, DisplaySnapshot&)> between;
        bool whole;
    };
    const auto write = [](CircularBuffer& recording, int count)
    {
        const float one = 1.0f;
        const float* channels[] = {&one};
        for (int n = 0; n < count; ++n)
            recording.writeFrame(channels, 0, 1.0f, 0.5f);
    };
    const Case cases[] = {
        {"nothing written", [](CircularBuffer&, DisplaySnapshot&) {}, false},
        {"a block written", [&](CircularBuffer& r, DisplaySnapshot&) { write(r, 60); }, false},
        {"writes wrapping round the loop's end",
         [&](CircularBuffer& r, DisplaySnapshot&) { write(r, 85); }, false},
        {"a loop's worth of writes", [&](CircularBuffer& r, DisplaySnapshot&) { write(r, 100); },
         true},
        {"a clear", [](CircularBuffer& r, DisplaySnapshot&) { r.clear(); }, true},
        {"a new length", [](CircularBuffer& r, DisplaySnapshot&) { r.length = 95; }, true},
        {"a new recording", [](CircularBuffer&, DisplaySnapshot& s) { s.sizeAudio(1, capacity); },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CircularBuffer recording(capacity, 4, 1);
        write(recording, 30);
        DisplaySnapshot snapshot;
        snapshot.sizeAudio(1, capacity);
        snapshot.copyLoop(recording);

        snapshot.audio.setSample(0, markedSlot, 7.0f);
        c.between(recording, snapshot);
        snapshot.copyLoop(recording);

        const auto* loop = recording.channelSamples[0].data();
        for (int i = 0; i < recording.length; ++i)
        {
            if (i == markedSlot)
                continue;
            ASSERT_EQ(snapshot.audio.getSample(0, i), loop[i]) << "slot " << i;
        }
        EXPECT_EQ(snapshot.audio.getSample(0, markedSlot), c.whole ? loop[markedSlot] : 7.0f);
    }
}
