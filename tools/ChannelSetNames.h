#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

// A layout with its main input and output set to the named channel sets; the names must be ones
// channelSetNamed knows.
inline juce::AudioProcessor::BusesLayout withMainBuses(juce::AudioProcessor::BusesLayout layout,
                                                       const juce::String& input,
                                                       const juce::String& output)
{
    layout.getChannelSet(true, 0) = channelSetNamed(input).value();
    layout.getChannelSet(false, 0) = channelSetNamed(output).value();
    return layout;
}
