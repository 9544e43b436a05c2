#pragma once

#include "BetterSliderParameterAttachment.h"
#include "KnobLabel.h"
#include "ModulationAmountSlider.h"
#include "RotarySlider.h"
#include "SliderLabelBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The control for one numeric parameter: the rotary slider, the modulation-amount slider on its
// centre, a strip below that shows the name, the value or the amount, and the "P" (bipolar) and
// "E" (edit name) buttons. The member order matters: each binding goes before what it binds.
class Knob : public juce::Component, public juce::Slider::Listener
{
public:
    struct Layout
    {
        juce::Rectangle<int> labels;
        juce::Rectangle<int> rotary;
        juce::Rectangle<int> amount;
        juce::Rectangle<int> editName;
        juce::Rectangle<int> bipolar;
    };

    explicit Knob(const juce::String& name);
    ~Knob() override;

    // Where the parts go in a knob of the given size whose labels use a font of the given height.
    static Layout computeLayout(int width, int height, float labelFontHeight);

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override;

    juce::TextButton editNameButton{"E"};
    juce::TextButton bipolarButton{"P"};
    KnobLabel nameLabel;
    KnobLabel valueLabel;
    KnobLabel amountLabel;
    RotarySlider rotarySlider;
    ModulationAmountSlider amountSlider;
    std::unique_ptr<tvrn::BetterSliderParameterAttachment> amountAttachment;
    SliderLabelBinding valueBinding{rotarySlider, valueLabel};
    SliderLabelBinding amountBinding{amountSlider, amountLabel};

private:
    void showNameLabel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};
