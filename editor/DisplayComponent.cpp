/*
 * Paints the processor's front display snapshot under the processor's display lock: a black
 * ground, an envelope of the loop drawn column by column, a centre line, the read heads of the
 * enabled streams and the grains in their streams' colours, the write head, the grain counter, and
 * last a black veil. The veil fades in when displayWatchdog, which each paint increments and the
 * control ticks reset, passes a paint count derived from the block length. The geometry helpers
 * turn loop frames into places across the width, so paint only sets colours and fills the shapes
 * they return.
 */
#include "DisplayComponent.h"

#include "ColourTables.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// At most this many samples are measured per column, starting at the column's first frame.
constexpr int envelopeWindow = 128;
// Each getNextValue call in paintVeil is one step, so a full fade in or out takes 30 paints.
constexpr int overlayFadeSteps = 30;
// Seven paints in a row without a control tick: processing of short blocks has stopped.
constexpr int stalledPaintsAfterShortBlocks = 7;
// Longer blocks come from no host; this only keeps the paint count in range.
constexpr double longestBlockSeconds = 60.0;

// Mid grey; the centre line is drawn a little brighter so it stands out from the envelope.
const juce::Colour envelopeColour = juce::Colours::white.withBrightness(0.5f);
const juce::Colour centreLineColour = envelopeColour.brighter(0.2f);

// The horizontal place of a loop frame.
float xOf(std::int64_t frame, std::int64_t length, float width)
{
    // Worked in double so long loops keep their precision: frame 12000 of 24000 at width 600 gives
    // 300.
    return static_cast<float>(static_cast<double>(frame) / static_cast<double>(length) * width);
}
} // namespace

DisplayComponent::DisplayComponent(TalvoreenPluginAudioProcessor& p) : processor(p)
{
    // Starting at zero keeps the veil hidden when the editor opens.
    overlayFade.reset(overlayFadeSteps);
    overlayFade.setCurrentAndTargetValue(0.0f);

    const auto& registry = processor.parameterRegistry;
    // Any slot beyond the registry's streams gets -1, which streamColoursFor draws at full
    // opacity.
    for (size_t s = 0; s < grainVolumeIndices.size(); ++s)
        grainVolumeIndices[s] = s < registry.streams.size()
                                    ? registry.getParameterIndex(registry.streams[s].grainVolumeDb)
                                    : -1;
}

DisplayComponent::~DisplayComponent() = default;

//==============================================================================
DisplayComponent::SampleWindow DisplayComponent::columnWindow(int column, float width,
                                                              std::int64_t length)
{
    // Column 10 at width 600 over 240000 frames starts at 4000; with 400 frames per column only
    // the first 128 of them are measured.
    const auto start =
        static_cast<std::int64_t>(static_cast<float>(column) / width * static_cast<float>(length));
    // Near the end the count shrinks to the frames that are left and is clamped at zero, never
    // negative.
    const auto count = std::min<std::int64_t>(envelopeWindow, length - start);
    return {static_cast<int>(start), static_cast<int>(std::max<std::int64_t>(count, 0))};
}

float DisplayComponent::envelopeLevel(const juce::AudioBuffer<float>& audio, int channel, int start,
                                      int count)
{
    // A missing channel reads as silence rather than reading outside the buffer.
    if (channel < 0 || channel >= audio.getNumChannels())
        return 0.0f;
    // The square root lifts quiet material: an RMS of 0.04 shows as 0.2.
    return std::sqrt(audio.getRMSLevel(channel, start, count));
}

juce::Rectangle<float> DisplayComponent::envelopeColumn(int column, float levelUp, float levelDown,
                                                        float height)
{
    // Levels spread out from the middle: with a height of 200 and an upward level of 0.5 the top
    // is at 50.
    const auto top = (1.0f - levelUp) * height / 2.0f;
    const auto bottom = (1.0f + levelDown) * height / 2.0f;
    // Three units wide, so that neighbouring columns overlap and leave no gaps.
    return {static_cast<float>(column), top, 3.0f, bottom - top};
}

juce::Rectangle<float> DisplayComponent::centreLine(float width, float height)
{
    // One unit high and centred: a height of 200 puts it at 99.5.
    return {0.0f, (height - 1.0f) / 2.0f, width, 1.0f};
}

std::int64_t DisplayComponent::wrap(std::int64_t position, std::int64_t length)
{
    // The second modulo makes negatives wrap, so -1 in a loop of 100 gives 99; length must be
    // positive, which hasBufferData ensures before any caller reaches this.
    return ((position % length) + length) % length;
}

juce::Rectangle<float> DisplayComponent::readHeadBar(std::int64_t readHead, std::int64_t length,
                                                     float width, float height)
{
    // Two units wide, centred on the wrapped head.
    return {xOf(wrap(readHead, length), length, width) - 1.0f, 0.0f, 2.0f, height};
}

juce::Rectangle<float> DisplayComponent::grainDot(float position, float pan, std::int64_t length,
                                                  float width, float height)
{
    // The position is truncated toward zero before wrapping; pan 0 puts the dot at the top and 1
    // at the bottom.
    const auto frame = wrap(static_cast<std::int64_t>(position), length);
    return {xOf(frame, length, width) - 5.0f, height * pan - 5.0f, 10.0f, 10.0f};
}

juce::Rectangle<float> DisplayComponent::writeHeadBar(std::int64_t writePosition,
                                                      std::int64_t length, float width,
                                                      float height)
{
    // Starts at the slot about to be written instead of centred on it.
    return {xOf(writePosition, length, width), 0.0f, 2.0f, height};
}

juce::Rectangle<float> DisplayComponent::counterArea(float width, float height)
{
    // Inset by five units, at most 25 high, and never given a negative size.
    return {5.0f, 5.0f, std::max(width - 10.0f, 0.0f),
            std::min(std::max(height - 10.0f, 0.0f), 25.0f)};
}

juce::String DisplayComponent::counterText(int grainCount, int grainCountLimit)
{
    // 42 and 600 give "042 | 600"; values of four digits or more are not shortened.
    return juce::String(grainCount).paddedLeft('0', 3) + " | " +
           juce::String(grainCountLimit).paddedLeft('0', 3);
}

float DisplayComponent::volumeAlpha(float normalisedVolume)
{
    // A normalised volume of 0.25 gives an opacity of 0.5.
    return std::sqrt(normalisedVolume);
}

juce::uint8 DisplayComponent::alphaByte(float alpha)
{
    // The negated test also sends NaN to zero.
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    // The default rounding mode takes ties to even.
    return static_cast<juce::uint8>(std::nearbyint(alpha * 255.0f));
}

int DisplayComponent::stalledPaints(double blockSeconds)
{
    // A non-positive or NaN block length counts as zero, and any block length is capped at 60 s.
    const auto seconds = blockSeconds > 0.0 ? std::min(blockSeconds, longestBlockSeconds) : 0.0;
    // With a 16 ms refresh, a 0.1 s block gives floor(6.25) = 6, so the veil waits for 13 paints.
    const auto blockPaints = std::floor(seconds * 1000.0 / refreshMilliseconds);
    return stalledPaintsAfterShortBlocks + static_cast<int>(blockPaints);
}

//==============================================================================
void DisplayComponent::paint(juce::Graphics& g)
{
    // Held to the end: the audio thread cannot swap the snapshot away while it is drawn.
    const juce::SpinLock::ScopedLockType lock(processor.displayLock);
    // Valid only while the lock is held, because the audio thread swaps the front snapshot.
    const auto& snapshot = *processor.frontSnapshot;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setColour(juce::Colours::black);
    g.fillRect(0.0f, 0.0f, w, h);
    // Without data nothing else is drawn, and the watchdog is not advanced either.
    if (!hasBufferData(snapshot))
        return;

    paintEnvelope(g, snapshot, w, h);

    g.setColour(centreLineColour);
    g.fillRect(centreLine(w, h));

    // Worked out once and shared by the heads and the grains.
    const auto colours = streamColoursFor(snapshot);
    paintReadHeads(g, snapshot, colours, w, h);
    paintGrains(g, snapshot, colours, w, h);

    g.setColour(findColour(juce::Label::textColourId).withAlpha(alphaByte(0.5f)));
    g.fillRect(writeHeadBar(snapshot.writePosition, snapshot.bufferLength, w, h));

    g.setColour(juce::Colours::white.withAlpha(alphaByte(0.5f)));
    g.drawText(counterText(snapshot.grainCount, snapshot.grainCountLimit), counterArea(w, h),
               juce::Justification::centredRight, true);

    // Drawn last so that it dims everything beneath it.
    paintVeil(g, snapshot);
}

bool DisplayComponent::hasBufferData(const DisplaySnapshot& snapshot)
{
    // A length beyond the copy would only come from a broken hand-over; it is shown as no data
    // rather than read past the copy.
    return snapshot.bufferLength >= 1 && snapshot.audio.getNumChannels() >= 1 &&
           snapshot.bufferLength <= snapshot.audio.getNumSamples();
}

std::array<juce::Colour, DisplayComponent::numStreams>
DisplayComponent::streamColoursFor(const DisplaySnapshot& snapshot) const
{
    std::array<juce::Colour, numStreams> colours;
    for (size_t s = 0; s < colours.size(); ++s)
    {
        const auto index = grainVolumeIndices[s];
        const bool known =
            index >= 0 && static_cast<size_t>(index) < snapshot.modulatedValues.size();
        const auto alpha =
            known ? volumeAlpha(snapshot.modulatedValues[static_cast<size_t>(index)]) : 1.0f;
        colours[s] = streamColours[s].withAlpha(alphaByte(alpha));
    }
    return colours;
}

void DisplayComponent::paintEnvelope(juce::Graphics& g, const DisplaySnapshot& snapshot, float w,
                                     float h) const
{
    const auto& audio = snapshot.audio;
    // A mono loop shows its one channel both ways.
    const int down = 1 % audio.getNumChannels();

    g.setColour(envelopeColour);
    // One column per whole unit of width.
    for (int i = 0; i < static_cast<int>(w); ++i)
    {
        const auto window = columnWindow(i, w, snapshot.bufferLength);
        const auto up = envelopeLevel(audio, 0, window.start, window.count);
        const auto below = envelopeLevel(audio, down, window.start, window.count);
        g.fillRect(envelopeColumn(i, up, below, h));
    }
}

void DisplayComponent::paintReadHeads(juce::Graphics& g, const DisplaySnapshot& snapshot,
                                      const std::array<juce::Colour, numStreams>& colours, float w,
                                      float h) const
{
    const auto& streams = processor.parameterRegistry.streams;
    // Bounded by all three sizes, so no array is read past its end.
    const auto count = std::min({snapshot.readHeads.size(), streams.size(), colours.size()});
    for (size_t j = 0; j < count; ++j)
    {
        // The parameter itself, not the snapshot: the head follows the button at once.
        if (!streams[j].isEnabled->get())
            continue;
        g.setColour(colours[j]);
        g.fillRect(readHeadBar(snapshot.readHeads[j], snapshot.bufferLength, w, h));
    }
}

void DisplayComponent::paintGrains(juce::Graphics& g, const DisplaySnapshot& snapshot,
                                   const std::array<juce::Colour, numStreams>& colours, float w,
                                   float h) const
{
    // A negative count is treated as zero, and the count is also capped by each of the grain
    // arrays.
    const auto listed = std::min({static_cast<size_t>(std::max(snapshot.grainCount, 0)),
                                  snapshot.grainPositions.size(), snapshot.grainPans.size(),
                                  snapshot.grainStreams.size()});
    // Grains of a disabled stream still sound until they end, so they are drawn.
    for (size_t k = 0; k < listed; ++k)
    {
        // A negative int8 becomes a very large size_t, so the check below skips it.
        const auto stream = static_cast<size_t>(snapshot.grainStreams[k]);
        if (stream >= colours.size())
            continue;
        g.setColour(colours[stream]);
        g.fillEllipse(grainDot(snapshot.grainPositions[k], snapshot.grainPans[k],
                               snapshot.bufferLength, w, h));
    }
}

void DisplayComponent::paintVeil(juce::Graphics& g, const DisplaySnapshot& snapshot)
{
    // fetch_add returns the count before this paint: with zero-length blocks, the eighth paint
    // since the last reset sees 7 and aims the veil at full.
    const auto previous = processor.displayWatchdog.fetch_add(1);
    overlayFade.setTargetValue(previous >= stalledPaints(snapshot.blockSeconds) ? 1.0f : 0.0f);
    // Moves one step of the 30-step fade per paint, in either direction.
    g.fillAll(juce::Colours::black.withAlpha(alphaByte(overlayFade.getNextValue())));
}
