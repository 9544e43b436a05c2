#pragma once

#include "SavedStateCheck.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Restores bytes as a saved plug-in state, which must take memory in proportion to the bytes
// (RestoreMemory.h), processes one block, which must come out finite, and checks the state saved
// then. One processor serves every input: a known state restored first sets every parameter,
// flag and name, so that each input starts from the same settings. Needs JUCE's message thread.
class StateRoundTrip
{
public:
    StateRoundTrip();

    // What is wrong with the round trip of these bytes, or an empty string.
    std::string check(const std::uint8_t* data, std::size_t size);

private:
    TalvoreenPluginAudioProcessor processor;
    juce::MemoryBlock knownState;
    juce::AudioBuffer<float> buffer{2, 64};
    SavedStateCheck savedStateCheck;
    // The memory a restore of a bare root takes.
    long long bareRootPeak = 0;
};
