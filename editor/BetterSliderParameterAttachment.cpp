#include "BetterSliderParameterAttachment.h"

#include <cmath>

namespace tvrn
{

namespace
{
// The slider's range as the parameter's own, so that the slider's proportion of length is always
// the parameter's normalised value, skew and steps included. Each function keeps its own copy of
// the parameter's range and follows the start and end the slider passes in.
juce::NormalisableRange<double> rangeOf(const juce::RangedAudioParameter& parameter)
{
    const auto range = parameter.getNormalisableRange();
    using Method = float (juce::NormalisableRange<float>::*)(float) const;
    const auto through = [range](Method method)
    {
        return [own = range, method](double start, double end, double x) mutable
        {
            own.start = static_cast<float>(start);
            own.end = static_cast<float>(end);
            return static_cast<double>((own.*method)(static_cast<float>(x)));
        };
    };

    juce::NormalisableRange<double> sliderRange(
        range.start, range.end, through(&juce::NormalisableRange<float>::convertFrom0to1),
        through(&juce::NormalisableRange<float>::convertTo0to1),
        through(&juce::NormalisableRange<float>::snapToLegalValue));
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    return sliderRange;
}
} // namespace

BetterSliderParameterAttachment::BetterSliderParameterAttachment(
    juce::RangedAudioParameter& parameterToUse, juce::Slider& sliderToUse,
    juce::UndoManager* undoManager)
    : slider(sliderToUse), parameter(parameterToUse),
      attachment(
          parameterToUse, [this](float newValue) { setValue(newValue); }, undoManager)
{
    slider.valueFromTextFunction =
        [&parameter = parameterToUse, &slider = sliderToUse](const juce::String& text)
    {
        // "nan", "inf" or a number beyond a double: such text changes nothing.
        const auto normalised = parameter.getValueForText(text);
        if (!std::isfinite(text.getDoubleValue()) || !std::isfinite(normalised))
            return slider.getValue();
        return static_cast<double>(parameter.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised)));
    };
    slider.textFromValueFunction = [&parameter = parameterToUse](double value)
    { return parameter.getText(parameter.convertTo0to1(static_cast<float>(value)), 0); };
    slider.setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()));

    if (slider.getTextValueSuffix() != parameter.getLabel())
        slider.setTextValueSuffix(parameter.getLabel());

    slider.setNormalisableRange(rangeOf(parameter));

    attachment.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener(this);
}

BetterSliderParameterAttachment::~BetterSliderParameterAttachment()
{
    slider.removeListener(this);
}

void BetterSliderParameterAttachment::setValue(float newValue)
{
    // A host may send NaN, which JUCE's float parameters pass on (an infinity they take as an end
    // of their range). A slider given NaN would announce a change to itself for ever, so it shows
    // the default, as the audio plays it.
    if (!std::isfinite(newValue))
        newValue = parameter.convertFrom0to1(parameter.getDefaultValue());

    // The slider's other listeners hear the change at once; this attachment ignores what it
    // caused itself.
    const juce::ScopedValueSetter<bool> ignoring(ignoreCallbacks, true);
    slider.setValue(newValue, juce::sendNotificationSync);
    showsParameter = true;
}

void BetterSliderParameterAttachment::sliderValueChanged(juce::Slider*)
{
    // Made off the message thread (as a VST3 host on Linux makes the editor, while the plug-in's
    // own message thread runs), the attachment's first update comes later, on the message
    // thread, and a change the slider announced before may come first.
    if (!ignoreCallbacks && showsParameter)
        attachment.setValueAsPartOfGesture(static_cast<float>(slider.getValue()));
}

void BetterSliderParameterAttachment::sliderDragStarted(juce::Slider*)
{
    attachment.beginGesture();
}

void BetterSliderParameterAttachment::sliderDragEnded(juce::Slider*)
{
    attachment.endGesture();
}

} // namespace tvrn
