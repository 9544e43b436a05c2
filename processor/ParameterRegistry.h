#pragma once

#include "AudioParameterIntNonAutomatable.h"
#include "InternalParameterBool.h"
#include "LfoParameters.h"
#include "ModulationSlotParameters.h"
#include "RandomizerParameters.h"
#include "StreamParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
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

    // Writes the destination stream's parameters from the source's. With `withModulation`, the
    // destination's numeric parameters also lose their own modulation and get copies of the
    // source's slots instead. Every write reports to the host only when it changes a value.
    void copyStreamSettings(const StreamParameters& source, StreamParameters& destination,
                            bool withModulation);

    // Frees every slot aimed at the parameter; the rest of each slot is left as it was.
    void clearModulationsTargeting(const juce::RangedAudioParameter* parameter);

    // Copies every slot aimed at `source` into the lowest free slot, aimed at `destination`.
    // Source slots beyond the number of free slots get no copy.
    void copyModulations(const juce::RangedAudioParameter* source,
                         const juce::RangedAudioParameter* destination);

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
    // allParameters by address, for getParameterIndex.
    std::vector<std::pair<const juce::AudioProcessorParameter*, int>> indexByAddress;

    bool aimsAt(const ModulationSlotParameters& slot,
                const juce::AudioProcessorParameter* parameter) const;
    ModulationSlotParameters* findFreeSlot();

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
