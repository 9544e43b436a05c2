// The processor under every kind of host we can think of: sample rates from absurd to very high,
// block sizes from 0 to 8192 and mixed, stereo, mono and disabled-input layouts, set-ups repeated
// with changed settings between blocks, and automation of every parameter at random moments.
// Finite input must always give finite output, and the state saved at the end must restore the
// same values in a fresh processor.
#include "HostSession.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;
using namespace host_session;

namespace
{
struct Layout
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
};

const Layout layouts[] = {
    {"stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
    {"mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()},
    {"no input, stereo out", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo()},
    {"no input, mono out", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono()},
};

// Every host parameter's value and every flag, keyed by ID, as a fresh processor restores them.
std::map<juce::String, float> restoredValues(const juce::MemoryBlock& state)
{
    TalvoreenPluginAudioProcessor fresh;
    fresh.setStateInformation(state.getData(), (int)state.getSize());
    return parameterValues(fresh);
}

class HostMatrix : public ::testing::TestWithParam<double>
{
};
} // namespace

// One session per sample rate: each segment changes the layout and the announced block size,
// prepares again and processes blocks of the announced size, or of random sizes, with automation
// landing between any two blocks.
TEST_P(HostMatrix, AnyRateLayoutAndBlockSizeGivesFiniteOutputAndARestorableState)
{
    const auto sampleRate = GetParam();
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    Automation automation(registry, (unsigned)sampleRate);
    NoiseSource noise((unsigned)sampleRate + 1);

    const int blockSizes[] = {0, 1, 7, 512, 4096, 8192, mixedBlockSizes};
    // About 60000 samples per session in all, whatever the rate; below 100 Hz every sample is a
    // control tick, and a thirtieth of that says as much.
    const auto budget = sampleRate < 100.0 ? 2000 : 60000;
    const auto budgetPerSegment = budget / (int)(std::size(blockSizes) * 2);

    int segment = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (auto announced : blockSizes)
        {
            const auto& layout = layouts[(size_t)segment++ % std::size(layouts)];
            SCOPED_TRACE(testing::Message() << layout.name << ", blocks of " << announced);
            ASSERT_TRUE(processor.setBusesLayout(makeLayout(layout.input, layout.output)));
            processor.prepareToPlay(sampleRate, announced == mixedBlockSizes ? 8192 : announced);

            const auto channels = std::max(processor.getTotalNumInputChannels(),
                                           processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer(channels, 8192);
            juce::MidiBuffer midi;
            for (int processed = 0; processed < budgetPerSegment;)
            {
                const auto length =
                    announced == mixedBlockSizes ? automation.nextBlockSize() : announced;
                buffer.setSize(channels, length, false, false, true);
                noise.fill(buffer);
                processor.processBlock(buffer, midi);
                ASSERT_TRUE(isFinite(buffer)) << "after " << processed << " samples";
                automation.maybeAutomate();
                processed += std::max(length, 64); // blocks of 0 samples count for something
            }
        }

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto before = parameterValues(processor);
    const auto after = restoredValues(state);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HostMatrix,
    testing::Values(8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0,
                    384000.0,
                    // The highest rate taken.
                    1.0e6,
                    // Below 100 Hz: tick interval and crossfade tail of 1.
                    1.0, 7.5, 50.0, 99.9),
    [](const testing::TestParamInfo<double>& rate)
    { return juce::String(rate.param, 1).replaceCharacter('.', '_').toStdString() + "Hz"; });

// Rates outside 1 Hz .. 1 MHz are refused: a fresh processor stays a no-op, and a prepared one
// keeps working with its previous set-up.
TEST(HostMatrixRefusedRates, AreIgnoredByPrepareToPlay)
{
    const double refused[] = {0.0,
                              0.5,
                              -48000.0,
                              2.0e6,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    NoiseSource noise(3);
    for (auto rate : refused)
    {
        SCOPED_TRACE(rate);
        TalvoreenPluginAudioProcessor fresh;
        fresh.prepareToPlay(rate, 512);
        EXPECT_EQ(fresh.recordingBuffer, nullptr);
        juce::AudioBuffer<float> buffer(2, 512);
        noise.fill(buffer);
        juce::AudioBuffer<float> input(buffer);
        juce::MidiBuffer midi;
        fresh.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                ASSERT_EQ(buffer.getSample(c, n), input.getSample(c, n));

        TalvoreenPluginAudioProcessor prepared;
        prepared.prepareToPlay(44100.0, 512);
        const auto* recording = prepared.recordingBuffer.get();
        prepared.prepareToPlay(rate, 256);
        EXPECT_EQ(prepared.recordingBuffer.get(), recording);
        EXPECT_EQ(prepared.recordingBuffer->capacity, 220500);
        for (int b = 0; b < 20; ++b)
        {
            noise.fill(buffer);
            prepared.processBlock(buffer, midi);
            ASSERT_TRUE(isFinite(buffer));
        }
        EXPECT_EQ(prepared.modulationEngine.tickCounter, 24u) << "ticks every 441 samples";
    }
}
