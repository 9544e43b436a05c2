#pragma once

#include "ParameterRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

// Turns the bytes of a saved state into what a restore applies: the tree for the value-tree state,
// repaired so that every parameter ends up with a finite value and none is reset for being absent,
// and the value of every bipolar flag. It knows the parameters through the registry alone, so it
// works without a processor around it.
class StateReader
{
public:
    explicit StateReader(const ParameterRegistry& registry);

    struct Restored
    {
        // Invalid when the bytes hold no tree or could not be read safely.
        juce::ValueTree tree;
        // In the order of the registry's internal parameters.
        std::vector<bool> flags;
    };

    Restored read(const void* data, int sizeInBytes) const;

    // The first direct child whose "id" is this text.
    juce::ValueTree childWithId(const juce::ValueTree& tree, const juce::String& id) const;

private:
    // The first direct child carrying each ID.
    using ChildrenById = std::map<juce::String, juce::ValueTree>;

    static juce::ValueTree readTree(const void* data, int sizeInBytes);
    // depth: 0 for the root, 1 for its children, and so on.
    void dropNonFiniteNumbers(juce::ValueTree& tree, int depth) const;
    ChildrenById firstChildById(const juce::ValueTree& tree) const;
    bool isOn(const ChildrenById& children, const InternalParameterBool& flag) const;
    void giveParameterChildrenUsableValues(juce::ValueTree& tree) const;
    void keepValuesOfAbsentParameters(juce::ValueTree& tree, const ChildrenById& children) const;

    const ParameterRegistry& registry;
    std::map<juce::String, const juce::RangedAudioParameter*> parametersById;
    const juce::Identifier paramType{"PARAM"};
    const juce::Identifier idProperty{"id"};
    const juce::Identifier valueProperty{"value"};
};
