#include "ModulationAmountSlider.h"

ModulationAmountSlider::ModulationAmountSlider()
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    // An interval of 0 makes the amount continuous; a double-click resets it to no modulation.
    setRange(-1.0, 1.0, 0.0);
    setDoubleClickReturnValue(true, 0.0);
}

juce::Rectangle<float> ModulationAmountSlider::pieSquare(int width, int height)
{
    const auto s = std::min(width, height);
    return juce::Rectangle<int>((width - s) / 2, (height - s) / 2, s, s).toFloat();
}

float ModulationAmountSlider::pieAngle(float value)
{
    // Example: 0.25 gives π/2 (3 o'clock), -0.5 gives -π (6 o'clock, reached anticlockwise), and 0
    // gives an empty pie.
    return value * juce::MathConstants<float>::twoPi;
}

void ModulationAmountSlider::paint(juce::Graphics& g)
{
    const auto v = static_cast<float>(getValue());
    const auto square = pieSquare(getWidth(), getHeight());
    const auto fill = findColour(juce::Slider::rotarySliderFillColourId, true);

    g.setColour(findColour(juce::Slider::rotarySliderOutlineColourId, true).darker(0.5f));
    g.fillEllipse(square);

    juce::Path pie;
    // An inner proportion of 0 gives a solid wedge rather than a ring.
    pie.addPieSegment(square, 0.0f, pieAngle(v), 0.0f);
    g.setColour(fill);
    g.fillPath(pie);

    // A faint rim on top marks the full range, even when the pie is empty.
    g.setColour(fill.withMultipliedAlpha(0.5f));
    g.drawEllipse(square.reduced(1.0f), 1.0f);
}
