/*
 * Renders a prepared stereo plug-in offline and measures what it puts out. `run` walks input plus
 * tail in blocks: it clears each block and fills the part that falls within the input from the
 * source. The plug-in processes the block with an empty MIDI buffer, the result is measured into
 * `Levels` and then written. Peak and sum of squares take only finite samples, while `frames`
 * counts every frame written.
 */
#include "OfflineRender.h"

#include <cmath>
#include <limits>

double OfflineRender::Levels::rms(int channel) const
{
    // Divides by every frame, so non-finite samples, left out of the sum, count as zero in the
    // RMS.
    return frames > 0
               ? std::sqrt(sumOfSquares[static_cast<size_t>(channel)] / static_cast<double>(frames))
               : 0.0;
}

double OfflineRender::Levels::toDecibels(double gain)
{
    // A gain of 0.5 gives 20 * log10(0.5) = -6.02 dB.
    return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

bool OfflineRender::run(juce::AudioPluginInstance& plugin, const Source& source,
                        std::int64_t inputFrames, std::int64_t tailFrames, int blockSize,
                        juce::AudioFormatWriter& writer, Levels& levels, juce::String& error)
{
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    levels = {};

    const auto totalFrames = inputFrames + tailFrames;
    for (std::int64_t done = 0; done < totalFrames;)
    {
        // The last block may be short: 1000 frames in blocks of 512 gives 512, then 488.
        const int frames = static_cast<int>(std::min<std::int64_t>(blockSize, totalFrames - done));
        // Allocated space is kept, so a short last block does not reallocate.
        block.setSize(2, frames, false, false, true);

        // A block may straddle the end of the input; the rest of it is silence.
        const int fromSource =
            static_cast<int>(std::clamp<std::int64_t>(inputFrames - done, 0, frames));
        block.clear();
        if (fromSource > 0 && !source(block, fromSource))
        {
            error = "the input cannot be read";
            return false;
        }

        midi.clear();
        // The MIDI buffer is cleared each block so nothing the plug-in left in it carries over.
        plugin.processBlock(block, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* samples = block.getReadPointer(channel);
            auto& peak = levels.peak[static_cast<size_t>(channel)];
            auto& sum = levels.sumOfSquares[static_cast<size_t>(channel)];
            for (int i = 0; i < frames; ++i)
            {
                const float s = samples[i];
                if (!std::isfinite(s))
                {
                    ++levels.nonFiniteSamples;
                    // Non-finite samples are counted and kept out of peak and sum, but still
                    // written as they are.
                    continue;
                }
                peak = std::max(peak, std::abs(s));
                sum += static_cast<double>(s) * s;
            }
        }

        if (!writer.writeFromAudioSampleBuffer(block, 0, frames))
        {
            error = "the output cannot be written";
            return false;
        }
        done += frames;
        levels.frames = done;
    }
    return true;
}
