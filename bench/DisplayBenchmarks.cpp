// The live display's paint with everything it can show: a five-second stereo loop, four enabled
// streams and a full pool of 600 grains, into a software image at the design size and at twice it.

#include "BenchmarkCounters.h"
#include "DisplayComponent.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace
{
using bench::sampleRate;

// The display's bounds in the window's 700 x 900 design: the second of the window's 19 rows, laid
// out as the window lays them out.
juce::Rectangle<int> displayBoundsInDesign()
{
    const float rowFlexes[] = {1, 6, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 0.33f, 1, 3, 0.33f, 1, 3, 1};
    juce::Component display;
    std::vector<juce::FlexBox> rows(std::size(rowFlexes));
    juce::FlexBox root;
    root.flexDirection = juce::FlexBox::Direction::column;
    root.flexWrap = juce::FlexBox::Wrap::wrap;
    for (size_t r = 0; r < rows.size(); ++r)
        root.items.add(juce::FlexItem(rows[r]).withFlex(rowFlexes[r]).withMargin({2, 0, 2, 0}));
    rows[1].items.add(juce::FlexItem(display).withFlex(1));
    root.performLayout(juce::Rectangle<float>(5, 5, 690, 890));
    return display.getBounds();
}

// A front snapshot as a busy session hands it over: struck chords over the whole loop, heads
// spread out and 600 grains across the loop and the stereo field.
void fillBusySnapshot(TalvoreenPluginAudioProcessor& processor)
{
    auto& registry = processor.parameterRegistry;
    const juce::SpinLock::ScopedLockType lock(processor.displayLock);
    auto& snapshot = *processor.frontSnapshot;

    const int length = int(5 * sampleRate);
    snapshot.audio.setSize(2, length);
    for (int c = 0; c < 2; ++c)
    {
        auto* samples = snapshot.audio.getWritePointer(c);
        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            const double envelope = std::exp(-std::fmod(t, 0.5) * 6.0);
            samples[n] =
                float(0.6 * envelope *
                      std::sin(2 * juce::MathConstants<double>::pi * (220.0 + 55 * c) * t));
        }
    }
    snapshot.bufferLength = length;
    snapshot.writePosition = length / 3;

    for (size_t s = 0; s < registry.streams.size(); ++s)
    {
        registry.streams[s].isEnabled->setValueNotifyingHost(1.0f);
        snapshot.readHeads[s] = std::int64_t(s) * length / 4 + 1000;
        const auto index = registry.getParameterIndex(registry.streams[s].grainVolumeDb);
        snapshot.modulatedValues[(size_t)index] = 0.5f;
    }

    snapshot.grainCount = TalvoreenPluginAudioProcessor::numGrains;
    snapshot.grainCountLimit = TalvoreenPluginAudioProcessor::numGrains;
    for (int k = 0; k < snapshot.grainCount; ++k)
    {
        snapshot.grainPositions[(size_t)k] = float((k * 7919) % length);
        snapshot.grainPans[(size_t)k] = float((k * 37) % 101) / 100.0f;
        snapshot.grainStreams[(size_t)k] = std::int8_t(k % 4);
    }
}

void DisplayPaint(benchmark::State& state)
{
    const auto scale = float(state.range(0)) / 100.0f;
    TalvoreenPluginAudioProcessor processor;
    fillBusySnapshot(processor);
    DisplayComponent display(processor);
    display.setBounds(displayBoundsInDesign());

    juce::Image image(juce::Image::ARGB, juce::roundToInt(display.getWidth() * scale),
                      juce::roundToInt(display.getHeight() * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));

    for (auto _ : state)
    {
        // As while the audio thread runs: its control ticks keep the veil away.
        processor.displayWatchdog.store(0);
        display.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }

    state.SetLabel(juce::String(display.getWidth()).toStdString() + "x" +
                   juce::String(display.getHeight()).toStdString() + " units");
    bench::reportRefreshBudgetShare(state);
}
BENCHMARK(DisplayPaint)
    ->ArgName("scale_percent")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond);
} // namespace
