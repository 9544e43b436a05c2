#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{

// Sets a parameter as the host would, from a value in the parameter's own range.
inline void setPlain(juce::RangedAudioParameter* parameter, float plainValue)
{
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

} // namespace testing_support
