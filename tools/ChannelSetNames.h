#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// The short names the host program and the tests give a main bus's channel set.
inline std::optional<juce::AudioChannelSet> channelSetNamed(const juce::String& name)
{
    if (name == "disabled")
        return juce::AudioChannelSet::disabled();
    if (name == "mono")
        return juce::AudioChannelSet::mono();
    if (name == "stereo")
        return juce::AudioChannelSet::stereo();
    if (name == "5.1")
        return juce::AudioChannelSet::create5point1();
    if (name == "LCR")
        return juce::AudioChannelSet::createLCR();
    return std::nullopt;
}
