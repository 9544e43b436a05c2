#pragma once

#include "ParameterRegistry.h"
#include "StateReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Reads bytes as a saved state with the processor's own state reader, on a parameter registry
// of its own: no processor, no audio. The reading must take memory in proportion to the bytes
// (RestoreMemory.h). A block the reader takes must not send JUCE's reader past its end; its
// tree must come out of the repairs with a finite value for every parameter, and must save as
// bytes that the reader takes again and that read back as the same tree, as the plug-in's next
// save of it would. Needs JUCE running.
class StateReaderCheck
{
public:
    StateReaderCheck();

    // What is wrong with the reading of these bytes, or an empty string.
    std::string check(const std::uint8_t* data, std::size_t size);

private:
    // A child of the plug-in's own making: a parameter's or flag's ID and a number.
    bool isPlain(const juce::ValueTree& child) const;
    juce::ValueTree withoutPlainChildren(const juce::ValueTree& tree) const;

    ParameterRegistry registry;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    StateReader reader;
    struct Hash
    {
        std::size_t operator()(const juce::String& s) const { return (std::size_t)s.hashCode64(); }
    };
    // Each parameter's position in the registry; -1 for the bipolar flags.
    std::unordered_map<juce::String, int, Hash> indexById;
    // The memory a reading of a bare root takes.
    long long bareRootPeak = 0;
    const juce::Identifier paramType{"PARAM"}, idProperty{"id"}, valueProperty{"value"};
};
