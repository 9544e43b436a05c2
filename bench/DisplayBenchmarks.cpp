// The editor's paints with everything the display can show (a five-second stereo loop, four
// enabled streams and a full pool of 600 grains), into a software image at the design size and at
// twice it: the live display alone, which repaints at every 16 ms tick, and the whole window.

#include "BenchmarkCounters.h"
#include "TalvoreenPluginAudioProcessor.h"
#include "TalvoreenPluginAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace
{
using bench::sampleRate;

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

// A processor with a busy snapshot and its editor open at a scale, the knobs' rings already
// brought up to date by one timer pass.
struct OpenEditor
{
    explicit OpenEditor(float scale)
    {
        fillBusySnapshot(processor);
        editor.reset(
            static_cast<TalvoreenPluginAudioProcessorEditor*>(processor.createEditorIfNeeded()));
        editor->setUiScale(scale);
        editor->timerCallback();
    }

    TalvoreenPluginAudioProcessor processor;
    std::unique_ptr<TalvoreenPluginAudioProcessorEditor> editor;
};

void DisplayPaint(benchmark::State& state)
{
    const auto scale = float(state.range(0)) / 100.0f;
    OpenEditor open(scale);
    auto& display = *open.editor->display;

    juce::Image image(juce::Image::ARGB, juce::roundToInt(display.getWidth() * scale),
                      juce::roundToInt(display.getHeight() * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));

    for (auto _ : state)
    {
        // As while the audio thread runs: its control ticks keep the veil away.
        open.processor.displayWatchdog.store(0);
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

void EditorPaint(benchmark::State& state)
{
    OpenEditor open(float(state.range(0)) / 100.0f);
    auto& editor = *open.editor;
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);

    for (auto _ : state)
    {
        open.processor.displayWatchdog.store(0);
        editor.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }

    state.SetLabel(juce::String(editor.getWidth()).toStdString() + "x" +
                   juce::String(editor.getHeight()).toStdString() + " pixels");
    bench::reportRefreshBudgetShare(state);
}
BENCHMARK(EditorPaint)->ArgName("scale_percent")->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
} // namespace
