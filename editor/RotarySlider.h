#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The knob proper: sets its parameter like any rotary slider and draws, besides its position, the
// parameter's live modulated value and the range the armed modulator sweeps around it.
class RotarySlider : public juce::Slider
{
public:
    // Where everything of one paint goes. Angles are radians clockwise from 12 o'clock.
    struct Geometry
    {
        juce::Rectangle<float> disc;
        juce::Point<float> centre;
        float lineWidth = 0.0f;
        float arcRadius = 0.0f;
        float startAngle = 0.0f;
        float endAngle = 0.0f;
        float valueEndAngle = 0.0f;
        float modulationRadius = 0.0f;
        float modulationWidth = 0.0f;
        float modulationStartAngle = 0.0f;
        float modulationEndAngle = 0.0f;
        // Drawn pointing to 12 o'clock about the origin, then rotated and moved to the centre.
        juce::Rectangle<float> pointer;
        float pointerAngle = 0.0f;
    };

    RotarySlider();

    // `proportion` is the slider's own position; the other three are the fields below.
    static Geometry computeGeometry(juce::Rectangle<float> bounds, float startAngle, float endAngle,
                                    float proportion, float modulatedValue, float modulationAmount,
                                    bool bipolar);

    void paint(juce::Graphics& g) override;

    // Normalised 0..1; -1 (or anything not above it) means none, and the value arc ends at the
    // slider's own position.
    float modulatedValue = -1.0f;
    // A fraction of the whole sweep, -1..1.
    float modulationAmount = 0.0f;
    bool bipolar = false;
    juce::Colour modulationColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RotarySlider)
};
