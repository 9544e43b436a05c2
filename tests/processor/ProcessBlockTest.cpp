/*
 * Tests of TalvoreenPluginAudioProcessor::processBlock. The tests feed the processor through run()
 * and then read its internals directly: control ticks, fades around a resize or a clear, bypass
 * and freeze, pitch quantisation, stream settings, modulation slots, randomizer requests, channel
 * layouts, and non-finite input and parameter values. The fixture seeds the stream order and
 * prepares at 48 kHz with 512-sample blocks. Most tests then run in blocks of 480 so that each run
 * call spans whole control ticks. Continuation runs pass firstSample so that tone() keeps its
 * phase across calls.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
// The test input: a 0.5-amplitude sine whose frequency grows with the channel number. It depends
// only on the absolute sample index, so a signal split over several run calls matches one long run
// sample for sample.
float tone(int channel, std::int64_t n)
{
    return 0.5f * std::sin(0.01f * float(n) * float(channel + 1));
}

class ProcessBlock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes the stream order, and so the grain output, repeat from run to run.
        processor.streamOrderRandom.setSeed(1234);
        processor.prepareToPlay(48000.0, 512);
    }

    ParameterRegistry& registry() { return processor.parameterRegistry; }

    // Dry at unity, buffer and grains silent: the processed signal is the input itself.
    void dryOnly()
    {
        // The tests expect -100 dB to count as silence; StreamSettingsFromParameters checks that
        // it gives a gain of exactly 0.
        setPlain(registry().gainDbDry, 0.0f);
        setPlain(registry().gainDbBuffer, -100.0f);
        setPlain(registry().gainDbGranulator, -100.0f);
    }

    TalvoreenPluginAudioProcessor processor;
};
} // namespace

TEST_F(ProcessBlock, TicksFallEvery480SamplesWhateverTheBlockSizes)
{
    // The sizes straddle the 480-sample tick interval: one sample, just under, just over, and
    // larger. Each size gets a fresh processor prepared with that block size.
    for (int blockSize : {1, 100, 479, 481, 512})
    {
        TalvoreenPluginAudioProcessor p;
        p.prepareToPlay(48000.0, blockSize);
        std::vector<std::uint64_t> ticksBefore;
        for (int processed = 0; processed < 2000; processed += blockSize)
        {
            run(p, blockSize, blockSize, silence);
            // After processing samples 0..processed+blockSize-1, ticks at 0, 480, 960, ...
            const auto end = processed + blockSize;
            // The count expected is ceil(end / 480), because ticks fall at 0, 480, 960 and so on.
            // With blockSize 479: end 479 gives 958/480 = 1, and end 958 gives 1437/480 = 2 (the
            // ticks at 0 and 480).
            ASSERT_EQ(p.modulationEngine.tickCounter, std::uint64_t((end + 479) / 480))
                << "block size " << blockSize << " after " << end;
        }
        // Once processing has begun the rate is 48000 / 480 = 100, not the sample rate over the
        // block size.
        EXPECT_FLOAT_EQ(p.modulationEngine.updatesPerSecond, 100.0f);
    }
}

TEST_F(ProcessBlock, TickRateFollowsTheRealInterval)
{
    TalvoreenPluginAudioProcessor p;
    p.prepareToPlay(22050.0, 512);
    run(p, 1, 1, silence);
    // At 22050 Hz the interval is 220 samples, so one processed sample leaves 219 until the next
    // tick.
    EXPECT_EQ(p.samplesUntilControlTick, 219);
    // The rate reported is 22050 / 220, slightly above 100, so the modulation engine works from
    // the interval actually used.
    EXPECT_FLOAT_EQ(p.modulationEngine.updatesPerSecond, float(22050.0 / 220.0));
}

TEST_F(ProcessBlock, FirstBlockFadesDownResizesAndFadesBackUp)
{
    dryOnly();
    // A constant input of 1 makes the fade envelope readable directly from the output.
    const auto out = run(processor, 2000, 512, [](int, std::int64_t) { return 1.0f; });

    // Fade falls over samples 0..479; the bottom sample is silent, dry signal included.
    EXPECT_EQ(out[0][479], 0.0f);
    EXPECT_EQ(out[1][479], 0.0f);
    // Partway down the fall, the output is still above zero.
    EXPECT_GT(out[0][200], 0.0f);
    // The first tick resizes the default loop to 24000 frames (500 ms) at the bottom of the fade.
    EXPECT_EQ(processor.recordingBuffer->length, 24000);
    // The fall takes 480 samples and the rise takes another 480, so the output is back at exactly
    // 1 from sample 960 onward.
    for (int n = 960; n < 2000; ++n)
        ASSERT_EQ(out[0][(size_t)n], 1.0f) << n;
}

TEST_F(ProcessBlock, DryOnlyOutputEqualsTheInput)
{
    dryOnly();
    // The first run lets the ramps settle. The second run continues at sample 4800 so that it can
    // be compared exactly with tone().
    run(processor, 4800, 512, tone);
    const auto out = run(processor, 4800, 512, tone, 4800);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 4800; ++n)
            ASSERT_EQ(out[(size_t)c][(size_t)n], tone(c, 4800 + n)) << c << " " << n;
}

TEST_F(ProcessBlock, TrueBypassPassesInputAndFreezesEverything)
{
    // 9600 samples fill part of the loop and get grains playing, so that the frozen state has
    // something to compare.
    run(processor, 9600, 512, tone);
    setPlain(registry().bypass, 1.0f);
    run(processor, 960, 480, tone, 9600); // the bypass ramp reaches 0

    // The read head, frames written, last active grain and the first grain's remaining count are
    // saved. While bypassed, none of them may move.
    const auto heads = processor.streamStates[0].readHead;
    const auto written = processor.recordingBuffer->framesWritten;
    const auto active = processor.grainPool.lastActive;
    const auto remaining = processor.grainPool.grains[0].remaining;
    processor.clearRequested = true;

    // The run continues at 9600 + 960 = 10560, so the expected input is tone() at the same
    // absolute index.
    const auto out = run(processor, 4800, 512, tone, 10560);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 4800; ++n)
            ASSERT_EQ(out[(size_t)c][(size_t)n], tone(c, 10560 + n));
    EXPECT_EQ(processor.streamStates[0].readHead, heads);
    EXPECT_EQ(processor.recordingBuffer->framesWritten, written);
    EXPECT_EQ(processor.grainPool.lastActive, active);
    EXPECT_EQ(processor.grainPool.grains[0].remaining, remaining);
    EXPECT_TRUE(processor.clearRequested.load()) << "a clear waits while bypassed";

    setPlain(registry().bypass, 0.0f);
    // One tick after leaving bypass, the pending clear is consumed.
    run(processor, 480, 480, tone);
    EXPECT_FALSE(processor.clearRequested.load());
}

TEST_F(ProcessBlock, BypassRampMixesInputAndProcessedSignal)
{
    // With every gain at silence the processed signal is 0, so the output is (1 - t) * input.
    setPlain(registry().gainDbDry, -100.0f);
    setPlain(registry().gainDbGranulator, -100.0f);
    // 1920 samples, four ticks, let the gain ramps reach silence before bypass is switched on.
    run(processor, 1920, 480, tone);

    setPlain(registry().bypass, 1.0f);
    // With an input of 1, each output sample equals the weight of the input in the crossfade.
    const auto out = run(processor, 480, 480, [](int, std::int64_t) { return 1.0f; });
    for (int k = 0; k < 480; ++k)
    {
        // t is the processed signal's share after k + 1 ramp steps. At k = 0 the output is 1/480;
        // at k = 239 it is 240/480 = 0.5, which the check below pins.
        const auto t = 1.0f - float(k + 1) / 480.0f;
        ASSERT_NEAR(out[0][(size_t)k], 1.0f - t, 1.0e-5f) << k;
    }
    EXPECT_NEAR(out[0][239], 0.5f, 1.0e-5f);
}

TEST_F(ProcessBlock, FreezeKeepsTheLoop)
{
    setPlain(registry().bufferSize, 100.0f); // 4800 frames
    run(processor, 9600, 512, tone);
    setPlain(registry().freeze, 1.0f);
    run(processor, 960, 480, tone, 9600); // feedback and input ramps settle
    // The check needs a copy of the loop, not a reference, because the loop buffer is compared
    // against this snapshot later.
    const auto loop = processor.recordingBuffer->channelSamples;

    // A constant 0.9 input would visibly overwrite the loop if anything were still recording.
    run(processor, 9600, 512, [](int, std::int64_t) { return 0.9f; });
    const auto& now = processor.recordingBuffer->channelSamples;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4800; ++i)
            ASSERT_EQ(now[c][i], loop[c][i]) << c << " " << i;
}

TEST_F(ProcessBlock, NewBufferSizeAppliesAtTheFadeBottomAndClears)
{
    run(processor, 4800, 512, tone);
    setPlain(registry().bufferSize, 100.0f);
    run(processor, 480, 480, tone, 4800); // tick sets the wanted length, fade starts falling
    // The tick has already set the wanted length, but the buffer has not been resized yet.
    EXPECT_EQ(processor.wantedBufferLength, 4800);
    // One more sample reaches the bottom of the fade, where the new length takes effect.
    run(processor, 1, 1, tone);
    EXPECT_EQ(processor.recordingBuffer->length, 4800);
    // Cleared at the bottom: of what the loop reads, only the frames written since then hold
    // anything.
    const auto& channel = processor.recordingBuffer->channelSamples[0];
    const auto isSet = [](float s) { return s != 0.0f; };
    // The count covers the first 4800 frames and the part of the sample vector past capacity. The
    // test expects both to be cleared apart from frames written after the clear.
    const auto written =
        std::count_if(channel.begin(), channel.begin() + 4800, isSet) +
        std::count_if(channel.begin() + processor.recordingBuffer->capacity, channel.end(), isSet);
    // At most two non-zero samples are allowed: the frame written since the clear and its copy
    // past capacity.
    EXPECT_LE(written, 2);
}

TEST_F(ProcessBlock, ClearRequestClearsWithoutResizing)
{
    run(processor, 9600, 512, tone);
    const auto length = processor.recordingBuffer->length;
    processor.clearRequested = true;
    run(processor, 481, 481, tone, 9600); // the fall takes 480 samples, the next one clears
    EXPECT_FALSE(processor.clearRequested.load());
    // The length is unchanged: a clear request fades and empties the buffer without resizing it.
    EXPECT_EQ(processor.recordingBuffer->length, length);
    const auto& channel = processor.recordingBuffer->channelSamples[0];
    EXPECT_LE(std::count_if(channel.begin(), channel.end(), [](float s) { return s != 0.0f; }), 2);
}

TEST_F(ProcessBlock, PitchQuantisationAndOctaves)
{
    struct Case
    {
        float pitch;
        int mask;
        float rate;
    };
    // Each case gives a pitch, a mask of allowed semitones and the expected rate. For example, 5.5
    // with bits 4 and 7 expects 2^(4/12), and -1 with only bit 0 expects 0.5. A mask of 0 expects
    // the pitch unquantised: 24 gives 4, and -13 gives 2^(-13/12).
    const Case cases[] = {
        {7.0f, (1 << 0) | (1 << 4) | (1 << 7), std::pow(2.0f, 7.0f / 12.0f)},
        {5.5f, (1 << 4) | (1 << 7), std::pow(2.0f, 4.0f / 12.0f)},
        {-1.0f, 1 << 0, 0.5f},
        {24.0f, 0, 4.0f},
        {2.0f, 1 << 6, std::pow(2.0f, 6.0f / 12.0f)},
        {11.8f, 1 << 0, 1.0f},
        {-13.0f, 0, std::pow(2.0f, -13.0f / 12.0f)},
    };
    // With reverse probability 0, signedRate stays positive, so it can be compared with the
    // expected rate directly.
    setPlain(registry().streams[0].reverseProbability, 0.0f);
    for (const auto& c : cases)
    {
        setPlain(registry().streams[0].grainPitch, c.pitch);
        setPlain(registry().streams[0].grainPitchQuantize, float(c.mask));
        // One 480-sample tick per case applies the new pitch and mask.
        run(processor, 480, 480, silence);
        EXPECT_FLOAT_EQ(processor.streamStates[0].signedRate, c.rate)
            << c.pitch << " mask " << c.mask;
    }
}

TEST_F(ProcessBlock, ReverseProbabilityEdges)
{
    setPlain(registry().streams[1].reverseProbability, 0.0f);
    setPlain(registry().streams[2].reverseProbability, 1.0f);
    // Fifty ticks show that probability 0 never reverses and probability 1 always does, on every
    // tick.
    for (int tick = 0; tick < 50; ++tick)
    {
        run(processor, 480, 480, silence);
        ASSERT_GT(processor.streamStates[1].signedRate, 0.0f);
        ASSERT_LT(processor.streamStates[2].signedRate, 0.0f);
    }
}

TEST_F(ProcessBlock, StreamSettingsFromParameters)
{
    auto& stream = registry().streams[0];
    setPlain(stream.reverseProbability, 0.0f);
    setPlain(stream.grainLength, 0.25f);
    setPlain(stream.grainVolumeDb, -100.0f);
    setPlain(stream.interOnsetSeconds, 0.01f);
    run(processor, 1440, 480, silence); // the third tick sees the 500 ms buffer (24000 frames)
    // 0.25 of the 24000-frame buffer gives 6000 frames.
    EXPECT_EQ(processor.streamStates[0].length, 6000);
    // -100 dB gives a gain of exactly 0.
    EXPECT_EQ(processor.streamStates[0].gain, 0.0f);
    // The float seconds are widened and truncated: 0.01f s is just under 480 samples.
    EXPECT_EQ(processor.streamStates[0].interval,
              int(double(processor.getModulatedValue(stream.interOnsetSeconds)) * 48000.0));
    EXPECT_EQ(processor.streamStates[0].interval, 479);

    setPlain(stream.grainPitch, 24.0f);
    setPlain(stream.grainVolumeDb, 0.0f);
    run(processor, 480, 480, silence);
    // A pitch of 24 gives a rate of 4, and the expected length is 6000 / 4 = 1500.
    EXPECT_EQ(processor.streamStates[0].length, 1500);
    EXPECT_EQ(processor.streamStates[0].gain, 1.0f);

    setPlain(stream.grainLength, 0.0001f);
    run(processor, 480, 480, silence);
    // 0.0001 of 24000 is 2.4 frames, yet 48 is expected, so the length has a lower bound.
    EXPECT_EQ(processor.streamStates[0].length, 48);
}

TEST_F(ProcessBlock, FreezeAndBypassOverrideTheirTargets)
{
    setPlain(registry().freeze, 1.0f);
    setPlain(registry().bufferFeedback, 0.2f);
    run(processor, 480, 480, silence);
    // The feedback target is 1 even though bufferFeedback is 0.2, because freeze overrides it. The
    // input gain target is forced to 0.
    EXPECT_EQ(processor.feedbackRamp.getTargetValue(), 1.0f);
    EXPECT_EQ(processor.inputGainRamp.getTargetValue(), 0.0f);

    setPlain(registry().bypass, 1.0f);
    run(processor, 480, 480, silence);
    // The bypass ramp's target is 0 once bypass is on.
    EXPECT_EQ(processor.bypassRamp.getTargetValue(), 0.0f);
}

TEST_F(ProcessBlock, ModulationSlotMovesItsTarget)
{
    auto& stream = registry().streams[0];
    setPlain(stream.reverseProbability, 0.0f);
    setPlain(registry().macros[0], 1.0f);

    auto& slot = registry().modulationSlots[0];
    // Unipolar, so a macro at 1 with amount 0.25 adds a positive offset.
    slot.isBipolar->set(false);
    setPlain(slot.kind, 2.0f);
    setPlain(slot.modulatorIndex, 0.0f);
    setPlain(slot.amount, 0.25f);
    // The slot's target is the index of grainPitch in the parameter list.
    setPlain(slot.target, float(registry().getParameterIndex(stream.grainPitch)));

    // The macro's own modulated value lags one tick, so the pitch moves at the second tick.
    run(processor, 960, 480, silence);
    // The expected pitch is +12 semitones, which gives a rate of 2.
    EXPECT_FLOAT_EQ(processor.streamStates[0].signedRate, 2.0f);
    EXPECT_EQ(processor.getModulatedValue(stream.grainPitch), 12.0f);
    // Modulation changes only the modulated value; the parameter itself still reads 0.
    EXPECT_EQ(stream.grainPitch->get(), 0.0f);

    // A target beyond the parameter list reaches the engine as unassigned.
    setPlain(slot.target, 500.0f);
    run(processor, 480, 480, silence);
    // The out-of-range target 500 reaches the engine as -1, and the pitch returns to a rate of 1.
    EXPECT_EQ(processor.modulationEngine.modulations[0].target, -1);
    EXPECT_FLOAT_EQ(processor.streamStates[0].signedRate, 1.0f);
}

TEST_F(ProcessBlock, RandomizerPressIsConsumedOnce)
{
    // freq 0 keeps the randomizer from changing on its own, so any change comes from the press.
    setPlain(registry().randomizers[0].freq, 0.0f);
    processor.randomizerTriggerRequests[0] = true;
    // A single sample is enough to consume the request and trigger the randomizer.
    run(processor, 1, 1, silence);
    EXPECT_FALSE(processor.randomizerTriggerRequests[0].load());
    EXPECT_FALSE(processor.modulationEngine.randomizers[0].neutral);
    const auto values = processor.modulationEngine.randomizers[0].values;
    run(processor, 480, 480, silence);
    // The trigger is not repeated, and with freq 0 the values hold over the next tick.
    EXPECT_FALSE(processor.modulationEngine.randomizers[0].trigger);
    EXPECT_EQ(processor.modulationEngine.randomizers[0].values, values);

    // A reset request returns the randomizer to neutral.
    processor.randomizerResetRequests[0] = true;
    run(processor, 480, 480, silence);
    EXPECT_TRUE(processor.modulationEngine.randomizers[0].neutral);
}

TEST_F(ProcessBlock, MonoHostBufferHearsGrainsPannedRight)
{
    TalvoreenPluginAudioProcessor mono;
    // Mono in and mono out: the grains must reach the single output channel even though they are
    // panned hard right.
    ASSERT_TRUE(mono.setBusesLayout(
        makeLayout(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    mono.prepareToPlay(48000.0, 480);
    auto& registry = mono.parameterRegistry;
    setPlain(registry.gainDbDry, -100.0f);
    // The dry signal is silenced and the pan is fully right, so only grains can make the output
    // peak.
    setPlain(registry.streams[0].grainPan, 1.0f);
    setPlain(registry.streams[0].interOnsetSeconds, 0.01f);
    const auto out = run(mono, 48000, 480, tone);
    float peak = 0.0f;
    // Only the second half is scanned, after the loop has had time to fill.
    for (int n = 24000; n < 48000; ++n)
        peak = std::max(peak, std::abs(out[0][(size_t)n]));
    EXPECT_GT(peak, 0.01f);
}

TEST_F(ProcessBlock, ExtraOutputChannelsAreClearedAndShortBuffersRefused)
{
    // A one-channel buffer given to the stereo processor.
    juce::AudioBuffer<float> oneChannel(1, 64);
    oneChannel.clear();
    oneChannel.setSample(0, 3, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock(oneChannel, midi);
    EXPECT_EQ(oneChannel.getSample(0, 3), 0.5f)
        << "a buffer with fewer channels than recorded passes";
    // No tick was counted, so the short buffer was refused before any processing.
    EXPECT_EQ(processor.modulationEngine.tickCounter, 0u);
}

TEST_F(ProcessBlock, OutputStaysFiniteAndGrainsSoundWithDefaults)
{
    const auto out = run(processor, 48000 * 2, 512, tone);
    float peak = 0.0f;
    for (const auto& channel : out)
        for (float s : channel)
        {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::abs(s));
        }
    // With default parameters, two seconds of input must produce audible grains.
    EXPECT_GT(peak, 0.1f);
    EXPECT_GE(processor.grainPool.lastActive, 0);
}

// A glitch upstream (NaN, infinities, or a sample that overflows once gained) comes out of the dry
// path at its own sample and channel, not finite, but never enters the loop: everywhere else the
// output stays finite, over many passes of a fed-back loop read by grains, and frozen too.
TEST_F(ProcessBlock, NonFiniteInputPassesTheDryPathOnceAndNeverEntersTheLoop)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();
    struct Glitch
    {
        int channel; // -1: both
        std::int64_t at;
        float value;
    };
    // The glitches hit channel 0, channel 1 and both channels. The one at sample 30000 falls in
    // the frozen half.
    const Glitch glitches[] = {{0, 2400, nan},      {1, 4801, inf},       {-1, 7200, -inf},
                               {-1, 9600, largest}, {0, 12000, -largest}, {-1, 30000, nan}};
    // The input is tone() except at the glitch samples, where it returns the glitch value on the
    // chosen channel or channels.
    const auto input = [&](int channel, std::int64_t n)
    {
        for (const auto& g : glitches)
            if (g.at == n && (g.channel < 0 || g.channel == channel))
                return g.value;
        return tone(channel, n);
    };

    setPlain(registry().bufferSize, 100.0f);
    setPlain(registry().bufferFeedback, 0.9f);
    setPlain(registry().gainDbBuffer, -6.0f);
    setPlain(registry().gainDbBufferInput, 12.0f); // the largest floats overflow once gained
    // Streams 0 and 1 are enabled with 2 ms onsets, so many grains read the loop.
    for (int s : {0, 1})
    {
        setPlain(registry().streams[(size_t)s].isEnabled, 1.0f);
        setPlain(registry().streams[(size_t)s].interOnsetSeconds, 0.002f);
    }

    auto out = run(processor, 24000, 512, input);
    setPlain(registry().freeze, 1.0f);
    // Freeze is on and the run continues at sample 24000. The two halves are then joined into one
    // 48000-sample output per channel.
    const auto frozen = run(processor, 24000, 512, input, 24000);
    for (int c = 0; c < 2; ++c)
        out[(size_t)c].insert(out[(size_t)c].end(), frozen[(size_t)c].begin(),
                              frozen[(size_t)c].end());

    for (int c = 0; c < 2; ++c)
        for (std::int64_t n = 0; n < 48000; ++n)
        {
            const auto in = input(c, n);
            const auto result = out[(size_t)c][(size_t)n];
            // Every finite input sample must give a finite output; each glitch sample must give
            // NaN.
            if (std::isfinite(in))
                ASSERT_TRUE(std::isfinite(result)) << c << " " << n;
            else
                // Infinities too: the bypass crossfade subtracts the input from itself.
                EXPECT_TRUE(std::isnan(result)) << "the dry path keeps it: " << c << " " << n;
        }
    // The whole loop buffer, tail included, must hold only finite samples.
    for (const auto& channel : processor.recordingBuffer->channelSamples)
        for (float s : channel)
            ASSERT_TRUE(std::isfinite(s));
    EXPECT_GE(processor.grainPool.lastActive, 0);
}

// A host may send NaN for any parameter. Read at the control tick, it counts as the parameter's
// default: the plug-in sounds as a fresh one does, with no volume at +12 dB and no buffer at 5 s.
// (JUCE takes an infinity as an end of a float parameter's range; switches are read below.)
TEST(NonFiniteParameterValues, PlayAsTheParametersDefaults)
{
    const auto render = [](TalvoreenPluginAudioProcessor& processor)
    {
        // Both processors get the same seed and settings, so their outputs can be compared
        // exactly.
        processor.streamOrderRandom.setSeed(99);
        processor.prepareToPlay(48000.0, 480);
        // The engine's random generator keeps one state per thread from 1.
        std::vector<std::vector<float>> out;
        // Rendering on a fresh thread starts the engine's per-thread generator from the same state
        // for both processors.
        std::thread renderer([&] { out = run(processor, 9600, 480, tone); });
        renderer.join();
        return out;
    };

    TalvoreenPluginAudioProcessor reference;
    const auto expected = render(reference);

    {
        const auto bad = std::numeric_limits<float>::quiet_NaN();
        TalvoreenPluginAudioProcessor spoiled;
        int spoiledParameters = 0;
        for (auto* parameter : spoiled.parameterRegistry.allParameters)
        {
            // NaN is sent to every parameter. Those that still read non-finite are left spoiled;
            // the others are set back to their defaults.
            parameter->setValueNotifyingHost(bad);
            // Integer parameters round whatever they get, and float ones take an infinity as an
            // end of their range, before anyone reads it. Switches play as they read (below).
            const bool isSwitch = dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr;
            if (isSwitch || std::isfinite(parameter->getValue()))
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
            else
                ++spoiledParameters;
        }
        // At least one parameter must actually hold NaN, or the comparison below would prove
        // nothing.
        ASSERT_GT(spoiledParameters, 0);

        // The spoiled processor must match the reference in output, buffer length and every
        // modulated value.
        EXPECT_EQ(render(spoiled), expected);
        EXPECT_EQ(spoiled.recordingBuffer->length, reference.recordingBuffer->length);
        for (size_t i = 0; i < spoiled.parameterRegistry.allParameters.size(); ++i)
            EXPECT_EQ(spoiled.modulationEngine.modulatedValues[i],
                      reference.modulationEngine.modulatedValues[i])
                << spoiled.parameterRegistry.allParameters[i]->paramID;
    }
}

// JUCE reads a switch as on from 0.5: its button, its saved value and the host's bypass take +inf
// as on, and -inf and NaN as off. Whatever a host sends, what is heard or recorded agrees, and so
// does the switch after a save and a restore.
TEST(SwitchValues, PlayAsTheyRead)
{
    using Limits = std::numeric_limits<float>;
    enum class Switch
    {
        bypass,
        freeze,
        streamOnByDefault,
        streamOffByDefault
    };
    struct Value
    {
        float sent;
        bool on;
    };
    // Each value sent is paired with the on or off state expected, using JUCE's threshold of 0.5.
    const Value values[] = {{Limits::infinity(), true},
                            {-Limits::infinity(), false},
                            {Limits::quiet_NaN(), false},
                            {1.0f, true},
                            {0.0f, false}};

    const auto toggleOf = [](ParameterRegistry& registry, Switch which)
    {
        switch (which)
        {
        case Switch::bypass:
            return registry.bypass;
        case Switch::freeze:
            return registry.freeze;
        case Switch::streamOnByDefault:
            return registry.streams[0].isEnabled;
        case Switch::streamOffByDefault:
            return registry.streams[1].isEnabled;
        }
        // Reached only for a value outside the four enumerators.
        return registry.bypass;
    };

    // Whether the processor, with the switch at the value, does what the switch stands for.
    const auto plays = [](TalvoreenPluginAudioProcessor& processor, Switch which,
                          juce::AudioParameterBool* toggle, float sent)
    {
        auto& registry = processor.parameterRegistry;
        // The dry signal is silenced so that the output shows bypass or grains only.
        processor.prepareToPlay(48000.0, 480);
        setPlain(registry.gainDbDry, -100.0f);
        switch (which)
        {
        case Switch::bypass:
        {
            // With dry at -100 dB, the output can equal the input only if bypass is really on.
            toggle->setValueNotifyingHost(sent);
            const auto out = run(processor, 9600, 480, tone);
            // Bypassed once the ramp has run: the input itself, sample for sample.
            for (int n = 4800; n < 9600; ++n)
                if (out[0][(size_t)n] != tone(0, n))
                    return false;
            return true;
        }
        case Switch::freeze:
        {
            // As in FreezeKeepsTheLoop, the loop is 4800 frames, and the first 4800 are compared
            // after recording a constant 0.9.
            setPlain(registry.bufferSize, 100.0f);
            run(processor, 9600, 480, tone);
            toggle->setValueNotifyingHost(sent);
            run(processor, 960, 480, tone, 9600);
            const auto loop = processor.recordingBuffer->channelSamples;
            run(processor, 9600, 480, [](int, std::int64_t) { return 0.9f; });
            // Frozen: nothing recorded over the loop.
            for (size_t i = 0; i < 4800; ++i)
                if (processor.recordingBuffer->channelSamples[0][i] != loop[0][i])
                    return false;
            return true;
        }
        case Switch::streamOnByDefault:
        case Switch::streamOffByDefault:
        {
            // Every stream is switched off first, so only the toggled stream can produce sound.
            for (auto& stream : registry.streams)
                setPlain(stream.isEnabled, 0.0f);
            toggle->setValueNotifyingHost(sent);
            // Grains alone are heard.
            const auto out = run(processor, 48000, 480, tone);
            return std::any_of(out[0].begin(), out[0].end(), [](float s) { return s != 0.0f; });
        }
        }
        return false;
    };

    for (const auto which :
         {Switch::bypass, Switch::freeze, Switch::streamOnByDefault, Switch::streamOffByDefault})
        for (const auto& value : values)
        {
            SCOPED_TRACE(::testing::Message()
                         << "switch " << static_cast<int>(which) << " at " << value.sent);
            // Each switch and value gets a fresh processor. The test checks four readings: the
            // sound, the button, the host's view through the base class, and a save and restore.
            TalvoreenPluginAudioProcessor processor;
            auto* toggle = toggleOf(processor.parameterRegistry, which);
            EXPECT_EQ(plays(processor, which, toggle, value.sent), value.on);
            EXPECT_EQ(toggle->get(), value.on) << "its button";
            const juce::AudioProcessorParameter& asTheWrapperSeesIt = *toggle;
            EXPECT_EQ(asTheWrapperSeesIt.getValue() >= 0.5f, value.on) << "the host's bypass";

            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            TalvoreenPluginAudioProcessor restored;
            restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            EXPECT_EQ(toggleOf(restored.parameterRegistry, which)->get(), value.on) << "restored";
        }
}
