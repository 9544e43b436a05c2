#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// One "ID=VALUE" of the command line, resolved against a hosted plug-in's parameters: ID is the
// parameter's string ID (or its host ID as `list` prints it), VALUE a plain value in the
// parameter's own range, which the plug-in converts to its normalised value.
class ParameterSetting
{
public:
    // The setting, or nothing with a one-line reason in `error` when the ID is unknown or the
    // value is not a number, not allowed for the parameter or outside its range.
    static std::optional<ParameterSetting>
    resolve(juce::AudioPluginInstance& plugin, const juce::String& assignment, juce::String& error);

    // The ID under which JUCE's VST3 wrapper announces a parameter with this string ID: the
    // string's hash with the top bit cleared.
    static juce::String hostIdFor(const juce::String& parameterId);

    // A plain decimal number, or nothing for any other text (blanks, words, inf, nan).
    static std::optional<double> parseNumber(const juce::String& text);

    void apply() const { parameter->setValue(normalisedValue); }

    juce::AudioProcessorParameter* parameter = nullptr;
    double plainValue = 0.0;
    float normalisedValue = 0.0f;
};
