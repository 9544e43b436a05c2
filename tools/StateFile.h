#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A plug-in state as the host saves it: exactly the bytes that the hosted plug-in's
// getStateInformation gives and its setStateInformation takes (for a VST3 plug-in, JUCE's hosting
// wraps the component's and the controller's states in one block).
class StateFile
{
public:
    // Reads a state saved by `write`; false with a one-line reason when the file is missing,
    // unreadable or holds something else.
    static bool read(const juce::File& file, juce::MemoryBlock& state, juce::String& error);

    // Writes through a temporary file in the same folder, renamed into place at the end, so an
    // existing file is never left half-written.
    static bool write(const juce::File& file, const juce::MemoryBlock& state, juce::String& error);
};
