#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The counters that every audio-rate scenario reports, from the totals over all iterations:
// time per processed frame, time per grain output sample, the grains sounding on average and the
// real-time factor at 48 kHz. scripts/bench reads them from the JSON output.
inline void reportAudioCounters(benchmark::State& state, std::int64_t frames, double grainSamples)
{
    using benchmark::Counter;
    const auto f = static_cast<double>(frames);
    state.counters["seconds_per_frame"] = Counter(f, Counter::kIsRate | Counter::kInvert);
    state.counters["grains"] = f > 0.0 ? grainSamples / f : 0.0;
    if (grainSamples > 0.0)
        state.counters["seconds_per_grain_sample"] =
            Counter(grainSamples, Counter::kIsRate | Counter::kInvert);
    state.counters["realtime_factor"] = Counter(f / sampleRate, Counter::kIsRate);
}

// The share of one block's real-time budget (by default 512 samples at 48 kHz) that one call
// takes, in %.
inline void reportBlockBudgetShare(benchmark::State& state,
                                   double budgetSeconds = blockSize / sampleRate)
{
    using benchmark::Counter;
    state.counters["block_budget_percent"] =
        Counter(static_cast<double>(state.iterations()) * budgetSeconds / 100.0,
                Counter::kIsRate | Counter::kInvert);
}

// The share of the editor's 16 ms refresh that one call takes, in %.
inline void reportRefreshBudgetShare(benchmark::State& state)
{
    using benchmark::Counter;
    const double refreshSeconds = 0.016;
    state.counters["refresh_budget_percent"] =
        Counter(static_cast<double>(state.iterations()) * refreshSeconds / 100.0,
                Counter::kIsRate | Counter::kInvert);
}

} // namespace bench
