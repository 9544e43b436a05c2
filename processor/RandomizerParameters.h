/*
 * Non-owning pointers to one randomizer's frequency and probability parameters.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct RandomizerParameters
{
    juce::AudioParameterFloat* freq = nullptr;
    juce::AudioParameterFloat* probability = nullptr;
};
