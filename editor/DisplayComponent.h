#pragma once

#include "DisplaySnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

class TalvoreenPluginAudioProcessor;

// The live picture of the loop: the recording's level envelope, the read heads of the enabled
// streams, every sounding grain, the write head and a grain counter, drawn from the processor's
// front display snapshot. A black veil fades in once the audio thread stops resetting the display
// watchdog, so a stopped host does not leave a frozen picture that looks alive.
class DisplayComponent : public juce::Component
{
public:
    // The editor's timer repaints the display at this interval.
    static constexpr int refreshMilliseconds = 16;

    explicit DisplayComponent(TalvoreenPluginAudioProcessor& processor);
    ~DisplayComponent() override;

    void paint(juce::Graphics& g) override;

    // The arithmetic of the picture, free of any drawing.

    // The samples one envelope column averages: up to 128 from the column's place in the loop,
    // never reaching the loop's length.
    struct SampleWindow
    {
        int start = 0;
        int count = 0;
    };
    static SampleWindow columnWindow(int column, float width, std::int64_t length);
    // The square root of the window's RMS level: quiet material stays visible.
    static float envelopeLevel(const juce::AudioBuffer<float>& audio, int channel, int start,
                               int count);
    // The first channel's level rises from the middle, the second's falls from it.
    static juce::Rectangle<float> envelopeColumn(int column, float levelUp, float levelDown,
                                                 float height);
    static juce::Rectangle<float> centreLine(float width, float height);
    // A position anywhere on the timeline, as a frame of a loop of `length` frames.
    static std::int64_t wrap(std::int64_t position, std::int64_t length);
    static juce::Rectangle<float> readHeadBar(std::int64_t readHead, std::int64_t length,
                                              float width, float height);
    static juce::Rectangle<float> grainDot(float position, float pan, std::int64_t length,
                                           float width, float height);
    static juce::Rectangle<float> writeHeadBar(std::int64_t writePosition, std::int64_t length,
                                               float width, float height);
    static juce::Rectangle<float> counterArea(float width, float height);
    static juce::String counterText(int grainCount, int grainCountLimit);
    // A stream's opacity from its modulated grain volume (normalised 0..1).
    static float volumeAlpha(float normalisedVolume);
    // 0 at or below 0, 255 at or above 1, else the nearest step with ties to even (NaN gives 0).
    static juce::uint8 alphaByte(float alpha);
    // How many paints in a row without a control tick mean that processing has stopped, after
    // blocks of `blockSeconds`: a host block's control ticks all come at once, so the display
    // waits for the paints one block spans on top of the seven it waits after short blocks.
    static int stalledPaints(double blockSeconds);

private:
    static constexpr int numStreams = 4;

    TalvoreenPluginAudioProcessor& processor;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> overlayFade;
    // Where each stream's grain volume sits in `allParameters` (-1 when it is not listed), looked
    // up once so that a paint of 600 grains does not search the list.
    std::array<int, numStreams> grainVolumeIndices{};

    static bool hasBufferData(const DisplaySnapshot& snapshot);
    std::array<juce::Colour, numStreams> streamColoursFor(const DisplaySnapshot& snapshot) const;
    void paintEnvelope(juce::Graphics& g, const DisplaySnapshot& snapshot, float w, float h) const;
    void paintReadHeads(juce::Graphics& g, const DisplaySnapshot& snapshot,
                        const std::array<juce::Colour, numStreams>& colours, float w,
                        float h) const;
    void paintGrains(juce::Graphics& g, const DisplaySnapshot& snapshot,
                     const std::array<juce::Colour, numStreams>& colours, float w, float h) const;
    void paintVeil(juce::Graphics& g, const DisplaySnapshot& snapshot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DisplayComponent)
};
