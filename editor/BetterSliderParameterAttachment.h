#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tvrn
{

// Keeps a slider and a host parameter in step both ways, like JUCE's slider attachment, and also
// shows the parameter's unit label after every text of the slider.
class BetterSliderParameterAttachment : private juce::Slider::Listener
{
public:
    BetterSliderParameterAttachment(juce::RangedAudioParameter& parameter, juce::Slider& slider,
                                    juce::UndoManager* undoManager = nullptr);
    ~BetterSliderParameterAttachment() override;

private:
    void setValue(float newValue);

    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;

    juce::Slider& slider;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    bool ignoreCallbacks = false;
    // Until the slider has shown the parameter's value once, its changes are not the user's.
    bool showsParameter = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BetterSliderParameterAttachment)
};

} // namespace tvrn
