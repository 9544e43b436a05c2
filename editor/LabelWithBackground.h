#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A section title: the label on a rounded strip, darker than the window behind it.
class LabelWithBackground : public juce::Label
{
public:
    LabelWithBackground() = default;

    // The strip's colour for a given window background.
    static juce::Colour stripColour(juce::Colour background);

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LabelWithBackground)
};
