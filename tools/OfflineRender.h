#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>

// Streams audio through a prepared stereo plug-in block by block, as a DAW's offline bounce does,
// and writes every output frame as it comes.
class OfflineRender
{
public:
    // Fills both channels of `block` with the next `numFrames` input frames; false on a read error.
    using Source = std::function<bool(juce::AudioBuffer<float>& block, int numFrames)>;

    // What the output holds, per channel (left, right).
    struct Levels
    {
        std::int64_t frames = 0;
        std::array<float, 2> peak{};
        std::array<double, 2> sumOfSquares{};
        std::int64_t nonFiniteSamples = 0;

        double rms(int channel) const;
        static double toDecibels(double gain); // -inf for silence
    };

    // `inputFrames` frames from `source`, then `tailFrames` frames of silence so that the effect
    // rings out, in blocks of at most `blockSize` frames. False with a one-line reason when the
    // source or the writer fails.
    static bool run(juce::AudioPluginInstance& plugin, const Source& source,
                    std::int64_t inputFrames, std::int64_t tailFrames, int blockSize,
                    juce::AudioFormatWriter& writer, Levels& levels, juce::String& error);
};
