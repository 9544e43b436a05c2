#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small slider in a knob's centre that sets how strongly the armed modulator moves the knob's
// parameter; it shows its value, -1..1, as a pie from 12 o'clock.
class ModulationAmountSlider : public juce::Slider
{
public:
    ModulationAmountSlider();

    // The square the slider draws in: as large as fits, centred.
    static juce::Rectangle<float> pieSquare(int width, int height);
    // The pie's end angle for a value, in radians clockwise from 12 o'clock.
    static float pieAngle(float value);

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModulationAmountSlider)
};
