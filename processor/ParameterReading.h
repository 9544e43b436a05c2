#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A parameter's value as the audio uses it, whatever a host sent: a normalised value that is not
// finite counts as the parameter's default instead of an end of its range. Whatever is drawn from
// a parameter reads it the same way, so that the window shows what is heard.
namespace ParameterReading
{
float normalisedValueOf(const juce::AudioProcessorParameter& parameter);

// The normalised value above in the parameter's own range.
float plainValueOf(const juce::RangedAudioParameter& parameter);
} // namespace ParameterReading
