// The host's built-in input phrase.
#include "DemoPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Stereo
{
    // Both channels always hold the same number of frames.
    std::vector<float> left, right;
};

// `frames` frames of a phrase, asked for in blocks of `blockSize`.
Stereo renderPhrase(double sampleRate, double seconds, int frames, int blockSize)
{
    DemoPhrase phrase(sampleRate, seconds);
    Stereo out{std::vector<float>(static_cast<size_t>(frames)),
               std::vector<float>(static_cast<size_t>(frames))};
    // The last block may be shorter: 132300 frames in blocks of 4099 give 32 full blocks and one
    // of 1132.
    for (int done = 0; done < frames; done += blockSize)
    {
        const int n = std::min(blockSize, frames - done);
        // The phrase keeps its position between calls, so each call continues where the last one
        // stopped.
        phrase.render(out.left.data() + done, out.right.data() + done, n);
    }
    return out;
}

// Largest absolute sample in [from, to); 0 when the range is empty.
float peak(const std::vector<float>& samples, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from; i < to; ++i)
        largest = std::max(largest, std::abs(samples[i]));
    return largest;
}
} // namespace

TEST(DemoPhrase, SameSamplesHoweverTheBlocksAreCut)
{
    const int frames = 3 * 44100;
    // Three seconds of a 2.5 s phrase, so the silence after its end is compared as well.
    const auto whole = renderPhrase(44100.0, 2.5, frames, frames);
    for (const int blockSize : {1, 512, 4099})
    {
        SCOPED_TRACE(blockSize);
        const auto cut = renderPhrase(44100.0, 2.5, frames, blockSize);
        EXPECT_EQ(cut.left, whole.left);
        EXPECT_EQ(cut.right, whole.right);
    }
}

TEST(DemoPhrase, SoundsInStereoWithinFullScaleAndEndsInSilence)
{
    struct Case
    {
        double sampleRate;
        double seconds;
        // Expected length is seconds times the sample rate: 0.3 × 48000 = 14400, 6 × 44100 =
        // 264600, 5 × 8000 = 40000.
        long long frames;
    };
    // From a phrase too short for a whole note to one with every note and bass line in it.
    for (const auto& c :
         {Case{48000.0, 0.3, 14400}, Case{44100.0, 6.0, 264600}, Case{8000.0, 5.0, 40000}})
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.sampleRate << " Hz");
        EXPECT_EQ(DemoPhrase(c.sampleRate, c.seconds).lengthInFrames(), c.frames);

        const auto length = static_cast<size_t>(c.frames);
        const auto second = static_cast<size_t>(c.sampleRate);
        // One extra second is rendered past the end to check that it is silent.
        const auto out =
            renderPhrase(c.sampleRate, c.seconds, static_cast<int>(length + second), 512);

        for (const auto* channel : {&out.left, &out.right})
        {
            const auto loudest = peak(*channel, 0, length);
            EXPECT_GT(loudest, 0.1f);
            EXPECT_LT(loudest, 1.0f);
            EXPECT_LT(std::abs((*channel)[length - 1]), 1.0e-3f) << "faded out by the end";
            EXPECT_EQ(peak(*channel, length, length + second), 0.0f) << "silent after the end";
        }
        EXPECT_NE(out.left, out.right) << "the notes are panned";
    }
}
