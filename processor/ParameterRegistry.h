#pragma once

#include "AudioParameterIntNonAutomatable.h"
#include "InternalParameterBool.h"
#include "LfoParameters.h"
#include "ModulationSlotParameters.h"
#include "RandomizerParameters.h"
#include "StreamParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Typed pointers to every parameter, grouped by role, and `allParameters` in creation order. A
// modulation target is an index into `allParameters` and is saved with the project, so the
// creation order in createParameterLayout must never change.
class ParameterRegistry
{
public:
    ParameterRegistry() = default;

    // Creates every parameter and fills the registry; call once, on an empty registry. The layout
    // owns the host parameters; the registry owns only the bipolar flags.
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Position of the parameter in `allParameters`, or -1 when it is not listed.
    int getParameterIndex(const juce::AudioProcessorParameter* parameter) const;

    // A range whose normalised midpoint lies on `centre`.
    static juce::NormalisableRange<float> makeRangeWithCentre(float start, float end, float centre,
                                                              float interval);

    juce::Array<InternalParameterBool*> internalParameters;
    juce::AudioParameterBool* bypass = nullptr;
    juce::AudioParameterBool* freeze = nullptr;
    juce::AudioParameterFloat* bufferFeedback = nullptr;
    juce::AudioParameterFloat* bufferSize = nullptr;
    std::vector<StreamParameters> streams;
    juce::AudioParameterFloat* gainDbDry = nullptr;
    juce::AudioParameterFloat* gainDbBuffer = nullptr;
    juce::AudioParameterFloat* gainDbGranulator = nullptr;
    juce::AudioParameterFloat* gainDbBufferInput = nullptr;
    juce::AudioParameterInt* grainCountLimit = nullptr;
    std::vector<LfoParameters> lfos;
    std::vector<RandomizerParameters> randomizers;
    std::vector<juce::AudioParameterFloat*> macros;
    std::vector<ModulationSlotParameters> modulationSlots;
    std::vector<juce::RangedAudioParameter*> allParameters;

private:
    template <typename Parameter>
    Parameter* add(juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                   std::unique_ptr<Parameter> parameter)
    {
        auto* pointer = parameter.get();
        allParameters.push_back(pointer);
        layout.add(std::move(parameter));
        return pointer;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterRegistry)
};
