// The whole processBlock in the situations that matter for the real-time budget, and the display
// snapshot fill that runs after every block while an editor is open.

#include "BenchmarkCounters.h"
#include "SetPlain.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using bench::blockSize;
using bench::sampleRate;
using testing_support::setPlain;

// Two seconds of loud stereo material: a chord of sines with a noise floor, struck every 250 ms.
std::vector<std::vector<float>> loudMaterial(double rate)
{
    const int length = int(2 * rate);
    std::vector<std::vector<float>> channels(2, std::vector<float>((size_t)length));
    juce::Random noise(7);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
        {
            const double t = n / rate;
            const double envelope = std::exp(-std::fmod(t, 0.25) * 12.0);
            const double chord = std::sin(2 * juce::MathConstants<double>::pi * 220.0 * t) +
                                 std::sin(2 * juce::MathConstants<double>::pi * 277.2 * t + c) +
                                 std::sin(2 * juce::MathConstants<double>::pi * 329.6 * t);
            channels[(size_t)c][(size_t)n] =
                float(0.3 * envelope * chord + 0.05 * (noise.nextFloat() - 0.5f));
        }
    return channels;
}

// A stereo processor fed block by block from a looped input, counting the grains it renders.
class Session
{
public:
    explicit Session(std::unique_ptr<TalvoreenPluginAudioProcessor> p,
                     double framesPerSecond = sampleRate, int blockFrames = blockSize)
        : processor(std::move(p)), input(loudMaterial(framesPerSecond)), block(2, blockFrames),
          rate(framesPerSecond), framesPerBlock(blockFrames)
    {
        processor->streamOrderRandom.setSeed(1);
        processor->prepareToPlay(rate, framesPerBlock);
    }

    void processBlock(bool silent = false)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* destination = block.getWritePointer(c);
            if (silent)
                std::fill(destination, destination + framesPerBlock, 0.0f);
            else
                std::copy_n(input[(size_t)c].data() + position, framesPerBlock, destination);
        }
        const auto step = static_cast<size_t>(framesPerBlock);
        position = (position + step) % (input[0].size() - step);
        processor->processBlock(block, midi);
        // Grains rendered in the block's last sample: a sample of the average load.
        grainSamples += double(processor->grainPool.lastActive + 1) * framesPerBlock;
        frames += framesPerBlock;
    }

    void warmUp(double seconds)
    {
        for (int n = 0; n < int(seconds * rate / framesPerBlock); ++n)
            processBlock();
        grainSamples = 0.0;
        frames = 0;
    }

    ParameterRegistry& registry() { return processor->parameterRegistry; }

    std::unique_ptr<TalvoreenPluginAudioProcessor> processor;
    std::vector<std::vector<float>> input;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    size_t position = 0;
    double grainSamples = 0.0;
    std::int64_t frames = 0;
    const double rate;
    const int framesPerBlock;
};

// Four streams with inter-onset times far below the grain lengths, so that the pool stays at its
// 600 grains; pitches over two octaves either way, two streams quantised, half the grains
// reversed, and every modulation slot in use.
void setUpFullLoad(Session& session)
{
    auto& r = session.registry();
    setPlain(r.grainCountLimit, 600.0f);
    setPlain(r.gainDbDry, 0.0f);
    setPlain(r.gainDbBuffer, -12.0f);
    setPlain(r.gainDbGranulator, -30.0f);

    const float pitches[] = {-24.0f, -7.0f, 9.5f, 24.0f};
    const int masks[] = {0, 0b000010010001, 0b101010110101, 0};
    const float increments[] = {1.0f, -0.5f, 0.75f, 1.5f};
    for (size_t s = 0; s < 4; ++s)
    {
        auto& p = r.streams[s];
        setPlain(p.isEnabled, 1.0f);
        setPlain(p.interOnsetSeconds, 0.0002f);
        setPlain(p.grainLength, 0.9f);
        setPlain(p.grainPitch, pitches[s]);
        setPlain(p.grainPitchQuantize, float(masks[s]));
        setPlain(p.reverseProbability, 0.5f);
        setPlain(p.increment, increments[s]);
        setPlain(p.grainPan, 0.2f + 0.2f * float(s));
    }

    for (size_t l = 0; l < r.lfos.size(); ++l)
    {
        setPlain(r.lfos[l].freq, 0.5f + 2.0f * float(l));
        setPlain(r.lfos[l].shape, 0.3f * float(l));
    }
    for (auto& randomizer : r.randomizers)
    {
        setPlain(randomizer.freq, 8.0f);
        setPlain(randomizer.probability, 0.7f);
    }
    for (size_t m = 0; m < r.macros.size(); ++m)
        setPlain(r.macros[m], 0.25f * float(m));

    // Two slots on each of the eight modulatable settings of every stream, cycling through the
    // three kinds of modulator. Small amounts keep the grain lengths and onsets near their base.
    size_t slot = 0;
    for (auto& stream : r.streams)
    {
        const juce::RangedAudioParameter* targets[] = {
            stream.increment,  stream.interOnsetSeconds,  stream.balance,     stream.grainVolumeDb,
            stream.grainPitch, stream.reverseProbability, stream.grainLength, stream.grainPan};
        for (const auto* target : targets)
            for (int twice = 0; twice < 2; ++twice, ++slot)
            {
                auto& s = r.modulationSlots[slot];
                const bool timing =
                    target == stream.interOnsetSeconds || target == stream.grainLength;
                setPlain(s.target, float(r.getParameterIndex(target)));
                setPlain(s.kind, float(slot % 3));
                setPlain(s.modulatorIndex, float(slot % 4));
                setPlain(s.amount, timing ? 0.01f : 0.1f);
                s.isBipolar->set(slot % 2 == 0);
            }
    }
}

void DefaultSettings(benchmark::State& state)
{
    Session session(std::make_unique<TalvoreenPluginAudioProcessor>());
    session.warmUp(1.0);
    for (auto _ : state)
        session.processBlock();
    bench::reportAudioCounters(state, session.frames, session.grainSamples);
}
BENCHMARK(DefaultSettings);

void FullLoad(benchmark::State& state)
{
    Session session(std::make_unique<TalvoreenPluginAudioProcessor>());
    setUpFullLoad(session);
    session.warmUp(1.0);
    for (auto _ : state)
        session.processBlock();
    bench::reportAudioCounters(state, session.frames, session.grainSamples);
}
BENCHMARK(FullLoad)->MinTime(2.0);

// Loud material into a loop fed back at 0.99, then a minute of silence: the loop and the grains
// decay towards the denormal range, which must not slow anything down.
void DecayingTail(benchmark::State& state)
{
    Session session(std::make_unique<TalvoreenPluginAudioProcessor>());
    setUpFullLoad(session);
    setPlain(session.registry().bufferFeedback, 0.99f);
    session.warmUp(1.0);
    for (auto _ : state)
        session.processBlock(true);
    bench::reportAudioCounters(state, session.frames, session.grainSamples);
}
BENCHMARK(DecayingTail)->Iterations(int(60 * sampleRate / blockSize));

// The end-of-block display work with an editor open, a five-second stereo loop and a full grain
// pool: each block is processed as usual but for its own hand-over, and the hand-over after it is
// timed alone, so that it finds just what the block wrote.
void publishAfterEveryBlock(benchmark::State& state, double rate, int frames)
{
    using Clock = std::chrono::steady_clock;
    Session session(std::make_unique<TalvoreenPluginAudioProcessor>(), rate, frames);
    setUpFullLoad(session);
    setPlain(session.registry().bufferSize, 5000.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor(session.processor->createEditorIfNeeded());
    session.warmUp(1.0);

    auto& processor = *session.processor;
    for (auto _ : state)
    {
        --processor.openEditors;
        session.processBlock();
        ++processor.openEditors;

        const auto start = Clock::now();
        processor.publishDisplaySnapshot(600, frames);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }

    state.counters["loop_frames"] = double(processor.recordingBuffer->length);
    bench::reportBlockBudgetShare(state, frames / rate);
}

void DisplaySnapshotFill(benchmark::State& state)
{
    publishAfterEveryBlock(state, sampleRate, blockSize);
}
BENCHMARK(DisplaySnapshotFill)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The worst rate and block size a host is likely to ask for: 333 us per block.
void DisplayPublishHighRate(benchmark::State& state)
{
    publishAfterEveryBlock(state, 192000.0, 64);
}
BENCHMARK(DisplayPublishHighRate)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

// The block in which a requested clear reaches the bottom of its fade and silences the loop, at
// 192 kHz in 64-frame blocks (333 us each) with the window open and default settings otherwise.
// Each iteration requests a clear and processes blocks until one has cleared; only that one is
// timed, with its hand-over to the display.
void clearAtHighRate(benchmark::State& state, float loopMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const double rate = 192000.0;
    const int frames = 64;
    Session session(std::make_unique<TalvoreenPluginAudioProcessor>(), rate, frames);
    setPlain(session.registry().bufferSize, loopMilliseconds);
    std::unique_ptr<juce::AudioProcessorEditor> editor(session.processor->createEditorIfNeeded());
    session.warmUp(0.5);

    auto& processor = *session.processor;
    for (auto _ : state)
    {
        processor.clearRequested = true;
        const auto clears = processor.recordingBuffer->clearCount;
        std::chrono::duration<double> blockTime{};
        while (processor.recordingBuffer->clearCount == clears)
        {
            const auto start = Clock::now();
            session.processBlock();
            blockTime = Clock::now() - start;
        }
        state.SetIterationTime(blockTime.count());
    }

    state.counters["loop_frames"] = double(processor.recordingBuffer->length);
    bench::reportBlockBudgetShare(state, frames / rate);
}

void ClearShortLoopHighRate(benchmark::State& state)
{
    clearAtHighRate(state, 10.0f);
}
BENCHMARK(ClearShortLoopHighRate)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

void ClearFullLoopHighRate(benchmark::State& state)
{
    clearAtHighRate(state, 5000.0f);
}
BENCHMARK(ClearFullLoopHighRate)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
} // namespace
