/*
 * Keeps a slider and a label in step through the two listener callbacks. Text typed into the label
 * is parsed by the slider itself and then shown again as the slider formats it.
 */
#include "SliderLabelBinding.h"

SliderLabelBinding::SliderLabelBinding(juce::Slider& sliderToBind, juce::Label& labelToBind)
    : slider(sliderToBind), label(labelToBind)
{
    label.addListener(this);
    slider.addListener(this);
}

void SliderLabelBinding::sliderValueChanged(juce::Slider*)
{
    showSliderValue();
}

void SliderLabelBinding::labelTextChanged(juce::Label*)
{
    slider.setValue(slider.getValueFromText(label.getText()), juce::sendNotificationAsync);
    // The slider has limited and snapped the value: show what it took.
    showSliderValue();
}

void SliderLabelBinding::showSliderValue()
{
    // dontSendNotification keeps this write from calling labelTextChanged again and looping.
    label.setText(slider.getTextFromValue(slider.getValue()), juce::dontSendNotification);
}
