/*
 * Holds non-owning pointers to the parameters of one grain stream, plus its table of twelve pitch
 * classes. Each pointer starts null, and ParameterRegistry assigns them; the processor reads them
 * on every control tick.
 */
#pragma once

#include "PitchClassTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The parameters of one stream. Member order is not creation order; see ParameterRegistry.
struct StreamParameters
{
    juce::AudioParameterBool* isEnabled = nullptr;
    juce::AudioParameterFloat* increment = nullptr;
    juce::AudioParameterFloat* interOnsetSeconds = nullptr;
    juce::AudioParameterFloat* balance = nullptr;
    juce::AudioParameterFloat* grainVolumeDb = nullptr;
    juce::AudioParameterFloat* grainPitch = nullptr;
    juce::AudioParameterInt* grainPitchQuantize = nullptr;
    const PitchClassTable* pitchClasses = nullptr;
    juce::AudioParameterFloat* reverseProbability = nullptr;
    juce::AudioParameterFloat* grainLength = nullptr;
    juce::AudioParameterFloat* grainPan = nullptr;
};
