#include "DisplayComponent.h"
#include "ColourTables.h"
#include "EditorTestSupport.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using testing_support::coloursMatch;

// The display painted into an image at its size in the window's design (690 x 133 units); every
// expected pixel is worked out here from the picture's geometry.
namespace
{
constexpr int width = 690;
constexpr int height = 133;
constexpr float h = float(height);
// The one-unit centre line lies on (h - 1) / 2 = 66, a whole row at this height.
constexpr int centreRow = 66;
// The envelope's grey and the lighter grey of the centre line.
constexpr int envelopeGrey = 128;
constexpr int centreLineGrey = 149;

int grey(juce::Colour c)
{
    return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() ? c.getRed() : -1;
}

bool isBlack(juce::Colour c)
{
    return (c.getARGB() & 0xffffffu) == 0;
}

std::string describe(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

// A colour at the given opacity over the black background.
juce::Colour overBlack(juce::Colour colour, int alpha)
{
    return juce::Colours::black.overlaidWith(colour.withAlpha(juce::uint8(alpha)));
}

// The rows that a rectangle from `top` to `bottom` covers completely: from the first up to, not
// including, the end.
int firstFullRow(float top)
{
    return int(std::ceil(top));
}
int endOfFullRows(float bottom)
{
    return int(std::floor(bottom));
}

class DisplayComponentTest : public testing::Test
{
protected:
    DisplayComponentTest()
    {
        display.setSize(width, height);
        // Only what a test turns on is drawn: stream 1 starts enabled.
        for (size_t s = 0; s < 4; ++s)
            setStream(s, false, 1.0f);
    }

    // The front snapshot as a hand-over leaves it: a silent loop of `length` frames in a copy of
    // `capacity` frames. The tests run on one thread, so they need no lock.
    DisplaySnapshot& loop(int channels, int length, int capacity = 0)
    {
        auto& snapshot = front();
        snapshot.audio.setSize(channels, std::max(capacity, length));
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < snapshot.audio.getNumSamples(); ++n)
                snapshot.audio.setSample(c, n, 0.0f);
        snapshot.bufferLength = length;
        return snapshot;
    }

    DisplaySnapshot& front() { return *processor.frontSnapshot; }

    void setStream(size_t stream, bool enabled, float normalisedVolume)
    {
        auto& registry = processor.parameterRegistry;
        registry.streams[stream].isEnabled->setValueNotifyingHost(enabled ? 1.0f : 0.0f);
        const auto index = registry.getParameterIndex(registry.streams[stream].grainVolumeDb);
        front().modulatedValues[(size_t)index] = normalisedVolume;
    }

    void addGrain(float position, float pan, int stream)
    {
        auto& snapshot = front();
        const auto k = (size_t)snapshot.grainCount++;
        snapshot.grainPositions[k] = position;
        snapshot.grainPans[k] = pan;
        snapshot.grainStreams[k] = std::int8_t(stream);
    }

    // A paint while the audio thread runs: its control ticks keep resetting the watchdog.
    juce::Image paint()
    {
        processor.displayWatchdog.store(0);
        return paintWithoutTick();
    }

    juce::Image paintWithoutTick() { return testing_support::paintToImage(display); }

    TalvoreenPluginAudioProcessor processor;
    DisplayComponent display{processor};
};
} // namespace

TEST_F(DisplayComponentTest, WithoutALoopOnlyBlackIsDrawnAndTheWatchdogKeepsItsCount)
{
    struct Case
    {
        const char* what;
        int channels, length, capacity;
    };
    const Case cases[] = {
        {"never filled", 0, 0, 0},
        {"a length but no channel", 0, 100, 0},
        {"channels but no length", 2, 0, 100},
        {"a length beyond the copy", 2, 200, 100},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& snapshot = front();
        snapshot.audio.setSize(c.channels, c.capacity);
        snapshot.bufferLength = c.length;
        // Everything else there is to draw, and a watchdog that would call for the veil.
        setStream(0, true, 1.0f);
        snapshot.readHeads[0] = 10;
        snapshot.grainCount = 0;
        addGrain(20.0f, 0.5f, 0);
        processor.displayWatchdog.store(12);

        const auto image = paintWithoutTick();

        int nonBlack = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                nonBlack += image.getPixelAt(x, y).getARGB() != 0xff000000u ? 1 : 0;
        EXPECT_EQ(nonBlack, 0);
        EXPECT_EQ(processor.displayWatchdog.load(), 12);
    }
}

// Each column's level is the square root of its window's RMS: a constant c shows sqrt(|c|).
TEST_F(DisplayComponentTest, EnvelopeShowsTheFirstChannelUpAndTheSecondDown)
{
    struct Case
    {
        const char* what;
        int channels;
        float first, second; // every sample of each channel
        float up, down;      // the levels drawn
    };
    const Case cases[] = {
        {"silence", 2, 0.0f, 0.0f, 0.0f, 0.0f},
        {"full scale", 2, 1.0f, -1.0f, 1.0f, 1.0f},
        {"first channel louder", 2, 0.25f, -0.0625f, 0.5f, 0.25f},
        {"second channel louder", 2, 0.0625f, 0.25f, 0.25f, 0.5f},
        {"mono", 1, 0.25f, 0.0f, 0.5f, 0.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& snapshot = loop(c.channels, 2000);
        for (int n = 0; n < 2000; ++n)
        {
            snapshot.audio.setSample(0, n, c.first);
            if (c.channels > 1)
                snapshot.audio.setSample(1, n, c.second);
        }
        snapshot.writePosition = 0;

        const auto image = paint();

        const float top = (1.0f - c.up) * h / 2.0f;
        const float bottom = (1.0f + c.down) * h / 2.0f;
        for (const int x : {3, 200, 400, 550})
            for (int y = 0; y < height; ++y)
            {
                if (y == centreRow)
                    continue;
                const auto pixel = image.getPixelAt(x, y);
                if (y >= firstFullRow(top) && y + 1 <= endOfFullRows(bottom))
                {
                    EXPECT_EQ(grey(pixel), envelopeGrey) << x << ", " << y;
                }
                else if (y + 1 <= int(std::floor(top)) || y >= int(std::ceil(bottom)))
                {
                    EXPECT_TRUE(isBlack(pixel)) << x << ", " << y << ": " << describe(pixel);
                }
            }

        // The centre line lies over the envelope, silent or not (the write head covers x 0 and 1).
        for (int x = 2; x < width; ++x)
            ASSERT_EQ(grey(image.getPixelAt(x, centreRow)), centreLineGrey) << x;
    }
}

// The last columns' windows are cut at the loop's length: nothing after it shows, and what is
// left before it is averaged over fewer samples.
TEST_F(DisplayComponentTest, LastColumnsReadOnlyUpToTheLength)
{
    const int length = 1000;
    auto& snapshot = loop(2, length, 2000);
    for (int c = 0; c < 2; ++c)
        for (int n = length; n < 2000; ++n)
            snapshot.audio.setSample(c, n, 1.0f);
    snapshot.audio.setSample(1, length - 1, 1.0f);
    snapshot.writePosition = 0;

    const auto image = paint();

    // Nothing above the centre anywhere (the counter's band at the top right aside).
    for (int x = 2; x < width; ++x)
        for (int y = 30; y < centreRow; ++y)
            ASSERT_TRUE(isBlack(image.getPixelAt(x, y))) << x << ", " << y;

    // The last column starts at int(689 / 690 * 1000) = 998 and averages the two samples left.
    const float level = std::sqrt(std::sqrt(1.0f / 2.0f));
    const float bottom = (1.0f + level) * h / 2.0f;
    for (int y = centreRow + 1; y < endOfFullRows(bottom); ++y)
        EXPECT_EQ(grey(image.getPixelAt(width - 1, y)), envelopeGrey) << y;
    for (int y = int(std::ceil(bottom)); y < height; ++y)
        EXPECT_TRUE(isBlack(image.getPixelAt(width - 1, y))) << y;
}

// With a loop as long as the display is wide, frame p lies at x = p and its head's 2-unit bar
// covers the pixels p - 1 and p.
TEST_F(DisplayComponentTest, ReadHeadsAreWrappedIntoTheLoop)
{
    struct Case
    {
        std::int64_t readHead, frame;
    };
    const Case cases[] = {
        {100, 100}, {790, 100}, {-590, 100},          {690, 0},
        {-1, 689},  {0, 0},     {3 * 690 + 345, 345}, {-3 * 690 + 5, 5},
    };
    const int row = 110;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.readHead);
        auto& snapshot = loop(2, width);
        snapshot.writePosition = 400;
        snapshot.readHeads[2] = c.readHead;
        setStream(2, true, 1.0f);

        const auto image = paint();

        const auto p = int(c.frame);
        for (int x = std::max(p - 1, 0); x <= p; ++x)
            EXPECT_EQ(image.getPixelAt(x, row).getARGB(), streamColours[2].getARGB()) << x;
        for (const int x : {p - 2, p + 1})
            if (x >= 0 && x < width)
            {
                EXPECT_TRUE(isBlack(image.getPixelAt(x, row))) << x;
            }
    }
}

// A stream's read head and grains are drawn at the square root of its modulated grain volume.
TEST_F(DisplayComponentTest, ReadHeadsAndGrainsShowTheStreamsVolume)
{
    struct Case
    {
        const char* what;
        float normalisedVolume;
        int alpha;
    };
    const Case cases[] = {
        {"bottom of the range", 0.0f, 0},
        {"a quarter", 0.25f, 128}, // 0.5 x 255 = 127.5, a tie taken to even
        {"0 dB", 0.5f, 180},       // sqrt 0.5 = 0.71
        {"top of the range", 1.0f, 255},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& snapshot = loop(2, width);
        snapshot.writePosition = 400;
        snapshot.readHeads[1] = 100;
        snapshot.grainCount = 0;
        addGrain(300.0f, 0.25f, 1);
        setStream(1, true, c.normalisedVolume);

        const auto image = paint();

        const auto expected = overBlack(streamColours[1], c.alpha);
        EXPECT_TRUE(coloursMatch(image.getPixelAt(100, 110), expected, 1)) << "read head";
        EXPECT_TRUE(coloursMatch(image.getPixelAt(300, 33), expected, 1)) << "grain";
    }
}

TEST_F(DisplayComponentTest, DisabledStreamHidesItsReadHeadButNotItsGrains)
{
    auto& snapshot = loop(2, width);
    snapshot.writePosition = 400;
    snapshot.readHeads[3] = 200;
    addGrain(500.0f, 0.25f, 3);
    setStream(3, false, 1.0f);

    const auto disabled = paint();
    EXPECT_TRUE(isBlack(disabled.getPixelAt(200, 110)));
    EXPECT_EQ(disabled.getPixelAt(500, 33).getARGB(), streamColours[3].getARGB());

    // The enable switch is read as the display paints, not taken from the snapshot.
    processor.parameterRegistry.streams[3].isEnabled->setValueNotifyingHost(1.0f);
    const auto enabled = paint();
    EXPECT_EQ(enabled.getPixelAt(200, 110).getARGB(), streamColours[3].getARGB());
}

// A grain is a 10-unit dot centred on its frame (its position truncated toward zero, then
// wrapped) and on its pan from the top edge (0) to the bottom edge (1). With the loop as long as
// the display is wide, frame p lies at x = p.
TEST_F(DisplayComponentTest, GrainsArePlacedByPositionAndPan)
{
    struct Case
    {
        float position, pan;
        int x; // the dot's centre
        float y;
    };
    const Case cases[] = {
        {100.7f, 0.25f, 100, 33.25f},  // truncated, not rounded
        {1480.2f, 0.75f, 100, 99.75f}, // two loops on
        {-589.5f, 0.25f, 101, 33.25f}, // -589, wrapped
        {345.0f, 0.0f, 345, 0.0f},     // pan 0: centred on the top edge
        {345.0f, 1.0f, 345, h},        // pan 1: centred on the bottom edge
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position << " at pan " << c.pan);
        auto& snapshot = loop(2, width);
        snapshot.writePosition = 600;
        snapshot.grainCount = 0;
        addGrain(c.position, c.pan, 0);
        // A stale entry past the grain count, from an earlier hand-over.
        addGrain(200.0f, 0.5f, 0);
        snapshot.grainCount = 1;
        setStream(0, false, 1.0f);

        const auto image = paint();

        const int row = std::min(int(c.y), height - 1);
        EXPECT_EQ(image.getPixelAt(c.x, row).getARGB(), streamColours[0].getARGB());
        // Just outside the dot on each side: black, unless off the image.
        for (const int x : {c.x - 6, c.x + 5})
            EXPECT_TRUE(isBlack(image.getPixelAt(x, row))) << x;
        for (const int y : {int(std::floor(c.y - 5.0f)) - 1, int(std::ceil(c.y + 5.0f))})
            if (y >= 0 && y < height && y != centreRow)
            {
                EXPECT_TRUE(isBlack(image.getPixelAt(c.x, y))) << y;
            }
        // ... and just inside it.
        for (const int x : {c.x - 4, c.x + 3})
            EXPECT_FALSE(isBlack(image.getPixelAt(x, row))) << x;

        EXPECT_TRUE(isBlack(image.getPixelAt(200, centreRow + 3))) << "stale grain drawn";
    }
}

// The write head's 2-unit bar starts at its slot, in the label text colour at half opacity.
TEST_F(DisplayComponentTest, WriteHeadStartsAtItsSlot)
{
    struct Case
    {
        const char* what;
        int length;
        std::int64_t writePosition;
        int x;
        bool ownTextColour;
    };
    const Case cases[] = {
        {"loop as wide as the display", width, 345, 345, false},
        {"loop twice as long", 2 * width, 690, 345, false},
        {"first slot", 2 * width, 0, 0, false},
        {"a text colour of the display's own", width, 345, 345, true},
    };
    const juce::Colour green(0xff00ff00);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& snapshot = loop(2, c.length);
        snapshot.writePosition = c.writePosition;
        if (c.ownTextColour)
            display.setColour(juce::Label::textColourId, green);
        else
            display.removeColour(juce::Label::textColourId);
        const auto textColour =
            c.ownTextColour ? green
                            : display.getLookAndFeel().findColour(juce::Label::textColourId);

        const auto image = paint();

        for (const int x : {c.x, c.x + 1})
            EXPECT_TRUE(coloursMatch(image.getPixelAt(x, 110), overBlack(textColour, 128), 1)) << x;
        for (const int x : {c.x - 1, c.x + 2})
            if (x >= 0)
            {
                EXPECT_TRUE(isBlack(image.getPixelAt(x, 110))) << x;
            }
    }
}

TEST(DisplayComponentArithmetic, AlphaBytesRoundTiesToEven)
{
    struct Case
    {
        float alpha;
        int byte;
    };
    const Case cases[] = {
        {-0.5f, 0},
        {0.0f, 0},
        {std::nanf(""), 0},
        {1.0f / 30.0f, 8}, // 8.5 in single precision
        {0.5f, 128},       // 127.5
        {std::sqrt(0.5f), 180},
        {1.0f, 255},
        {1.5f, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(DisplayComponent::alphaByte(c.alpha)), c.byte) << c.alpha;
}

// A column's window starts at int(column / width x length) and stops at the loop's length.
TEST(DisplayComponentArithmetic, ColumnWindowsStopAtTheLength)
{
    struct Case
    {
        int column;
        std::int64_t length;
        int start, count;
    };
    const Case cases[] = {
        {0, 240000, 0, 128}, {345, 1000, 500, 128}, {601, 1000, 871, 128}, {603, 1000, 873, 127},
        {689, 1000, 998, 2}, {689, 10, 9, 1},       {1, 3, 0, 3},
    };
    for (const auto& c : cases)
    {
        const auto window = DisplayComponent::columnWindow(c.column, 690.0f, c.length);
        EXPECT_EQ(window.start, c.start) << c.column << " of " << c.length;
        EXPECT_EQ(window.count, c.count) << c.column << " of " << c.length;
    }
}

TEST(DisplayComponentArithmetic, CounterPadsBothNumbersToThreeDigits)
{
    EXPECT_EQ(DisplayComponent::counterText(0, 60), "000 | 060");
    EXPECT_EQ(DisplayComponent::counterText(5, 60), "005 | 060");
    EXPECT_EQ(DisplayComponent::counterText(600, 600), "600 | 600");
    EXPECT_EQ(DisplayComponent::counterText(1000, 1), "1000 | 001");
}

// The counter sits at the right end of a 25-unit band inset by 5 units.
TEST_F(DisplayComponentTest, CounterIsDrawnAtTheTopRight)
{
    auto& snapshot = loop(2, 2000);
    snapshot.writePosition = 0;
    snapshot.grainCountLimit = 600;

    const auto image = paint();

    int left = width, right = -1, lowest = -1;
    for (int y = 0; y < centreRow; ++y)
        for (int x = 2; x < width; ++x)
            if (!isBlack(image.getPixelAt(x, y)))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                lowest = std::max(lowest, y);
            }
    EXPECT_GT(left, width / 2);
    EXPECT_LE(right, width - 6);
    EXPECT_GE(right, width - 12);
    EXPECT_LT(lowest, 30);
}

// The veil comes with the eighth paint without a control tick, reaches black at the 37th and
// fades away over 30 paints once the audio thread resets the watchdog.
TEST_F(DisplayComponentTest, VeilFadesInWhenTheWatchdogIsNotResetAndOutWhenItIs)
{
    loop(2, 2000).writePosition = 0;
    const auto centreLineAt = [this]
    { return grey(paintWithoutTick().getPixelAt(300, centreRow)); };
    const auto expectVeil = [](int pixel, float veil, int paintNumber)
    {
        const auto alpha = veil >= 1.0f ? 255.0f : std::nearbyint(veil * 255.0f);
        EXPECT_NEAR(pixel, centreLineGrey * (255 - alpha) / 255.0, 1.0)
            << "paint " << paintNumber << ", veil " << veil;
    };

    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(centreLineAt(), centreLineGrey) << "paint " << n;
    for (int n = 8; n <= 40; ++n)
        expectVeil(centreLineAt(), std::min(float(n - 7) / 30.0f, 1.0f), n);
    EXPECT_EQ(processor.displayWatchdog.load(), 40);
    EXPECT_EQ(centreLineAt(), 0) << "after the 37th paint the veil is opaque";

    for (int n = 1; n <= 30; ++n)
    {
        processor.displayWatchdog.store(0);
        expectVeil(centreLineAt(), 1.0f - float(n) / 30.0f, n);
    }
    EXPECT_EQ(centreLineAt(), centreLineGrey);
}

// The display on a processor that runs: what a block hands over is what it shows, and the
// processor's control ticks keep the veil away until processing stops.
TEST(DisplayComponentOnAProcessor, ShowsTheHandOverAndVeilsOnceProcessingStops)
{
    TalvoreenPluginAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    DisplayComponent display(processor);
    display.setSize(width, height);

    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    std::int64_t frame = 0;
    const auto processOneBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                block.setSample(c, n, 0.8f * float(std::sin(0.05 * double(frame + n))));
        frame += 512;
        processor.processBlock(block, midi);
    };
    const auto paint = [&] { return testing_support::paintToImage(display); };
    const auto isAllBlack = [](const juce::Image& image)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!isBlack(image.getPixelAt(x, y)))
                    return false;
        return true;
    };

    // A full loop of loud material (500 ms by default).
    for (int b = 0; b < 48; ++b)
        processOneBlock();

    juce::Image image;
    for (int p = 0; p < 40; ++p)
    {
        processOneBlock();
        image = paint();
    }
    const auto& shown = *processor.frontSnapshot;
    const std::int64_t length = 24000;
    ASSERT_EQ(shown.bufferLength, length);
    const auto xOf = [&](std::int64_t position)
    { return int(double(((position % length) + length) % length) / double(length) * width); };
    const int readX = xOf(shown.readHeads[0]);
    const int writeX = xOf(shown.writePosition);

    // Stream 1's head at 0 dB, over the envelope: reddish, brighter than the grey.
    EXPECT_GT(image.getPixelAt(readX, 50).getRed(), envelopeGrey + 40) << "read head at " << readX;
    // The loud loop reaches well above and below the centre line away from the heads.
    int x = 100;
    while (std::abs(x - readX) < 10 || std::abs(x - writeX) < 10)
        x += 100;
    EXPECT_EQ(grey(image.getPixelAt(x, 50)), envelopeGrey) << x;
    EXPECT_EQ(grey(image.getPixelAt(x, 83)), envelopeGrey) << x;

    // The host's last block resets the watchdog; then the display counts on its own.
    processOneBlock();
    for (int p = 1; p <= 36; ++p)
        EXPECT_FALSE(isAllBlack(paint())) << "paint " << p << " after processing stopped";
    EXPECT_TRUE(isAllBlack(paint()));
}

// Seven paints, and on top the paints of the editor's 16 ms refresh that one block spans.
TEST(DisplayComponentArithmetic, StalledPaintsCoverTheLastBlock)
{
    struct Case
    {
        double blockSeconds;
        int paints;
    };
    const Case cases[] = {
        {0.0, 7},
        {512 / 48000.0, 7},
        {0.016, 8},
        {1024 / 44100.0, 8},
        {8192 / 48000.0, 17},
        {8192 / 44100.0, 18},
        {-1.0, 7},
        {std::nan(""), 7},
        {1.0e12, 7 + 3750},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayComponent::stalledPaints(c.blockSeconds), c.paints) << c.blockSeconds;
}

// A host's blocks come on time and are processed at once, all their control ticks together; the
// editor's timer paints every 16 ms in between. Blocks of up to 8192 frames keep the veil away
// however many paints fall between two of them; once they stop, the veil comes with the first
// paint past the seven and those a block spans: the eighth (0.13 s) after ordinary blocks.
TEST(DisplayComponentOnAProcessor, LongBlocksKeepTheVeilAwayUntilTheyStop)
{
    struct Case
    {
        double rate;
        int blockSize;
        int firstVeiledPaint;
    };
    const Case cases[] = {
        {44100.0, 8192, 19}, // 185.8 ms a block: up to 12 paints between two
        {48000.0, 8192, 18}, {192000.0, 8192, 10}, {48000.0, 512, 8},
        {44100.0, 512, 8},   {44100.0, 1024, 9},
    };
    // The veil darkens every pixel; without it the centre line shows its own grey somewhere.
    const auto veiled = [](const juce::Image& image)
    {
        for (int x = 0; x < width; ++x)
            if (grey(image.getPixelAt(x, centreRow)) == centreLineGrey)
                return false;
        return true;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.blockSize) + " frames at " + juce::String(c.rate) + " Hz");
        TalvoreenPluginAudioProcessor processor;
        processor.prepareToPlay(c.rate, c.blockSize);
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        DisplayComponent display(processor);
        display.setSize(width, height);

        juce::AudioBuffer<float> block(2, c.blockSize);
        juce::MidiBuffer midi;
        for (int n = 0; n < c.blockSize; ++n)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample(ch, n, 0.5f * float(std::sin(0.05 * n)));

        // Two seconds of blocks, then paints alone.
        const double blockMs = 1000.0 * c.blockSize / c.rate;
        const int blocks = int(std::ceil(2000.0 / blockMs));
        int paintsRunning = 0;
        int nextBlock = 0;
        for (int paint = 1; nextBlock < blocks; ++paint)
        {
            const double paintMs = paint * double(DisplayComponent::refreshMilliseconds);
            for (; nextBlock < blocks && nextBlock * blockMs < paintMs; ++nextBlock)
                processor.processBlock(block, midi);
            if (nextBlock == blocks)
                break;
            ++paintsRunning;
            ASSERT_FALSE(veiled(testing_support::paintToImage(display)))
                << "paint " << paint << " while blocks come";
        }
        EXPECT_GT(paintsRunning, 100);

        int firstVeiled = 0;
        for (int paint = 1; paint <= 40 && firstVeiled == 0; ++paint)
            if (veiled(testing_support::paintToImage(display)))
                firstVeiled = paint;
        EXPECT_EQ(firstVeiled, c.firstVeiledPaint);
    }
}
