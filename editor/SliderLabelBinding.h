#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a slider's value as text in a label, and sets the slider from text typed into the label.
// It never unregisters itself: it must be declared after the slider and the label it binds, in
// the same owner, so that it goes before them.
class SliderLabelBinding : public juce::Slider::Listener, public juce::Label::Listener
{
public:
    SliderLabelBinding(juce::Slider& slider, juce::Label& label);

    void sliderValueChanged(juce::Slider*) override;
    void labelTextChanged(juce::Label*) override;

    juce::Slider& slider;
    juce::Label& label;

private:
    void showSliderValue();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SliderLabelBinding)
};
