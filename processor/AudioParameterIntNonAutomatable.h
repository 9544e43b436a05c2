#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// An integer host parameter that hosts are told not to automate. It is still saved with the
// project, and changes made through its assignment are reported to the host.
class AudioParameterIntNonAutomatable : public juce::AudioParameterInt
{
public:
    AudioParameterIntNonAutomatable(
        const juce::ParameterID& parameterID, const juce::String& parameterName, int minValue,
        int maxValue, int defaultValueToUse, const juce::String& parameterLabel = {},
        std::function<juce::String(int, int)> stringFromInt = nullptr,
        std::function<int(const juce::String&)> intFromString = nullptr);

    // The base's assignment, which reports a change to the host; the implicit copy assignment
    // would hide it otherwise.
    AudioParameterIntNonAutomatable& operator=(int newValue);

    bool isAutomatable() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioParameterIntNonAutomatable)
};
