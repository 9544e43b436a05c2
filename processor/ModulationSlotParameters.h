#pragma once

#include "AudioParameterIntNonAutomatable.h"
#include "InternalParameterBool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One slot of the modulation matrix. The slot owns its bipolar flag; the host parameters belong
// to the processor.
struct ModulationSlotParameters
{
    juce::AudioParameterFloat* amount = nullptr;
    std::unique_ptr<InternalParameterBool> isBipolar;
    AudioParameterIntNonAutomatable* target = nullptr;
    AudioParameterIntNonAutomatable* kind = nullptr;
    AudioParameterIntNonAutomatable* modulatorIndex = nullptr;
};
