#pragma once

#include "TalvoreenPluginAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Restores bytes as a saved plug-in state into a fresh processor, processes one block and saves
// the state again. The new state must hold every host parameter, every bipolar flag and the four
// macro names, with the processor's live values, and must restore those same values in another
// processor. Needs JUCE's message thread.
class StateRoundTrip
{
public:
    // What is wrong with the round trip of these bytes, or an empty string.
    std::string check(const std::uint8_t* data, std::size_t size);

private:
    // Only ever restores complete states, which leave nothing of earlier ones behind.
    TalvoreenPluginAudioProcessor elsewhere;
};

// Delivers the messages JUCE has queued for the message thread, without waiting for more.
void deliverPendingMessages();
