#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One of a knob's three stacked labels: centred, borderless, edited on a single click with the
// whole text selected, and a typed text kept when the focus goes elsewhere.
class KnobLabel : public juce::Label
{
public:
    KnobLabel();

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobLabel)
};
