#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// The string IDs of a hosted plug-in's parameters (such as buffer_feedback). JUCE's VST3 wrapper
// does not tell them to a host: it announces each parameter under a hash of its string ID. The
// plug-in's saved state holds them, as JUCE's AudioProcessorValueTreeState keeps each parameter
// there as a child with an "id" property; a parameter whose host ID is the hash of none of them
// has no string ID here.
class ParameterStringIds
{
public:
    // Host ID (as the hosted parameter's getParameterID gives it) -> string ID.
    static std::map<juce::String, juce::String> read(juce::AudioPluginInstance& plugin);
};
