/*
 * These tests check how the rotary knob and the small modulation-amount pie are painted.
 * RotarySlider::computeGeometry is checked against exact numbers, and ModulationAmountSlider's
 * static pieSquare and pieAngle the same way. The other tests paint a slider to an image and read
 * pixels at points given by a radius and an angle from the centre, comparing them with
 * coloursMatch. RotaryFixture sets a knob's value, modulated value, modulation amount and colours,
 * paints it once, and samples the value arc and the modulation arc at chosen proportions of the
 * sweep.
 */
#include "EditorTestSupport.h"
#include "ModulationAmountSlider.h"
#include "RotarySlider.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testing_support;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// JUCE's default rotary sweep, which the knobs keep.
constexpr float a0 = 1.2f * pi;
constexpr float a1 = 2.8f * pi;

float angle(float proportion)
{
    // Maps a proportion of the sweep to an angle: 0 gives 1.2π, 0.5 gives 2π and 1 gives 2.8π.
    return a0 + (a1 - a0) * proportion;
}

const juce::Colour outline{0xff202020};
const juce::Colour fill{0xff3080f0};
const juce::Colour pointerColour{0xffffffff};
const juce::Colour modulation{0xffff2000};

// A 200-unit knob: radius 100, line width 12.5, value arcs centred at 93.75, the modulation arc
// centred at 100 - 12.5 - 8.25 / 2 = 83.375, the pointer from 87.5 to 47.5 from the centre.
struct RotaryFixture
{
    // The pointer is painted in the text box text colour, so that colour stands for the pointer. A
    // modulated value below zero means no modulated value.
    RotaryFixture(float proportion, float modulated, float amount, bool isBipolar)
    {
        slider.setRange(0.0, 1.0);
        slider.setValue(proportion);
        slider.setBounds(0, 0, 200, 200);
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, outline);
        slider.setColour(juce::Slider::rotarySliderFillColourId, fill);
        slider.setColour(juce::Slider::textBoxTextColourId, pointerColour);
        slider.modulatedValue = modulated;
        slider.modulationAmount = amount;
        slider.bipolar = isBipolar;
        slider.modulationColour = modulation;
        image = paintToImage(slider);
    }

    juce::Colour valueArcAt(float proportion) const
    {
        return pixelAt(image, pointAt(centre, 93.75f, angle(proportion)));
    }
    juce::Colour modulationArcAt(float proportion) const
    {
        return pixelAt(image, pointAt(centre, 83.375f, angle(proportion)));
    }

    RotarySlider slider;
    juce::Image image;
    const juce::Point<float> centre{100.0f, 100.0f};
    // The unfilled part of the value arc is expected in the fill colour at 0.3 brightness.
    const juce::Colour track = fill.withMultipliedBrightness(0.3f);
    // The modulation arc is expected as the modulation colour at alpha 191, laid over the outline
    // disc.
    const juce::Colour modulationOnDisc =
        outline.overlaidWith(modulation.withAlpha((juce::uint8)191));
};
} // namespace

TEST(RotarySlider, GeometryOfAFortyUnitSlider)
{
    // On a 40-unit disc of radius 20: line width 40 / 16 = 2.5, and the value arc radius is 20 -
    // 2.5 / 2 = 18.75. The modulation width is 1.65 and its radius is 20 - 2.5 - 1.65 / 2 =
    // 16.675. The pointer is half a line wide, 8 high, starts 17.5 above the centre and is centred
    // on the vertical through the centre.
    const auto g = RotarySlider::computeGeometry({0.0f, 0.0f, 40.0f, 40.0f}, a0, a1, 0.5f, -1.0f,
                                                 0.25f, false);
    EXPECT_EQ(g.disc, juce::Rectangle<float>(0.0f, 0.0f, 40.0f, 40.0f));
    EXPECT_FLOAT_EQ(g.lineWidth, 2.5f);
    EXPECT_FLOAT_EQ(g.arcRadius, 18.75f);
    EXPECT_FLOAT_EQ(g.modulationRadius, 16.675f);
    EXPECT_FLOAT_EQ(g.modulationWidth, 1.65f);
    EXPECT_FLOAT_EQ(g.pointer.getWidth(), 1.25f);
    EXPECT_FLOAT_EQ(g.pointer.getHeight(), 8.0f);
    EXPECT_FLOAT_EQ(-g.pointer.getY(), 17.5f);
    EXPECT_FLOAT_EQ(g.pointer.getCentreX(), 0.0f);
}

TEST(RotarySlider, GeometryKeepsTheDiscSquareAndCentredInAWideSlider)
{
    // A 60 by 40 slider at (10, 20) gets a 40-unit disc from x 20 to 60, centred at (40, 40).
    const auto g = RotarySlider::computeGeometry({10.0f, 20.0f, 60.0f, 40.0f}, a0, a1, 0.0f, -1.0f,
                                                 0.0f, false);
    EXPECT_EQ(g.disc, juce::Rectangle<float>(20.0f, 20.0f, 40.0f, 40.0f));
    EXPECT_EQ(g.centre, juce::Point<float>(40.0f, 40.0f));
}

TEST(RotarySlider, ValueArcEndsAtTheModulatedValueOrElseAtTheSlider)
{
    struct Case
    {
        const char* name;
        float proportion;
        float modulated;
        float filledUpTo;
    };
    // A modulated value of -1, anything below it, and NaN all count as no modulated value, so the
    // arc ends at the slider's own proportion.
    const Case cases[] = {
        {"none", 0.4f, -1.0f, 0.4f},
        {"below none", 0.4f, -3.0f, 0.4f},
        {"not a number", 0.4f, std::numeric_limits<float>::quiet_NaN(), 0.4f},
        {"modulated lower", 0.8f, 0.3f, 0.3f},
        {"whole sweep with the slider at its start", 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RotaryFixture f(c.proportion, c.modulated, 0.0f, false);
        EXPECT_TRUE(coloursMatch(f.valueArcAt(c.filledUpTo - 0.03f), fill));
        // Past 0.97, a sample 0.03 further along would lie beyond the end of the sweep, so the
        // track check is skipped.
        if (c.filledUpTo < 0.97f)
        {
            EXPECT_TRUE(coloursMatch(f.valueArcAt(c.filledUpTo + 0.03f), f.track));
        }
        EXPECT_TRUE(coloursMatch(f.valueArcAt(0.01f), fill));
    }
}

TEST(RotarySlider, PointerShowsTheSliderNotTheModulatedValue)
{
    // The slider sits at 0 while the modulated value is 1. A radius of 60 lies within the
    // pointer's 47.5 to 87.5, so the pointer must show at the start angle, not halfway round. A
    // radius of 40 lies inside the pointer's inner end.
    const RotaryFixture f(0.0f, 1.0f, 0.0f, false);
    EXPECT_TRUE(coloursMatch(pixelAt(f.image, pointAt(f.centre, 60.0f, a0)), pointerColour));
    EXPECT_TRUE(coloursMatch(pixelAt(f.image, pointAt(f.centre, 60.0f, angle(0.5f))), outline));
    EXPECT_TRUE(coloursMatch(pixelAt(f.image, pointAt(f.centre, 40.0f, a0)), outline));
}

TEST(RotarySlider, ModulationArcAroundTheSliderCutAtTheSweep)
{
    struct Case
    {
        const char* name;
        float proportion;
        float amount;
        bool bipolar;
        std::vector<float> covered;
        std::vector<float> uncovered;
    };
    // A unipolar arc runs from the slider value by the amount, and a bipolar arc runs the amount
    // to both sides; both are cut at the ends of the sweep. At 0.9 with 0.3, the bipolar arc
    // covers 0.6 to 1.0, so 0.57 is bare. A negative bipolar amount covers the same span as a
    // positive one. A zero amount draws no arc.
    const Case cases[] = {
        {"unipolar, cut at the end", 0.9f, 0.3f, false, {0.93f, 0.99f}, {0.87f, 0.5f}},
        {"bipolar, cut at the end", 0.9f, 0.3f, true, {0.63f, 0.87f, 0.99f}, {0.57f}},
        {"negative unipolar runs towards the start",
         0.5f,
         -0.3f,
         false,
         {0.23f, 0.47f},
         {0.17f, 0.53f}},
        {"negative bipolar", 0.5f, -0.3f, true, {0.23f, 0.77f}, {0.17f, 0.83f}},
        {"bipolar, cut at the start", 0.1f, 0.3f, true, {0.01f, 0.37f}, {0.43f}},
        {"no amount", 0.5f, 0.0f, true, {}, {0.45f, 0.55f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RotaryFixture f(c.proportion, -1.0f, c.amount, c.bipolar);
        for (auto p : c.covered)
            EXPECT_TRUE(coloursMatch(f.modulationArcAt(p), f.modulationOnDisc)) << "at " << p;
        for (auto p : c.uncovered)
            EXPECT_TRUE(coloursMatch(f.modulationArcAt(p), outline)) << "at " << p;
    }
}

TEST(ModulationAmountSlider, PieSquareIsTheLargestCentredSquare)
{
    // The side is the smaller dimension, and the remaining space is split with the half unit
    // dropped. For 21 by 40, (40 - 21) / 2 = 9.5 gives 9. A full value gives a full turn.
    EXPECT_EQ(ModulationAmountSlider::pieSquare(30, 20), juce::Rectangle<float>(5, 0, 20, 20));
    EXPECT_EQ(ModulationAmountSlider::pieSquare(21, 40), juce::Rectangle<float>(0, 9, 21, 21));
    EXPECT_FLOAT_EQ(ModulationAmountSlider::pieAngle(1.0f), 6.2831855f);
}

TEST(ModulationAmountSlider, PieSweepsFromTwelveByTheValue)
{
    struct Case
    {
        float value;
        std::vector<float> filledDegrees;
        std::vector<float> emptyDegrees;
    };
    // Degrees clockwise from 12 o'clock; a negative value sweeps anticlockwise.
    const Case cases[] = {
        {-0.25f, {-10.0f, -45.0f, -80.0f}, {10.0f, 135.0f, -100.0f}},
        {0.25f, {10.0f, 45.0f, 80.0f}, {-10.0f, 100.0f}},
        {0.0f, {}, {-90.0f, -10.0f, 10.0f, 90.0f, 180.0f}},
        {1.0f, {-135.0f, -45.0f, 45.0f, 135.0f}, {}},
        {-1.0f, {-135.0f, -45.0f, 45.0f, 135.0f}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ModulationAmountSlider slider;
        slider.setBounds(0, 0, 100, 100);
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff606060));
        slider.setColour(juce::Slider::rotarySliderFillColourId, fill);
        slider.setValue(c.value);
        const auto image = paintToImage(slider);
        const juce::Point<float> centre{50.0f, 50.0f};
        const auto darkOutline = juce::Colour(0xff404040);
        for (auto degrees : c.filledDegrees)
            EXPECT_TRUE(
                coloursMatch(pixelAt(image, pointAt(centre, 30.0f, degrees * pi / 180.0f)), fill))
                << degrees;
        for (auto degrees : c.emptyDegrees)
            EXPECT_TRUE(coloursMatch(pixelAt(image, pointAt(centre, 30.0f, degrees * pi / 180.0f)),
                                     darkOutline))
                << degrees;
        // The rim, a one-unit line one unit inside the edge, tints the dark disc with the fill.
        if (std::abs(c.value) < 1.0f)
        {
            EXPECT_GT(pixelAt(image, {50.5f, 98.5f}).getBlue(), darkOutline.getBlue() + 20);
        }
    }
}

TEST(ModulationAmountSlider, DrawsOnlyInsideItsSquare)
{
    ModulationAmountSlider slider;
    // In a 30 by 20 slider the pie square spans x 5 to 25. Pixels at x 3 and x 27 stay
    // transparent, while the centre is opaque.
    slider.setBounds(0, 0, 30, 20);
    slider.setValue(1.0);
    const auto image = paintToImage(slider);
    EXPECT_EQ(image.getPixelAt(3, 10).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(27, 10).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(15, 10).getAlpha(), 255);
}

TEST(ModulationAmountSlider, DoubleClickReturnsToZeroWithinMinusOneToOne)
{
    ModulationAmountSlider slider;
    // The range is -1 to 1 with no step, and a double-click resets the slider to 0.
    EXPECT_EQ(slider.getMinimum(), -1.0);
    EXPECT_EQ(slider.getMaximum(), 1.0);
    EXPECT_EQ(slider.getInterval(), 0.0);
    EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
    EXPECT_EQ(slider.getDoubleClickReturnValue(), 0.0);
}
