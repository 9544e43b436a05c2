// Guards the exact output of the whole audio path. A heavy, fixed scenario is rendered and every
// output sample's bit pattern is hashed; the hash must never change. Speed work on the engine and
// the audio loop may reorganise the code but must keep every float operation and its grouping, so
// any change of a single bit anywhere in the output is a fault.
//
// The hashes were recorded from the straightforward per-sample implementation. They depend on the
// C library's sin, exp and pow, so a different libm may need them recorded again.

#include "InstructionSets.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

using namespace testing_support;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 188; // just over 2 s

// Three decaying partials per channel, struck again every quarter second at staggered onsets.
float percussiveInput(int channel, std::int64_t n)
{
    struct Partial
    {
        double frequency, amplitude, decaySeconds, onsetSeconds;
    };
    constexpr Partial partials[] = {
        {110.0, 0.5, 0.12, 0.0}, {659.3, 0.3, 0.05, 0.07}, {2793.8, 0.15, 0.02, 0.16}};
    constexpr double period = 0.25;

    const double seconds = double(n) / sampleRate;
    double sum = 0.0;
    for (const auto& partial : partials)
    {
        const double sinceOnset = std::fmod(seconds - partial.onsetSeconds + period, period);
        sum += partial.amplitude * std::exp(-sinceOnset / partial.decaySeconds) *
               std::sin(2.0 * 3.141592653589793 * partial.frequency * seconds + 0.4 * channel);
    }
    return static_cast<float>(sum);
}

struct Slot
{
    juce::RangedAudioParameter* target; // nullptr: aimed past the end of the parameter list
    int kind;
    int modulatorIndex;
    float amount;
    bool bipolar;
};

// Four streams with short inter-onset times and long grains, so that hundreds of grains sound at
// once, pitched over two octaves either way, two of them quantised, half of them reversed, and
// modulated from every kind of modulator.
void setUpHeavyScenario(TalvoreenPluginAudioProcessor& processor)
{
    auto& r = processor.parameterRegistry;
    processor.streamOrderRandom.setSeed(20240611);

    setPlain(r.gainDbDry, -6.0f);
    setPlain(r.gainDbBuffer, -12.0f);
    setPlain(r.gainDbGranulator, 0.0f);
    setPlain(r.gainDbBufferInput, 0.0f);
    setPlain(r.bufferFeedback, 0.7f);
    setPlain(r.bufferSize, 500.0f);
    setPlain(r.grainCountLimit, 600.0f);

    struct StreamSetup
    {
        float increment, interOnset, balance, pitch;
        int quantizeMask;
        float volumeDb, grainLength, pan;
    };
    const StreamSetup streams[] = {
        {1.0f, 0.002f, 0.3f, -24.0f, 0, -6.0f, 0.3f, 0.1f},
        {-0.5f, 0.003f, 0.7f, 19.3f, 0b000010010001, -9.0f, 0.5f, 0.9f},
        {0.25f, 0.0025f, 0.5f, -7.6f, 0b001000100101, -3.0f, 0.2f, 0.5f},
        {2.0f, 0.004f, 1.0f, 24.0f, 0, -12.0f, 0.6f, 0.0f},
    };
    for (size_t s = 0; s < 4; ++s)
    {
        auto& p = r.streams[s];
        const auto& setup = streams[s];
        setPlain(p.isEnabled, 1.0f);
        setPlain(p.increment, setup.increment);
        setPlain(p.interOnsetSeconds, setup.interOnset);
        setPlain(p.balance, setup.balance);
        setPlain(p.grainPitch, setup.pitch);
        setPlain(p.grainPitchQuantize, float(setup.quantizeMask));
        setPlain(p.reverseProbability, 0.5f);
        setPlain(p.grainVolumeDb, setup.volumeDb);
        setPlain(p.grainLength, setup.grainLength);
        setPlain(p.grainPan, setup.pan);
    }

    const float lfoSettings[4][2] = {{0.7f, 0.0f}, {3.0f, 0.5f}, {11.0f, 1.0f}, {0.2f, 0.2f}};
    for (size_t l = 0; l < 4; ++l)
    {
        setPlain(r.lfos[l].freq, lfoSettings[l][0]);
        setPlain(r.lfos[l].shape, lfoSettings[l][1]);
    }
    setPlain(r.randomizers[0].freq, 5.0f);
    setPlain(r.randomizers[0].probability, 1.0f);
    setPlain(r.randomizers[1].freq, 20.0f);
    setPlain(r.randomizers[1].probability, 0.6f);
    const float macroValues[] = {0.8f, 0.3f, 0.0f, 1.0f};
    for (size_t m = 0; m < 4; ++m)
        setPlain(r.macros[m], macroValues[m]);

    const auto& s = r.streams;
    const Slot slots[] = {
        {s[0].grainPitch, 0, 0, 0.3f, true},     {s[1].grainPan, 0, 1, 0.2f, true},
        {s[2].grainPitch, 1, 0, 0.25f, true},    {s[3].grainLength, 1, 1, -0.3f, false},
        {s[0].grainVolumeDb, 2, 0, 0.5f, false}, {s[1].interOnsetSeconds, 0, 2, 0.1f, true},
        {s[3].grainPan, 1, 3, 0.4f, true}, // no such randomizer: reads 0
        {s[0].grainPitch, 0, 3, 0.15f, false},   {s[2].increment, 2, 1, -0.2f, true},
        {s[1].grainPitch, 1, 0, 0.05f, true},    {r.bufferFeedback, 0, 0, 0.1f, true},
        {r.grainCountLimit, 0, 1, -0.2f, false}, {s[2].reverseProbability, 1, 1, 0.5f, false},
        {s[3].balance, 2, 3, -0.5f, true},       {nullptr, 2, 0, 1.0f, false},
    };
    for (size_t j = 0; j < std::size(slots); ++j)
    {
        auto& slot = r.modulationSlots[j];
        const auto& setup = slots[j];
        const int target = setup.target != nullptr ? r.getParameterIndex(setup.target)
                                                   : int(r.allParameters.size());
        setPlain(slot.target, float(target));
        setPlain(slot.kind, float(setup.kind));
        setPlain(slot.modulatorIndex, float(setup.modulatorIndex));
        setPlain(slot.amount, setup.amount);
        slot.isBipolar->set(setup.bipolar);
    }
}

struct RenderResult
{
    std::uint64_t hash = 14695981039346656037ull;
    int mostGrains = 0;
    bool audible = false;
};

// Renders the scenario block by block, with a clear request, a shorter buffer and a short bypass
// along the way, and hashes the output sample by sample across the channels (FNV-1a over the
// float bits).
RenderResult render(TalvoreenPluginAudioProcessor& processor)
{
    RenderResult result;
    auto& r = processor.parameterRegistry;
    processor.prepareToPlay(sampleRate, blockSize);

    const int channels = processor.getTotalNumOutputChannels();
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == int(0.6 * sampleRate / blockSize))
            processor.clearRequested.store(true);
        if (b == int(1.0 * sampleRate / blockSize))
            setPlain(r.bufferSize, 350.0f);
        if (b == int(1.4 * sampleRate / blockSize))
            setPlain(r.bypass, 1.0f);
        if (b == int(1.5 * sampleRate / blockSize))
            setPlain(r.bypass, 0.0f);

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < blockSize; ++n)
                block.setSample(c, n, percussiveInput(c, std::int64_t(b) * blockSize + n));
        processor.processBlock(block, midi);

        for (int n = 0; n < blockSize; ++n)
            for (int c = 0; c < channels; ++c)
            {
                const float sample = block.getSample(c, n);
                std::uint32_t bits;
                std::memcpy(&bits, &sample, sizeof bits);
                for (int byte = 0; byte < 4; ++byte)
                {
                    result.hash ^= (bits >> (8 * byte)) & 0xffu;
                    result.hash *= 1099511628211ull;
                }
                result.audible = result.audible || sample != 0.0f;
            }
        result.mostGrains = std::max(result.mostGrains, processor.grainPool.lastActive + 1);
    }
    return result;
}

struct ExactnessCase
{
    const char* name;
    juce::AudioChannelSet channels;
    std::uint64_t expectedHash;
};

void PrintTo(const ExactnessCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every instruction set the machine has, the plain code included, must render the same bits.
class Exactness : public ::testing::TestWithParam<std::tuple<ExactnessCase, tvrn::InstructionSet>>
{
protected:
    void SetUp() override { TVRN_SKIP_WITHOUT_KERNELS(std::get<1>(GetParam())); }
    void TearDown() override { uncapKernels(); }
};
} // namespace

TEST_P(Exactness, HeavyScenarioRendersTheRecordedBits)
{
    const auto& param = std::get<0>(GetParam());
    TalvoreenPluginAudioProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(makeLayout(param.channels, param.channels)));
    setUpHeavyScenario(processor);

    // The engine's random generator keeps one state per thread from 1: a fresh thread makes the
    // draws the same on every run.
    RenderResult result;
    std::thread renderer([&] { result = render(processor); });
    renderer.join();

    EXPECT_TRUE(result.audible);
    EXPECT_GE(result.mostGrains, 300) << "the scenario must keep hundreds of grains sounding";
    EXPECT_EQ(result.hash, param.expectedHash) << std::hex << "got 0x" << result.hash;
}

INSTANTIATE_TEST_SUITE_P(
    , Exactness,
    ::testing::Combine(::testing::Values(ExactnessCase{"Stereo", juce::AudioChannelSet::stereo(),
                                                       0xace9270df6d946c5ull},
                                         ExactnessCase{"Mono", juce::AudioChannelSet::mono(),
                                                       0xf3144db8e58d7427ull}),
                       ::testing::ValuesIn(everyInstructionSet)),
    [](const auto& testInfo)
    {
        return std::string(std::get<0>(testInfo.param).name) + "_" +
               tvrn::nameOf(std::get<1>(testInfo.param));
    });
