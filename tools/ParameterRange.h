#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The plain values a hosted parameter takes, as the plug-in's own value text shows them: the
// texts at the two ends of its range, read as numbers, or, for a switch or a choice whose texts
// are words, what each of its values 0, 1, 2... means.
class ParameterRange
{
public:
    static ParameterRange of(juce::AudioProcessorParameter& parameter);

    // The plug-in's texts at the normalised values 0 and 1.
    juce::String minimumText, maximumText;
    // Them as numbers; nothing when the plug-in shows no numeric range.
    std::optional<double> minimum, maximum;
    bool wholeNumbers = false;
    int decimals = 0; // the most the plug-in shows at either end

    // A switch or a choice: the text of each value 0, 1, 2...; empty for a numeric range.
    juce::StringArray valueNames;

    juce::String unit; // the parameter's label, such as dB

    bool isNumeric() const { return minimum && maximum; }
    bool isSwitch() const { return valueNames.size() == 2; }

    // The normalised value of a named value's number.
    float normalisedValueOf(int value) const;

    // As a user reads it: "-100 .. 12 dB", "-1 .. 1024 (whole numbers)", "0 = Off, 1 = On"; the
    // plug-in's texts at the ends when they are not numbers.
    juce::String toText() const;
};
