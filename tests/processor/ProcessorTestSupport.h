/*
 * Helpers shared by the processor tests: a one-bus layout builder, a block-by-block driver for
 * TalvoreenPluginAudioProcessor that collects the output per channel, and a silent input. The
 * driver asks the input function for each absolute sample index, so later runs continue an earlier
 * signal when given firstSample.
 */
#pragma once

#include "SetPlain.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace testing_support
{

inline juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& input,
                                                    const juce::AudioChannelSet& output)
{
    // One input bus and one output bus, as setBusesLayout is given in the mono and disabled-input
    // tests.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return layout;
}

// Processes `numSamples` of input produced by `input(channel, sampleIndex)` in blocks of
// `blockSize`, and returns the output, one vector per channel.
inline std::vector<std::vector<float>> run(TalvoreenPluginAudioProcessor& processor, int numSamples,
                                           int blockSize,
                                           const std::function<float(int, std::int64_t)>& input,
                                           std::int64_t firstSample = 0)
{
    // The buffer is as wide as the wider of the two buses. Channels beyond the input count are fed
    // zeros.
    const auto channels =
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    std::vector<std::vector<float>> output((size_t)channels,
                                           std::vector<float>((size_t)numSamples));
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be shorter: 2000 samples in blocks of 512 give three blocks of 512
        // and one of 464.
        const auto length = std::min(blockSize, numSamples - start);
        // avoidReallocating keeps the buffer's storage when the last block shrinks, and the
        // samples are overwritten just below.
        block.setSize(channels, length, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < length; ++n)
                block.setSample(c, n,
                                c < processor.getTotalNumInputChannels()
                                    ? input(c, firstSample + start + n)
                                    : 0.0f);
        // processBlock works in place, so the block now holds the output read back below.
        processor.processBlock(block, midi);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < length; ++n)
                output[(size_t)c][(size_t)(start + n)] = block.getSample(c, n);
    }
    return output;
}

inline float silence(int, std::int64_t)
{
    return 0.0f;
}

} // namespace testing_support
