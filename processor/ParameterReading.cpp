/*
 * When a host has left a NaN or infinite normalised value, the default is used instead, and the
 * plain value maps that result through the parameter's range.
 */
#include "ParameterReading.h"

#include <cmath>

namespace ParameterReading
{
float normalisedValueOf(const juce::AudioProcessorParameter& parameter)
{
    const auto value = parameter.getValue();
    return std::isfinite(value) ? value : parameter.getDefaultValue();
}

float plainValueOf(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(normalisedValueOf(parameter));
}
} // namespace ParameterReading
