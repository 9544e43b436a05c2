/*
 * Tests of the processor's life outside processBlock. They cover host queries and initial sizes,
 * what prepareToPlay allocates for a given sample rate, when a repeated prepare keeps or replaces
 * the recording, a disabled input, the mono and stereo buffer readers, and sample rates outside
 * the usable range.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Steps a ramp from a fresh target until it arrives, counting the steps.
int rampLength(TalvoreenPluginAudioProcessor::Ramp& ramp)
{
    // Raising the target by 1 guarantees that smoothing starts, whatever the ramp held before.
    ramp.setTargetValue(ramp.getTargetValue() + 1.0f);
    int steps = 0;
    while (ramp.isSmoothing())
    {
        ramp.getNextValue();
        ++steps;
    }
    return steps;
}
} // namespace

TEST(ProcessorLifecycle, IdentityAndHostQueries)
{
    TalvoreenPluginAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Talvoreen");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "program 0");
    EXPECT_EQ(processor.getBypassParameter(), processor.parameterRegistry.bypass);
    EXPECT_EQ(processor.getParameters().size(), 321);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.streamStates.size(), 4u);
    EXPECT_EQ(processor.recordingBuffer, nullptr);
    // Before prepareToPlay, the display snapshots already have fixed-size vectors, but their audio
    // buffers have no channels.
    for (const auto& snapshot : processor.displaySnapshots)
    {
        EXPECT_EQ(snapshot.grainPositions.size(), 600u);
        EXPECT_EQ(snapshot.grainPans.size(), 600u);
        EXPECT_EQ(snapshot.grainStreams.size(), 600u);
        EXPECT_EQ(snapshot.readHeads.size(), 4u);
        EXPECT_EQ(snapshot.modulatedValues.size(), 1024u);
        EXPECT_EQ(snapshot.audio.getNumChannels(), 0);
    }
}

TEST(ProcessorLifecycle, PrepareSizesBufferTailAndRamps)
{
    struct Case
    {
        double sampleRate;
        int capacity, tail, rampSteps;
    };
    // The expected sizes are 5 s of capacity, a 10 ms tail and 10 ms ramps: 240000, 480 and 480 at
    // 48 kHz, and 220500, 441 and 441 at 44.1 kHz.
    for (const auto& c : {Case{48000.0, 240000, 480, 480}, Case{44100.0, 220500, 441, 441}})
    {
        TalvoreenPluginAudioProcessor processor;
        processor.prepareToPlay(c.sampleRate, 512);
        ASSERT_NE(processor.recordingBuffer, nullptr);
        EXPECT_EQ(processor.recordingBuffer->capacity, c.capacity);
        EXPECT_EQ(processor.recordingBuffer->length, c.capacity);
        EXPECT_EQ(processor.recordingBuffer->tailLength, c.tail);
        EXPECT_EQ(processor.recordingBuffer->readScratch.size(), 2u);
        for (auto* ramp : {&processor.feedbackRamp, &processor.dryGainRamp,
                           &processor.bufferGainRamp, &processor.granulatorGainRamp,
                           &processor.inputGainRamp, &processor.fadeRamp, &processor.bypassRamp})
            EXPECT_EQ(rampLength(*ramp), c.rampSteps);
        for (const auto& snapshot : processor.displaySnapshots)
        {
            EXPECT_EQ(snapshot.audio.getNumChannels(), 2);
            EXPECT_EQ(snapshot.audio.getNumSamples(), c.capacity);
        }
        // Before any block is processed, the rate is the sample rate over the prepared block size,
        // for example 48000 / 512 = 93.75.
        EXPECT_FLOAT_EQ(processor.modulationEngine.updatesPerSecond, float(c.sampleRate / 512));
    }
}

TEST(ProcessorLifecycle, SamePrepareKeepsTheRecordingOthersReplaceIt)
{
    TalvoreenPluginAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    // The input is non-zero and varied, so a cleared or replaced buffer cannot pass as the same
    // content.
    run(processor, 2000, 256, [](int, std::int64_t n) { return 0.25f + float(n % 7) * 0.01f; });
    auto* recording = processor.recordingBuffer.get();
    const auto content = recording->channelSamples;

    processor.prepareToPlay(48000.0, 256);
    // A repeated prepare with the same rate and block size keeps the same buffer object and its
    // content.
    EXPECT_EQ(processor.recordingBuffer.get(), recording);
    EXPECT_EQ(processor.recordingBuffer->channelSamples, content);

    // A different block size replaces the buffer with a new, zeroed one.
    processor.prepareToPlay(48000.0, 128);
    EXPECT_NE(processor.recordingBuffer.get(), recording);
    for (const auto& channel : processor.recordingBuffer->channelSamples)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float s) { return s == 0.0f; }));
}

TEST(ProcessorLifecycle, DisabledInputBuildsNothingAndPassesAudioThrough)
{
    TalvoreenPluginAudioProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(
        makeLayout(juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo())));
    processor.prepareToPlay(48000.0, 64);
    // With the input bus disabled, no recording buffer is built.
    EXPECT_EQ(processor.recordingBuffer, nullptr);

    juce::AudioBuffer<float> block(2, 64);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n)
            block.setSample(c, n, float(n + 100 * c));
    const juce::AudioBuffer<float> before(block);
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n)
            EXPECT_EQ(block.getSample(c, n), before.getSample(c, n));
}

TEST(ProcessorLifecycle, MonoBufferReadsChannelZeroWhateverTheBalance)
{
    TalvoreenPluginAudioProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(
        makeLayout(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    processor.prepareToPlay(48000.0, 64);
    ASSERT_NE(processor.recordingBuffer, nullptr);
    ASSERT_EQ(processor.recordingBuffer->readScratch.size(), 1u);

    processor.recordingBuffer->channelSamples[0][5] = 0.75f;
    // framesWritten moves the write head away from slot 5, so the read is not affected by recent
    // writes.
    processor.recordingBuffer->framesWritten = 1000; // slot 5 is then far from the write head
    // With one channel, the balance is ignored and channel 0 is read.
    for (float balance : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(processor.readBufferSample(5, balance), 0.75f);
}

TEST(ProcessorLifecycle, StereoReaderBalancesTheTwoChannels)
{
    TalvoreenPluginAudioProcessor processor;
    processor.prepareToPlay(48000.0, 64);
    auto& recording = *processor.recordingBuffer;
    recording.channelSamples[0][9] = 1.0f;
    recording.channelSamples[1][9] = 3.0f;
    recording.framesWritten = 100000;
    EXPECT_EQ(processor.readBufferSample(9, 0.0f), 1.0f);
    EXPECT_EQ(processor.readBufferSample(9, 1.0f), 3.0f);
    // The two channels are mixed linearly: 1 × 0.75 + 3 × 0.25 = 1.5.
    EXPECT_EQ(processor.readBufferSample(9, 0.25f), 1.5f);
    // Only the low 32 bits of the position reach the buffer.
    EXPECT_EQ(processor.readBufferSample((std::int64_t(1) << 32) + 9, 1.0f), 3.0f);
}

TEST(ProcessorLifecycle, OddSampleRatesNeverBreakProcessing)
{
    for (double rate : {50.0, 1.0, 0.0, -48000.0, std::nan(""), 1.0e9})
    {
        TalvoreenPluginAudioProcessor processor;
        processor.prepareToPlay(rate, 32);
        // Rates from 1 Hz to 1 MHz build a buffer. Zero, negative, NaN and larger rates build
        // none.
        const bool usable = rate >= 1.0 && rate <= 1.0e6;
        if (usable)
        {
            ASSERT_NE(processor.recordingBuffer, nullptr) << rate;
            EXPECT_GE(processor.recordingBuffer->tailLength, 1);
        }
        else
        {
            EXPECT_EQ(processor.recordingBuffer, nullptr) << rate;
        }
        // Usable or not, every rate must still produce finite output.
        const auto out =
            run(processor, 300, 32, [](int, std::int64_t n) { return std::sin(0.1f * float(n)); });
        for (const auto& channel : out)
            for (float s : channel)
                ASSERT_TRUE(std::isfinite(s)) << rate;
    }
}
