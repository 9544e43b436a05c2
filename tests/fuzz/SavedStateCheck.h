#pragma once

#include "TalvoreenPluginAudioProcessor.h"

#include <string>

// Saves a processor's state and checks it: it must hold every host parameter, every bipolar flag
// and the four macro names, with the processor's live values, and must restore those same values
// in another processor. Needs JUCE's message thread.
class SavedStateCheck
{
public:
    // What is wrong with the processor's saved state, or an empty string.
    std::string check(TalvoreenPluginAudioProcessor& processor);

private:
    // Only ever restores complete states, which leave nothing of earlier ones behind: as good as
    // a fresh processor, without building one each time.
    TalvoreenPluginAudioProcessor elsewhere;
};

// Delivers the messages JUCE has queued for the message thread, without waiting for more.
void deliverPendingMessages();
