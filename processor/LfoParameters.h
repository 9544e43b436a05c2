/*
 * Non-owning pointers to one LFO's frequency and shape parameters.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct LfoParameters
{
    juce::AudioParameterFloat* freq = nullptr;
    juce::AudioParameterFloat* shape = nullptr;
};
