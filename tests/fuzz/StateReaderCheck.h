#pragma once

#include "ParameterRegistry.h"
#include "StateReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Reads bytes as a saved state with the processor's own state reader, on a parameter registry
// of its own: no processor, no audio. A tree the reader accepts must come out of its repairs with
// a finite value for every parameter, and must save as bytes that the reader accepts again and
// that read back to the same bytes, as the plug-in's next save of it would. Needs JUCE running.
class StateReaderCheck
{
public:
    StateReaderCheck();

    // What is wrong with the reading of these bytes, or an empty string.
    std::string check(const std::uint8_t* data, std::size_t size);

private:
    ParameterRegistry registry;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    StateReader reader;
    struct Hash
    {
        std::size_t operator()(const juce::String& s) const { return (std::size_t)s.hashCode64(); }
    };
    std::unordered_map<juce::String, std::size_t, Hash> parameterIndex;
};
