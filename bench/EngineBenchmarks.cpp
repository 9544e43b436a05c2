// The engine's parts on their own: the grain pool's render loop over a recording buffer, and one
// modulation update.

#include "BenchmarkCounters.h"
#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "GrainPool.h"
#include "ModulationEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using bench::blockSize;
using bench::sampleRate;

// 600 grains over a half-second loop of noise, kept full by spawning whenever a slot is free:
// pitches over two octaves either way, every other grain reversed. Argument: buffer channels.
void GrainPoolRender(benchmark::State& state)
{
    // The benchmark argument, 1 or 2, chooses a mono or a stereo recording buffer.
    const int channels = int(state.range(0));
    const int loopLength = int(0.5 * sampleRate);
    CircularBuffer buffer(int(5 * sampleRate), int(sampleRate / 100), channels);
    // Only the first half second of the five-second buffer forms the loop.
    buffer.length = loopLength;
    {
        // Two loops' worth of noise: 48000 samples.
        std::vector<float> noise((size_t)loopLength * 2);
        std::uint32_t seed = 1;
        for (auto& sample : noise)
        {
            // A linear congruential step; the top 24 bits of the seed, divided by 2^24, give a
            // value in [0, 1), which is then centred to [-0.5, 0.5).
            seed = seed * 1664525u + 1013904223u;
            sample = float(seed >> 8) / float(1 << 24) - 0.5f;
        }
        for (int n = 0; n < loopLength * 2; ++n)
        {
            // The second channel reads the noise backwards, so the two channels differ; writing
            // 48000 frames goes round the loop twice.
            const float frame[2] = {noise[(size_t)n], noise[(size_t)(loopLength * 2 - 1 - n)]};
            const float* input[2] = {&frame[0], &frame[1]};
            buffer.writeFrame(input, 0, 1.0f, 0.5f);
        }
    }

    // Each of the 600 slots gets its own interpolator from this factory.
    GrainPool pool(600, [] { return std::make_unique<CatmullRomInterpolator>(); });
    // The reader holds on to buffer, which is declared before pool and is therefore destroyed
    // after it.
    pool.sampleReader = tvrn::SampleReader::fromMembers<&CircularBuffer::readBalanced,
                                                        &CircularBuffer::readBalancedRuns>(buffer);

    std::vector<GrainSettings> templates(97);
    for (size_t k = 0; k < templates.size(); ++k)
    {
        // k runs from 0 to 96, spanning -24 to +24 semitones; k = 48 plays at speed 1.
        const float semitones = -24.0f + 48.0f * float(k) / float(templates.size() - 1);
        const float speed = std::pow(2.0f, semitones / 12.0f);
        auto& t = templates[k];
        t.position = std::int64_t(k * 977);
        t.speed = k % 2 == 0 ? speed : -speed;
        // Each grain reads about 0.9 of a loop of source: at speed 4 it lasts 24000 * 0.9 / 4 =
        // 5400 frames, and at speed 0.25 it lasts 86400.
        t.length = int(float(loopLength) * 0.9f / speed);
        // The channel mix cycles through 0, 0.25, 0.5, 0.75 and 1; the pan goes from 0 to 1 in
        // sixths.
        t.channelMix = float(k % 5) / 4.0f;
        t.pan = float(k % 7) / 6.0f;
        t.gain = 0.05f;
    }

    // As the processor does: samples queued in runs of at most maxQueued, rendered when a spawn
    // needs a slot or the run ends.
    size_t next = 0;
    auto renderBlock = [&]
    {
        for (int start = 0; start < blockSize; start += GrainPool::maxQueued)
        {
            pool.startQueue();
            for (int n = start; n < std::min(blockSize, start + GrainPool::maxQueued); ++n)
            {
                // Spawns until slot 599 is the last active one, before every queued sample.
                while (pool.lastActive < 599)
                {
                    pool.spawn(templates[next], int(next % 4), 600);
                    // Cycling through the templates makes consecutive spawns differ in pitch,
                    // direction and length.
                    next = (next + 1) % templates.size();
                }
                pool.queue(1.0f, buffer.framesWritten);
            }
            pool.renderQueued();
            // Reading a result keeps the render from being optimised away.
            benchmark::DoNotOptimize(pool.queuedSum(0, 0));
        }
    };

    // 200 blocks, about 2.1 s at 48 kHz, so that the spawning pattern settles before timing
    // starts.
    for (int warmUp = 0; warmUp < 200; ++warmUp)
        renderBlock();

    double grainSamples = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        renderBlock();
        // Counted as 600 grains per frame, since the pool is refilled before every sample.
        grainSamples += 600.0 * blockSize;
        frames += blockSize;
    }
    bench::reportAudioCounters(state, frames, grainSamples);
}
BENCHMARK(GrainPoolRender)->ArgName("channels")->Arg(1)->Arg(2)->MinTime(1.0);

// One control-rate update with all 64 matrix entries assigned, spread over the three kinds of
// modulator and over many targets.
void ModulationUpdate(benchmark::State& state)
{
    ModulationEngine engine(4, 2, 4, 64);
    // Each update stands for 1/100 s, which the realtime share counter below relies on.
    engine.updatesPerSecond = 100.0f;

    // Target indices run from 9 to 320, since (j * 37) % 312 lies in 0 to 311; 321 bases therefore
    // cover every target.
    std::vector<float> bases(321);
    for (size_t i = 0; i < bases.size(); ++i)
        bases[i] = float(i % 17) / 16.0f;

    for (auto _ : state)
    {
        engine.update(
            [](std::size_t i, tvrn::ModulatorLfo::Parameters& lfo)
            {
                lfo.frequency = 0.5f + 2.0f * float(i);
                lfo.shape = 0.3f * float(i);
            },
            [](std::size_t, tvrn::ModulatorRandom& randomizer)
            {
                randomizer.frequency = 8.0f;
                randomizer.probability = 0.7f;
                randomizer.trigger = false;
            },
            [](std::size_t i, float& macro) { macro = 0.25f * float(i); },
            [](std::size_t j, tvrn::Modulation& modulation)
            {
                // Kinds cycle through 0 to 2 and modulators through 0 to 3.
                modulation.kind = int(j % 3);
                modulation.modulatorIndex = int(j % 4);
                modulation.target = int(9 + (j * 37) % 312);
                modulation.amount = 0.1f;
                modulation.bipolar = j % 2 == 0;
            },
            [&](std::size_t i, float& base)
            {
                // Indices past the table leave the engine's base value as it is.
                if (i < bases.size())
                    base = bases[i];
            });
        benchmark::DoNotOptimize(engine.modulatedValues.data());
    }
    // Time per iteration divided by 1/10000 gives the share of a 10 ms update period in %: 10 µs
    // per update shows as 0.1.
    state.counters["realtime_share_percent"] =
        benchmark::Counter(double(state.iterations()) / 100.0 / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ModulationUpdate)->Unit(benchmark::kMicrosecond);
} // namespace
