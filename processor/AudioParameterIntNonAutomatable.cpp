/*
 * Builds an integer parameter from JUCE's attributes, forwarding the label and both string
 * conversions, and marks it as not automatable.
 */
#include "AudioParameterIntNonAutomatable.h"

AudioParameterIntNonAutomatable::AudioParameterIntNonAutomatable(
    const juce::ParameterID& parameterID, const juce::String& parameterName, int minValue,
    int maxValue, int defaultValueToUse, const juce::String& parameterLabel,
    std::function<juce::String(int, int)> stringFromInt,
    std::function<int(const juce::String&)> intFromString)
    : juce::AudioParameterInt(parameterID, parameterName, minValue, maxValue, defaultValueToUse,
                              juce::AudioParameterIntAttributes()
                                  .withLabel(parameterLabel)
                                  .withStringFromValueFunction(std::move(stringFromInt))
                                  .withValueFromStringFunction(std::move(intFromString)))
{
}

bool AudioParameterIntNonAutomatable::isAutomatable() const
{
    // Hosts ask this to leave the parameter out of automation.
    return false;
}

AudioParameterIntNonAutomatable& AudioParameterIntNonAutomatable::operator=(int newValue)
{
    // Assigning through the base sets the value and notifies the host, and returning this type
    // keeps chained assignments on it.
    juce::AudioParameterInt::operator=(newValue);
    return *this;
}
