#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a host learns about a loaded plug-in: its description, buses, the layouts it accepts out
// of a fixed set of candidates, its programs and its parameters (with their string IDs, which the
// plug-in's state tells) with their current values, as a JSON-ready tree or as text.
class PluginListing
{
public:
    // Asks the plug-in; it must not be processing (layout checks reconfigure it and restore it).
    static juce::var describe(juce::AudioPluginInstance& plugin);

    static juce::String toText(const juce::var& listing);
};
